#include "shell/shell.h"

#include <algorithm>
#include <cstdio>

#include "background/detached.h"
#include "dropped_files/grants.h"
#include "lib/page_work.h"
#include "shell/main_queue.h"
#include "shell/policy/config.h"
#include "shell/policy/navigation.h"
#include "support/hash.h"

namespace tarvo::shell {

namespace cfg = policy;

void Reply::send(const Answer& answer) const {
  if (!*sender_) return;
  auto sender = std::move(*sender_);
  *sender_ = nullptr;
  sender(answer);
}

void Reply::value(const Json& value) const { send(make_answer(value)); }
void Reply::error(std::string text) const { send(Answer{false, std::move(text)}); }
void Reply::outcome(const Result<Json>& result) const { send(make_answer(result)); }

Shell::Shell(Core& core, ShellContext context)
    : core_(core), context_(std::move(context)), token_(hash::uuid_v4()) {}

bool Shell::build(std::string& error) {
  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  if (!window) {
    error = "could not create the window";
    return false;
  }
  window_ = window;
  // Before the web view exists, so that the page's first paint is already dark.
  follow_desktop_dark_preference();
  const auto& w = cfg::kMainWindow;
  gtk_window_set_title(window, std::string(w.title).c_str());
  gtk_window_set_default_size(window, w.width, w.height);
  GdkGeometry limits{};
  limits.min_width = w.min_width;
  limits.min_height = w.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, w.resizable);
  gtk_window_set_position(window, w.centered ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  if (context_.icon_rgba) {
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(context_.icon_rgba, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4,
                                               nullptr, nullptr);
    gtk_window_set_default_icon(icon);
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }

  // Browser-engine data under the identifier's per-user folders.
  const char* data_home = g_get_user_data_dir();
  const char* cache_home = g_get_user_cache_dir();
  std::string data_dir = std::string(data_home) + "/" + std::string(cfg::kIdentifier);
  std::string cache_dir = std::string(cache_home) + "/" + std::string(cfg::kIdentifier);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  register_app_scheme(web_context, *this);
  if (context_.launch.automation) install_automation(web_context, *this);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  install_bridge(content, *this);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, context_.launch.developer_extras);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  choose_acceleration(settings);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                       content, "settings", settings, "is-controlled-by-automation",
                                       static_cast<gboolean>(context_.launch.automation), nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(web_context);
  if (!view_) {
    error = "could not create the web view";
    return false;
  }
  install_navigation_guard(view_);
  install_drop_hook(GTK_WIDGET(view_), *this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     // A new document has no listeners yet.
                     if (event == WEBKIT_LOAD_COMMITTED) static_cast<Shell*>(self)->forget_listeners();
                   }),
                   this);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
                     static_cast<Shell*>(self)->recover_page(reason);
                   }),
                   this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  install_close_guard(window_, view_, *this);
  g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  return true;
}

void Shell::run(std::function<Status()> setup_hook) {
  gtk_widget_show_all(GTK_WIDGET(window_));
  struct Start {
    Shell* shell;
    std::function<Status()> hook;
  };
  auto* start = new Start{this, std::move(setup_hook)};
  // First thing once the loop runs: the set-up hook, before the page can
  // send any command.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      +[](gpointer data) -> gboolean {
        std::unique_ptr<Start> start(static_cast<Start*>(data));
        if (auto ok = start->hook(); !ok) {
          std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", ok.error().c_str());
          std::fflush(stderr);
          std::_Exit(101);
        }
        // "index.html" is the base address itself.
        std::string base = std::string(cfg::kAppOrigin) + "/";
        webkit_web_view_load_uri(start->shell->view_, base.c_str());
        start->shell->show_catalog_error();
        return G_SOURCE_REMOVE;
      },
      start, nullptr);
  gtk_main();
}

