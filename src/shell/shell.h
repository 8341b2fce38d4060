// The window: one GTK window "main" with a WebKit web view that shows the
// embedded front end from the private scheme, the command bridge, events,
// the navigation guard, the drop hook and the close guard.
//
// Everything here runs on the GTK main thread; other threads reach it only
// through post_to_main (events, command answers).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/assembly.h"
#include "registry/registry.h"
#include "shell/policy/acl.h"
#include "shell/policy/asset_table.h"
#include "shell/policy/launch.h"
#include "shell/policy/replies.h"
#include "support/json.h"

namespace tarvo::shell {

// The context built once at start-up on its own thread and handed to the
// shell.
struct ShellContext {
  policy::AssetProvider assets;
  const unsigned char* icon_rgba = nullptr;  // 32 x 32, RGBA, 4096 bytes
  policy::Launch launch;                      // test mode, developer extras
};

// A one-shot answer to one page call.
class Reply {
 public:
  using Sender = std::function<void(const Answer&)>;
  explicit Reply(Sender sender) : sender_(std::make_shared<Sender>(std::move(sender))) {}
  void send(const Answer& answer) const;
  void value(const Json& value) const;
  void error(std::string text) const;
  void outcome(const Result<Json>& result) const;

 private:
  std::shared_ptr<Sender> sender_;
};

// What the window-event hook receives.
struct WindowEvent {
  enum class Kind { drag_enter, drag_over, drop, drag_leave, other } kind = Kind::other;
  std::vector<std::string> paths;
};

class Shell {
 public:
  Shell(Core& core, ShellContext context);
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Creates the window and web view; false with a description on failure.
  bool build(std::string& error);
  // Shows the window, runs the set-up hook from the loop and then loads the
  // entry page; returns when the window has been closed.
  void run(std::function<Status()> setup_hook);

  // Any thread: hands an event to the page's listeners.
  void emit(std::string_view event, const Json& payload);

  // Main thread: the page's call `name` with `args`, checked and answered.
  void handle_call(std::string_view name, const Json& args, policy::PageKind page, Reply reply);

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  const policy::AssetProvider& assets() const { return context_.assets; }
  bool showing_own_page() const;

  // Event listeners of the current page (plugin:event|…).
  Result<Json> listen(const Json& args);
  Result<Json> unlisten(const Json& args);
  // Queues the event for the page; queued events reach it together, in
  // order, in one script run on the loop's next turn, at most one such run
  // every few milliseconds (or before the next answer to a call, so answers
  // never overtake events).
  void deliver(const std::string& event, const std::string& payload_json);
  void flush_events();
  void forget_listeners() {
    listeners_.clear();
    pending_events_.clear();
  }

  void on_window_event(const WindowEvent& event);
  void show_catalog_error();

  const std::string& bridge_token() const { return token_; }
  // Large answers waiting for the page to fetch them.
  policy::LargeReplies& replies() { return replies_; }

  // The page's web process ended (a crash, memory, a kill): ends what the
  // old page started (lib/page_work.h) and loads the entry page again,
  // telling it why, unless it keeps ending right away.
  void recover_page(WebKitWebProcessTerminationReason reason);

 private:
  // Ends what the old page started, then loads `uri` (none when empty).
  void load_after_page_work(std::string uri);
  void schedule_flush();
  void call_builtin(const policy::BuiltinName& name, const Json& args, const policy::Decision& decision,
                    Reply reply);

  struct Listener {
    uint64_t event_id;
    std::string event;
    uint64_t handler;
  };

  Core& core_;
  ShellContext context_;
  std::string token_;
  policy::LargeReplies replies_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::vector<Listener> listeners_;
  uint64_t next_event_id_ = 1;
  std::vector<gint64> recoveries_;  // monotonic times of recent reloads
  std::string pending_events_;       // events not yet sent: a JSON array still open
  guint flush_source_ = 0;
  gint64 last_flush_ = 0;            // monotonic time of the last script of events
};

// Installs the private scheme, the bridge handler and script, the navigation
// guard and the drop hook on a new web view (shell.cpp helpers).
void register_app_scheme(WebKitWebContext* context, Shell& shell);
void install_bridge(WebKitUserContentManager* manager, Shell& shell);
void install_navigation_guard(WebKitWebView* view);
void install_drop_hook(GtkWidget* view, Shell& shell);
// Asks the page what is unsaved before the window closes, and the user
// before that is lost (close_guard.cpp).
void install_close_guard(GtkWindow* window, WebKitWebView* view, Shell& shell);
// Lets WebKitWebDriver drive this window's view (the test mode only).
void install_automation(WebKitWebContext* context, Shell& shell);
// Sets GTK's dark preference when the desktop asks for dark windows in a way
// GTK 3 does not apply by itself (dark_preference.cpp).
void follow_desktop_dark_preference();
// Asks WebKit never to accelerate where GL is only software (no GPU), before
// the view is made with these settings (acceleration.cpp).
void choose_acceleration(WebKitSettings* settings);

// The script injected into our own pages' top frame at document start.
std::string bridge_script(std::string_view token);

// The default window icon, 32 x 32 RGBA.
const unsigned char* window_icon_rgba();

}  // namespace tarvo::shell
