// The command bridge: the page posts {token, cmd, args} (as its JSON text) to
// the script message handler "tarvo" and gets a Promise of the answer. Only the top
// frame of our own pages holds the token (the injected script keeps it in a
// closure), so a message without it, or from a web view that shows another
// page, is a call from another page and the access check refuses it.
#include <jsc/jsc.h>

#include "shell/page_scripts.h"
#include "shell/shell.h"
#include "support/hash.h"

namespace tarvo::shell {

namespace {

constexpr const char* kHandlerName = "tarvo";

// The promise resolves with this JSON text; the page's script unwraps it.
std::string wire_answer(const Answer& answer) {
  if (answer.ok) return "{\"ok\":true,\"value\":" + answer.payload + "}";
  return "{\"ok\":false,\"error\":" + json::dump_compact(Json(answer.payload)) + "}";
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  JSCContext* context = jsc_value_get_context(value);
  g_object_ref(context);
  webkit_script_message_reply_ref(reply);
  Reply answer([context, reply, &shell](const Answer& a) {
    std::string text = wire_answer(a);
    // A large answer is fetched by the page as bytes, under a one-time token.
    if (text.size() >= policy::kLargeReply) text = "{\"reply\":\"" + shell.replies().put(std::move(text)) + "\"}";
    JSCValue* result = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  });

  // Our page posts the message as its JSON text; another may post an object.
  gchar* raw = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  auto message = json::parse_json_strict(raw ? raw : "null");
  g_free(raw);
  if (!message || !message->is_object() || !(*message)["cmd"].is_string()) {
    answer.error("invalid bridge message");
    return TRUE;
  }
  const std::string name = (*message)["cmd"].get<std::string>();
  const Json args = message->contains("args") ? (*message)["args"] : Json::object();
  const bool has_token = message->contains("token") && (*message)["token"].is_string() &&
                         hash::same_secret((*message)["token"].get_ref<const std::string&>(), shell.bridge_token());
  const auto page = has_token && shell.showing_own_page() ? policy::PageKind::own : policy::PageKind::other;
  shell.handle_call(name, args, page, answer);
  return TRUE;
}

}  // namespace

void install_bridge(WebKitUserContentManager* manager, Shell& shell) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::tarvo", G_CALLBACK(on_message), &shell);
  const std::string source = bridge_script(shell.bridge_token());
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

std::string bridge_script(std::string_view token) {
  // The script is carried from page/bridge.js; it names its one placeholder
  // once.
  static const std::string source = [] {
    for (const auto& file : page_scripts()) {
      if (file.path == "bridge.js") return std::string(file.bytes);
    }
    return std::string();
  }();
  constexpr std::string_view kPlaceholder = "@TOKEN@";
  std::string script = source;
  const auto at = script.find(kPlaceholder);
  if (at == std::string::npos) return {};
  script.replace(at, kPlaceholder.size(), json::dump_compact(Json(std::string(token))));
  return script;
}

}  // namespace tarvo::shell
