/*
 * Shows the file chooser and opens URLs for the page, both answered after the function has
 * returned. Each copies the Reply into a heap object and passes it to a GLib callback, which takes
 * it into a unique_ptr, answers and frees it. Bad arguments are answered at once, before that
 * object exists. A chooser option of the wrong type does not fail the call; it counts as not given
 * or as false.
 */
#include <gio/gio.h>

#include "shell/builtins.h"
#include "shell/policy/chooser_filters.h"
#include "shell/shell.h"

namespace tarvo::shell {

namespace {

// The chooser's options, given as {options: {...}} or directly.
const Json& options_of(const Json& args) {
  // Static because the function returns a reference: the fallback has to outlive the call. The
  // other results point into args, so they last only as long as args does.
  static const Json empty = Json::object();
  if (!args.is_object()) return empty;
  if (args.contains("options") && args["options"].is_object()) return args["options"];
  return args;
}

std::string text_option(const Json& options, const char* key) {
  return options.contains(key) && options[key].is_string() ? options[key].get<std::string>() : std::string();
}

bool flag_option(const Json& options, const char* key) {
  return options.contains(key) && options[key].is_boolean() && options[key].get<bool>();
}

void add_filters(GtkFileChooser* chooser, const Json& options) {
  for (const auto& filter : policy::chooser_filters(options)) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& pattern : filter.patterns) gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
    // The chooser takes over the new filter's floating reference, so nothing is unreferenced here.
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

struct Pending {
  Reply reply;
  bool multiple;
};

// Answers null when the user cancels, an array when several files were allowed (even if one was
// picked), and otherwise a single path string.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  Json answer(nullptr);
  if (response == GTK_RESPONSE_ACCEPT) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    Json paths = Json::array();
    for (GSList* it = files; it; it = it->next) {
      // The JSON value copies the text, so the name can be freed right after; g_slist_free then
      // frees only the list's nodes.
      paths.push_back(static_cast<const char*>(it->data));
      g_free(it->data);
    }
    g_slist_free(files);
    if (pending->multiple) {
      answer = paths;
    } else if (!paths.empty()) {
      answer = paths[0];
    }
  }
  // A native dialog belongs to the code that created it, not to GTK, so this drops the reference
  // from gtk_file_chooser_native_new.
  g_object_unref(dialog);
  pending->reply.value(answer);
}

}  // namespace

void dialog_function(Shell& shell, std::string_view function, const Json& args, const Reply& reply) {
  const bool save = function == "save";
  if (!save && function != "open") return reply.error("unknown function " + std::string(function));
  const Json& options = options_of(args);
  const bool directory = !save && flag_option(options, "directory");
  const bool multiple = !save && flag_option(options, "multiple");
  const auto action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                           : (directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
  auto title = text_option(options, "title");
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), shell.window(), action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  // Creating folders is allowed unless the option is present and not true: leaving it out allows
  // it, while false or "yes" turns it off.
  gtk_file_chooser_set_create_folders(chooser, !options.contains("canCreateDirectories") ||
                                                   flag_option(options, "canCreateDirectories"));
  add_filters(chooser, options);
  auto default_path = text_option(options, "defaultPath");
  if (!default_path.empty()) {
    if (g_file_test(default_path.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, default_path.c_str());
    } else if (save) {
      // A file to save may not exist yet, so the path is split: "/tmp/report.txt" opens /tmp with
      // "report.txt" typed in. If the folder is missing, the name is still suggested.
      gchar* dir = g_path_get_dirname(default_path.c_str());
      gchar* name = g_path_get_basename(default_path.c_str());
      if (g_file_test(dir, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, dir);
      gtk_file_chooser_set_current_name(chooser, name);
      g_free(dir);
      g_free(name);
    } else {
      gtk_file_chooser_set_filename(chooser, default_path.c_str());
    }
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  auto* pending = new Pending{reply, multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void opener_function(Shell&, std::string_view function, const Json& args, const policy::Decision&,
                     const Reply& reply) {
  if (function != "open_url") return reply.error("unknown function " + std::string(function));
  if (!args.is_object() || !args.contains("url") || !args["url"].is_string()) {
    return reply.error("missing required key url");
  }
  const auto url = args["url"].get<std::string>();
  // A null "with" counts as no application named.
  const bool names_application = args.contains("with") && !args["with"].is_null();
  // Checked before the launch, so a refused url never reaches the desktop's handler.
  if (!policy::opener_url_allowed(url, names_application)) return reply.error(policy::url_not_allowed_text(url));
  auto* pending = new Reply(reply);
  g_app_info_launch_default_for_uri_async(
      url.c_str(), nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) {
          reply->value(nullptr);
        } else {
          reply->error(error ? error->message : "could not open the url");
          if (error) g_error_free(error);
        }
      },
      pending);
}

}  // namespace tarvo::shell
