// The close guard: a close of the window (its title bar, the desktop) first
// asks the page what the user changed and has not saved; when it names
// something, the window asks before that is lost. A page that does not
// answer in time (busy, or hung) cannot say, so the window asks all the
// same; one that is not ours does not hold the close.
#include <memory>
#include <string>

#include "shell/shell.h"
#include "support/test_hooks.h"

namespace tarvo::shell {

namespace {

// Asked of the page: one line per unsaved piece of work, or nothing.
constexpr const char* kUnsavedQuery =
    "typeof window.__TARVO_UNSAVED__ === 'function' ? String(window.__TARVO_UNSAVED__()) : ''";
constexpr guint kAnswerWaitMs = 2000;
// What the question shows of the page's answer at most.
constexpr size_t kShownLimit = 2000;

struct CloseGuard {
  GtkWindow* window;
  WebKitWebView* view;
  Shell* shell;
  enum class State { idle, waiting, asking, closing } state = State::idle;
  unsigned question = 0;  // the page's question under way, while waiting
  guint wait_source = 0;
  GCancellable* cancellable = g_cancellable_new();
  ~CloseGuard() {
    if (wait_source) g_source_remove(wait_source);
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
  }
};

void close_now(CloseGuard& guard) {
  guard.state = CloseGuard::State::closing;
  gtk_window_close(guard.window);
}

// `unsaved` is the page's list; empty when the page did not answer.
void ask_user(CloseGuard& guard, std::string unsaved) {
  guard.state = CloseGuard::State::asking;
  if (unsaved.size() > kShownLimit) unsaved = unsaved.substr(0, kShownLimit) + "…";
  const std::string detail =
      unsaved.empty() ? "A página não respondeu a tempo; as alterações não salvas, se houver, serão perdidas."
                      : "As alterações a seguir serão perdidas:\n" + unsaved;
  GtkWidget* dialog = gtk_message_dialog_new(guard.window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s",
                                             "Fechar o Tarvo sem salvar?");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Cancelar", GTK_RESPONSE_CANCEL, "Fechar sem salvar", GTK_RESPONSE_ACCEPT,
                         nullptr);
  // Enter never closes by accident.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     auto& guard = *static_cast<CloseGuard*>(data);
                     gtk_widget_destroy(GTK_WIDGET(d));
                     if (response == GTK_RESPONSE_ACCEPT) return close_now(guard);
                     guard.state = CloseGuard::State::idle;
                   }),
                   &guard);
  gtk_widget_show_all(dialog);
}

// Takes the page's answer to `question`; false when it is no longer the one
// waited for (the wait ran out first).
bool take_answer(CloseGuard& guard, unsigned question) {
  if (guard.state != CloseGuard::State::waiting || guard.question != question) return false;
  if (guard.wait_source) g_source_remove(guard.wait_source);
  guard.wait_source = 0;
  guard.state = CloseGuard::State::idle;
  return true;
}

struct Question {
  CloseGuard* guard;
  unsigned id;
};

void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Question> question(static_cast<Question*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  std::string unsaved;
  if (value && jsc_value_is_string(value)) {
    gchar* text = jsc_value_to_string(value);
    unsaved = text ? text : "";
    g_free(text);
  }
  if (value) g_object_unref(value);
  // Cancelled: the guard is gone with its window.
  const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error) g_error_free(error);
  if (cancelled || !take_answer(*question->guard, question->id)) return;
  if (unsaved.empty()) return close_now(*question->guard);
  ask_user(*question->guard, std::move(unsaved));
}

gboolean on_wait_over(gpointer data) {
  auto& guard = *static_cast<CloseGuard*>(data);
  guard.wait_source = 0;
  if (take_answer(guard, guard.question)) ask_user(guard, {});
  return G_SOURCE_REMOVE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto& guard = *static_cast<CloseGuard*>(data);
  using State = CloseGuard::State;
  if (guard.state == State::closing || !guard.shell->showing_own_page()) return FALSE;
  if (guard.state != State::idle) return TRUE;
  guard.state = State::waiting;
  ++guard.question;
  webkit_web_view_evaluate_javascript(guard.view, kUnsavedQuery, -1, nullptr, nullptr, guard.cancellable, on_answer,
                                      new Question{&guard, guard.question});
  // A build with test hooks lets the window's tests give a page that is
  // slow under a loaded machine longer to answer.
  const auto wait_ms = test_hooks::positive(test_hooks::Hook::close_answer_wait_ms);
  guard.wait_source = g_timeout_add(wait_ms ? static_cast<guint>(*wait_ms) : kAnswerWaitMs, on_wait_over, &guard);
  return TRUE;
}

}  // namespace

void install_close_guard(GtkWindow* window, WebKitWebView* view, Shell& shell) {
  auto* guard = new CloseGuard{window, view, &shell};
  g_object_set_data_full(G_OBJECT(window), "tarvo-close-guard", guard,
                         +[](gpointer p) { delete static_cast<CloseGuard*>(p); });
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), guard);
}

}  // namespace tarvo::shell
