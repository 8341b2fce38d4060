// The private scheme that serves the embedded front end, the navigation
// guard, the drop hook and the automation hook of the test mode.
#include <libsoup/soup.h>

#include <cstdio>

#include "dropped_files/events.h"
#include "shell/policy/config.h"
#include "shell/policy/drag.h"
#include "shell/policy/navigation.h"
#include "shell/policy/responder.h"
#include "shell/shell.h"

namespace tarvo::shell {

namespace {

void finish_not_found(WebKitURISchemeRequest* request, const std::string& text) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void finish(WebKitURISchemeRequest* request, policy::AssetResponse response) {
  auto* body = new std::string(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             +[](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(reply, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(reply, response.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", response.content_type.c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", response.allow_origin.c_str());
  if (response.content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy", response.content_security_policy->c_str());
  }
  webkit_uri_scheme_response_set_http_headers(reply, headers);
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  const char* raw = webkit_uri_scheme_request_get_uri(request);
  const std::string_view uri = raw ? raw : "";
  // A large answer of the bridge, fetched once by the page that asked.
  const std::string path = policy::request_path(uri, policy::kAppOrigin);
  if (policy::LargeReplies::names_reply(path)) {
    auto text = shell.replies().take(path);
    if (!text) return finish_not_found(request, "reply not found");
    policy::AssetResponse response;
    response.body = std::move(*text);
    response.content_type = "application/json";
    response.allow_origin = std::string(policy::kAppOrigin);
    return finish(request, std::move(response));
  }
  auto response = policy::respond(shell.assets(), uri, policy::kAppOrigin, policy::kAppOrigin);
  if (!response) return finish_not_found(request, response.error());
  finish(request, std::move(*response));
}

// The main frame shows only our own pages. Its navigations are told from a
// frame's (the code map's) only by their answer, so one that would leave our
// page (a link dropped on a frame that takes no drop) is refused there:
// nothing of it shows, and the page stays with all it holds.
gboolean refuse_leaving_our_page(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return FALSE;
  const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
  if (policy::is_own_page(uri ? uri : "")) return FALSE;
  std::fprintf(stderr, "a janela fica na sua página: o carregamento de %s foi recusado\n",
               policy::address_for_log(uri ? uri : "").c_str());
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    return refuse_leaving_our_page(WEBKIT_RESPONSE_POLICY_DECISION(decision));
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  // The window opens no second window; links meant for one are handed to
  // the desktop by the page script.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !policy::navigation_allowed(uri ? uri : "")) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// Drag state of the web view; the idle source settles a leave that no drop
// followed.
struct DropState {
  Shell* shell;
  policy::DragTracker tracker;
  guint settle_source = 0;
  ~DropState() {
    if (settle_source) g_source_remove(settle_source);
  }
};

std::vector<std::string> paths_of(GtkSelectionData* data) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (!uris) return paths;
  for (gchar** uri = uris; *uri; ++uri) {
    gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
    if (path) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  return paths;
}

dropped_files::DropEventPayload drop_payload(const policy::DragNotice& notice) {
  return {notice.paths, {notice.x, notice.y}};
}

void tell(DropState& state, const std::vector<policy::DragNotice>& notices) {
  for (const auto& notice : notices) {
    switch (notice.kind) {
      case policy::DragNotice::Kind::enter:
        state.shell->emit(dropped_files::kDragEnter.name, dropped_files::kDragEnter.encode(drop_payload(notice)));
        state.shell->on_window_event(WindowEvent{WindowEvent::Kind::drag_enter, notice.paths});
        break;
      case policy::DragNotice::Kind::leave:
        state.shell->emit(dropped_files::kDragLeave.name, dropped_files::kDragLeave.encode());
        state.shell->on_window_event(WindowEvent{WindowEvent::Kind::drag_leave, {}});
        break;
      case policy::DragNotice::Kind::drop:
        // The front end hears of the drop first; the grants exist before it
        // can ask to read a dropped file, since its answer runs later on this
        // thread.
        state.shell->emit(dropped_files::kDragDrop.name, dropped_files::kDragDrop.encode(drop_payload(notice)));
        state.shell->on_window_event(WindowEvent{WindowEvent::Kind::drop, notice.paths});
        break;
    }
  }
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, Shell& shell) {
  const std::string scheme(policy::kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void install_automation(WebKitWebContext* context, Shell& shell) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(
      context, "automation-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        auto* info = webkit_application_info_new();
        webkit_application_info_set_name(info, std::string(policy::kProductName).c_str());
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        // The session drives the one view the window has.
        g_signal_connect(session, "create-web-view",
                         G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                           return static_cast<Shell*>(data)->view();
                         }),
                         data);
      }),
      &shell);
}

void install_navigation_guard(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  // Nor does an error page take our page's place when such a load fails
  // before its answer (no network); "load-failed" is the main frame's alone.
  g_signal_connect(view, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer) -> gboolean {
                     return !policy::is_own_page(uri ? uri : "");
                   }),
                   nullptr);
}

void install_drop_hook(GtkWidget* view, Shell& shell) {
  auto* state = new DropState{&shell, {}, 0};
  g_object_set_data_full(G_OBJECT(view), "tarvo-drop-state", state,
                         +[](gpointer p) { delete static_cast<DropState*>(p); });
  g_signal_connect(view, "drag-motion",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) -> gboolean {
                     auto& s = *static_cast<DropState*>(data);
                     tell(s, s.tracker.motion(x, y));
                     return FALSE;
                   }),
                   state);
  g_signal_connect(view, "drag-leave", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, guint, gpointer data) {
                     auto& s = *static_cast<DropState*>(data);
                     if (!s.tracker.leave() || s.settle_source) return;
                     s.settle_source = g_idle_add(
                         +[](gpointer data) -> gboolean {
                           auto& s = *static_cast<DropState*>(data);
                           s.settle_source = 0;
                           tell(s, s.tracker.settle_leave());
                           return G_SOURCE_REMOVE;
                         },
                         &s);
                   }),
                   state);
  g_signal_connect(view, "drag-data-received",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                                  gpointer user) {
                     auto& s = *static_cast<DropState*>(user);
                     tell(s, s.tracker.data(paths_of(data)));
                   }),
                   state);
  g_signal_connect(view, "drag-drop",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) -> gboolean {
                     auto& s = *static_cast<DropState*>(data);
                     tell(s, s.tracker.drop(x, y));
                     return FALSE;  // the web view handles the drop for the page too
                   }),
                   state);
}

}  // namespace tarvo::shell