// The window opens without a catalog it could not open; the user is told
// why beside it (catalog commands answer the same text), and the rest of
// the window stays usable.
void Shell::show_catalog_error() {
  if (core_.catalog_error.empty()) return;
  GtkWidget* dialog = gtk_message_dialog_new(window_, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_CLOSE, "%s", "O catálogo local não pôde ser aberto.");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", core_.catalog_error.c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

void Shell::recover_page(WebKitWebProcessTerminationReason reason) {
  // A page that ends again and again (it crashes its process while loading)
  // is left blank after a few tries instead of looping.
  constexpr int kMaxRecoveries = 3;
  constexpr gint64 kWindow = 60 * G_USEC_PER_SEC;
  const gint64 now = g_get_monotonic_time();
  std::erase_if(recoveries_, [now](gint64 at) { return now - at > kWindow; });
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                ? "falha"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memoria"
                                                                         : "encerrado";
  forget_listeners();
  if (static_cast<int>(recoveries_.size()) >= kMaxRecoveries) {
    std::fprintf(stderr, "o processo da página terminou (%s) outra vez; a janela não recarrega mais\n", why);
    // Nothing can reach what the old page started any more.
    return load_after_page_work({});
  }
  recoveries_.push_back(now);
  std::fprintf(stderr, "o processo da página terminou (%s); recarregando a página\n", why);
  load_after_page_work(std::string(cfg::kAppOrigin) + "/?recuperado=" + why);
}

void Shell::load_after_page_work(std::string uri) {
  // As long as the close waits for the page: an agent that cannot be reaped
  // must not leave the window blank.
  constexpr guint kPageWorkWaitMs = 2000;
  struct Reload {
    Shell* shell;
    std::string uri;
    bool loaded = false;
    guint wait_source = 0;
    void load() {
      if (loaded) return;
      loaded = true;
      if (wait_source) g_source_remove(wait_source);
      wait_source = 0;
      if (!uri.empty()) webkit_web_view_load_uri(shell->view_, uri.c_str());
    }
  };
  auto reload = std::make_shared<Reload>(Reload{this, std::move(uri)});
  reload->wait_source = g_timeout_add_full(
      G_PRIORITY_DEFAULT, kPageWorkWaitMs,
      +[](gpointer data) -> gboolean {
        auto& reload = **static_cast<std::shared_ptr<Reload>*>(data);
        reload.wait_source = 0;
        reload.load();
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<Reload>(reload), +[](gpointer data) { delete static_cast<std::shared_ptr<Reload>*>(data); });
  // Killing and reaping happen away from the window's thread.
  auto ended = background::spawn_detached([handle = core_.handle, reload] {
    if (auto ok = end_page_work(handle); !ok) std::fprintf(stderr, "%s\n", ok.error().c_str());
    post_to_main([reload] { reload->load(); });
  });
  if (ended) return;
  // No thread: ended here rather than left running beside the new page.
  (void)end_page_work(core_.handle);
  reload->load();
}

bool Shell::showing_own_page() const {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri && policy::is_own_page(uri);
}

void Shell::emit(std::string_view event, const Json& payload) {
  std::string name(event);
  std::string text = json::dump_compact(payload);
  post_to_main([this, name = std::move(name), text = std::move(text)] { deliver(name, text); });
}

Result<Json> Shell::listen(const Json& args) {
  if (!args.is_object() || !args.contains("event") || !args["event"].is_string()) {
    return fail("missing required key event");
  }
  if (!args.contains("handler") || !args["handler"].is_number_unsigned()) return fail("missing required key handler");
  auto event = args["event"].get<std::string>();
  if (event.empty()) return fail("invalid event name");
  Listener listener{next_event_id_++, std::move(event), args["handler"].get<uint64_t>()};
  listeners_.push_back(listener);
  return Json(listener.event_id);
}

Result<Json> Shell::unlisten(const Json& args) {
  if (!args.is_object() || !args.contains("eventId") || !args["eventId"].is_number_unsigned()) {
    return fail("missing required key eventId");
  }
  auto id = args["eventId"].get<uint64_t>();
  std::erase_if(listeners_, [id](const Listener& l) { return l.event_id == id; });
  return Json(nullptr);
}

void Shell::deliver(const std::string& event, const std::string& payload_json) {
  if (!view_ || !showing_own_page()) return;
  Json pairs = Json::array();
  for (const auto& l : listeners_) {
    if (l.event == event) pairs.push_back(Json::array({l.event_id, l.handler}));
  }
  if (pairs.empty()) return;
  // One JSON array of [event, payload, listeners] for the whole batch: the
  // page reads it with JSON.parse, cheaper than parsing and running the same
  // events written as calls.
  pending_events_.append(pending_events_.empty() ? "[[" : ",[").append(json::dump_compact(Json(event)));
  pending_events_.append(",").append(payload_json).append(",").append(json::dump_compact(pairs)).append("]");
  // One script per batch instead of one per event: an agent that prints
  // thousands of lines a second would otherwise flood the page with runs.
  constexpr size_t kBatchLimit = 4 << 20;
  if (pending_events_.size() >= kBatchLimit) return flush_events();
  schedule_flush();
}

void Shell::schedule_flush() {
  if (flush_source_) return;
  auto run = +[](gpointer self) -> gboolean {
    auto* shell = static_cast<Shell*>(self);
    shell->flush_source_ = 0;
    shell->flush_events();
    return G_SOURCE_REMOVE;
  };
  // Each script is a message to the web process and a fresh parse there:
  // flushed on every turn of the loop, a stream sent a few events a script,
  // hundreds of scripts a second. So a script goes at most every
  // kFlushIntervalUs; a lone event (a typed key's echo) still goes on the
  // loop's next turn, and none waits longer than the interval.
  constexpr gint64 kFlushIntervalUs = 8000;
  const gint64 wait = last_flush_ + kFlushIntervalUs - g_get_monotonic_time();
  if (wait <= 0) {
    flush_source_ = g_idle_add_full(G_PRIORITY_DEFAULT, run, this, nullptr);
  } else {
    flush_source_ = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>((wait + 999) / 1000), run, this, nullptr);
  }
}

void Shell::flush_events() {
  if (flush_source_) {
    g_source_remove(flush_source_);
    flush_source_ = 0;
  }
  if (pending_events_.empty() || !view_) return;
  pending_events_.push_back(']');
  std::string script = "if (location.protocol === \"tarvo:\" && window.__TARVO_IPC__) ";
  script.append("window.__TARVO_IPC__.dispatchAll(");
  script.append(json::dump_compact(Json(std::move(pending_events_)))).append(");");
  pending_events_.clear();
  last_flush_ = g_get_monotonic_time();
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void Shell::on_window_event(const WindowEvent& event) {
  // Only the drop itself grants reads; entering, hovering and leaving do not.
  if (event.kind != WindowEvent::Kind::drop) return;
  if (auto grants = core_.handle.state<dropped_files::DroppedFileGrants>()) grants->register_drop(event.paths);
}

void Shell::handle_call(std::string_view name, const Json& args, policy::PageKind page, Reply page_reply) {
  // Events queued before an answer reach the page before it.
  Reply reply([this, page_reply](const Answer& answer) {
    flush_events();
    page_reply.send(answer);
  });
  const policy::CallOrigin origin{cfg::kMainWindow.label, cfg::kMainWindow.label, page};
  const auto decision = policy::decide(name, origin);
  switch (decision.verdict) {
    case policy::Verdict::refused:
      reply.error(policy::not_allowed_text(name));
      return;
    case policy::Verdict::registry: {
      std::string command(name);
      auto responder = [reply](Answer answer) {
        post_to_main([reply, answer = std::move(answer)] { reply.send(answer); });
      };
      // Stamped with the page now shown: the old page's calls all came
      // before its reload moved the generation on.
      const AppHandle page = core_.handle.from_page(core_.handle.current_page());
      if (!core_.registry->dispatch(command, Body{args.is_null() ? Json::object() : args}, page, responder)) {
        reply.error(not_found_text(command));
      }
      return;
    }
    case policy::Verdict::admitted:
      call_builtin(*policy::parse_builtin(name), args, decision, reply);
      return;
  }
}

}  // namespace tarvo::shell
