// The built window under an X server of its own (Xvfb): it opens "main"
// titled "Tarvo" at 1440 x 900 with a 760 x 560 minimum, the page works
// through the bridge (it lists the catalog, opens the default session and
// its agent, the fake one, gets ready: the status chip turns green), closing
// the window exits 0, and start-up failures exit 101 with their fixed texts.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <thread>

#include "support/fd.h"
#include "support/proc_stat.h"
#include "support/process.h"
#include "testlib/test_env.h"

// Xlib last: its macros (Status, None, Bool) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tarvo::shell {
namespace {

using namespace std::chrono_literals;
namespace stdfs = std::filesystem;

constexpr unsigned long kStatusOk = 0x15803d;      // the chat's "Pronto" chip (--chip-ok)
constexpr unsigned long kStatusFailed = 0xb91c1c;  // an error chip or notice (--chip-bad)
constexpr size_t kChipPixels = 500;

// Generous bounds for a slow, busy machine (a sanitizer build on two cores):
// every wait polls for readiness and ends as soon as it is reached. tarvo is
// killed, with WebKit's helper processes, once its whole run exceeds
// kRunDeadline; together with Xvfb's start this stays below the test's
// TIMEOUT in CMakeLists.txt.
constexpr auto kXvfbReady = 20s;
constexpr auto kWindowShown = 120s;  // from launch
constexpr auto kPageAnswered = 150s;  // from launch
constexpr auto kRunDeadline = 180s;

// A window may vanish between two requests (tarvo exiting or killed);
// Xlib's default handler would then end the whole test process.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// An X server on a display number that it picks itself (-displayfd).
class Xvfb {
 public:
  Result<int> start() {
    process::SpawnOptions spawn;
    spawn.argv = {"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"};
    spawn.stdout_mode = process::Stdio::pipe;
    spawn.stderr_mode = process::Stdio::null;
    auto child = process::Child::spawn(spawn);
    if (!child) return fail("Xvfb: " + child.error());
    child_.emplace(std::move(*child));
    auto out = child_->take_stdout();
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + kXvfbReady;
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd pfd{out.get(), POLLIN, 0};
      if (poll(&pfd, 1, 200) <= 0) continue;
      char buf[64];
      ssize_t n = read(out.get(), buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
    if (text.find('\n') == std::string::npos) return fail("Xvfb did not report its display");
    display_ = std::stoi(text);
    return display_;
  }
  ~Xvfb() {
    if (!child_) return;
    // A server that does not end on SIGTERM within a few seconds is killed,
    // so the test never waits on it.
    child_->kill(SIGTERM);
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
      if (child_->try_wait()) return;
      std::this_thread::sleep_for(50ms);
    }
    child_->kill(SIGKILL);
    child_->wait();
  }
  std::string name() const { return ":" + std::to_string(display_); }

 private:
  std::optional<process::Child> child_;
  int display_ = -1;
};

std::optional<Window> find_window(Display* display, const std::string& title) {
  Window root_return, parent;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      XWindowAttributes attrs;
      if (title == name && XGetWindowAttributes(display, children[i], &attrs) && attrs.map_state == IsViewable) {
        found = children[i];
      }
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

size_t count_pixels(Display* display, Window window, unsigned long rgb) {
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(display, window, &attrs)) return 0;
  XImage* image = XGetImage(display, window, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
  if (!image) return 0;
  size_t count = 0;
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      if ((XGetPixel(image, x, y) & 0xffffff) == rgb) ++count;
    }
  }
  XDestroyImage(image);
  return count;
}

void close_window(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

// The fake agent first on PATH.
std::string fixture_path() {
  const char* path = std::getenv("PATH");
  return tarvo::testing::fixture_bin().string() + ":" + (path ? path : "/usr/bin:/bin");
}

class WindowTest : public testing::TempEnvTest {
 protected:
  // Runs tarvo on its own thread until it exits or kRunDeadline passes.
  // It talks only to the given X display, whatever the session around the
  // test offers (a Wayland display would otherwise take precedence).
  // `handed`: descriptors tarvo starts with, open without close-on-exec.
  void launch(const std::string& display, std::vector<int> handed = {}) {
    process::RunOptions options;
    options.spawn.argv = {TARVO_WINDOW_EXE};
    options.spawn.inherited_fds = std::move(handed);
    options.spawn.env = {{"DISPLAY", display},           {"GDK_BACKEND", "x11"},
                         {"WAYLAND_DISPLAY", std::nullopt}, {"ASAN_OPTIONS", "detect_leaks=0"},
                         {"NO_AT_BRIDGE", "1"},      {"PATH", fixture_path()},
                         // A page still busy at a loaded machine's start
                         // would have the close ask first, and nobody answers.
                         {"TARVO_TEST_CLOSE_ANSWER_WAIT_MS", "60000"},
                         // No session bus: X11 autolaunch would start bus
                         // daemons that outlive the window.
                         {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root() / "no-bus").string()}};
    options.spawn.new_process_group = true;
    launched_ = std::chrono::steady_clock::now();
    runner_ = std::thread([this, options] { outcome_ = process::run_bounded(options, process::deadline_in(kRunDeadline)); });
  }
  process::RunOutput finish() {
    if (runner_.joinable()) runner_.join();
    EXPECT_TRUE(outcome_) << (outcome_ ? "" : outcome_.error());
    return outcome_ ? *outcome_ : process::RunOutput{};
  }
  void TearDown() override {
    if (runner_.joinable()) runner_.join();
    TempEnvTest::TearDown();
  }

  std::thread runner_;
  std::chrono::steady_clock::time_point launched_;
  Result<process::RunOutput> outcome_ = fail("not run");
};

TEST_F(WindowTest, OpensTheFrontEndAnswersTheBridgeAndExitsZeroOnClose) {
  Xvfb xvfb;
  auto started = xvfb.start();
  ASSERT_TRUE(started) << started.error();
  XSetErrorHandler(ignore_x_error);
  Display* display = XOpenDisplay(xvfb.name().c_str());
  ASSERT_NE(display, nullptr);
  launch(xvfb.name());

  std::optional<Window> window;
  while (!window && std::chrono::steady_clock::now() < launched_ + kWindowShown) {
    std::this_thread::sleep_for(200ms);
    window = find_window(display, "Tarvo");
  }
  ASSERT_TRUE(window) << "no window titled Tarvo";

  XWindowAttributes attrs;
  ASSERT_TRUE(XGetWindowAttributes(display, *window, &attrs));
  EXPECT_EQ(attrs.width, 1440);
  EXPECT_EQ(attrs.height, 900);
  EXPECT_EQ(attrs.x, (1920 - 1440) / 2);
  EXPECT_EQ(attrs.y, (1080 - 900) / 2);
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(display, *window, &hints, &supplied));
  EXPECT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 760);
  EXPECT_EQ(hints.min_height, 560);

  size_t ok_pixels = 0, failed_pixels = 0;
  while (std::chrono::steady_clock::now() < launched_ + kPageAnswered) {
    ok_pixels = count_pixels(display, *window, kStatusOk);
    failed_pixels = count_pixels(display, *window, kStatusFailed);
    if (ok_pixels > kChipPixels || failed_pixels > kChipPixels) break;
    std::this_thread::sleep_for(300ms);
  }
  EXPECT_GT(ok_pixels, kChipPixels) << "the page did not get the default session's agent ready";
  EXPECT_LT(failed_pixels, 100u) << "the page reported a bridge failure";

  // Kept for a person to look at.
  if (auto import = process::find_on_path("import")) {
    process::RunOptions shot;
    shot.spawn.argv = {import->string(), "-display", xvfb.name(), "-window", "root",
                       (tarvo::testing::binary_dir() / "tests/shell/window.png").string()};
    (void)process::run_bounded(shot, process::deadline_in(std::chrono::seconds(60)));
  }

  close_window(display, *window);
  auto result = finish();
  EXPECT_EQ(result.status.code, 0) << result.err;
  EXPECT_FALSE(result.timed_out);
  XCloseDisplay(display);
}

struct SeenProcess {
  pid_t pid = 0;
  pid_t parent = 0;
  std::string name;
  bool holds = false;  // has a descriptor open on the file asked about
};

// Every process running now, with whether it holds `file` open; one that
// ends while it is looked at is left out.
std::vector<SeenProcess> processes_holding(const stdfs::path& file) {
  std::vector<SeenProcess> seen;
  std::error_code ec;
  for (const auto& entry : stdfs::directory_iterator("/proc", ec)) {
    const std::string id = entry.path().filename().string();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    SeenProcess p;
    p.pid = static_cast<pid_t>(std::stol(id));
    const auto stat = read_proc_stat(p.pid);
    if (!stat) continue;
    p.name = stat->name;
    p.parent = stat->parent;
    for (const auto& fd : stdfs::directory_iterator(entry.path() / "fd", ec)) {
      std::error_code link_error;
      if (stdfs::read_symlink(fd.path(), link_error) == file) p.holds = true;
    }
    seen.push_back(std::move(p));
  }
  return seen;
}

TEST_F(WindowTest, ADescriptorLeftOpenByTheLauncherReachesNoneOfTheWebViewsProcesses) {
  Xvfb xvfb;
  auto started = xvfb.start();
  ASSERT_TRUE(started) << started.error();
  XSetErrorHandler(ignore_x_error);
  Display* display = XOpenDisplay(xvfb.name().c_str());
  ASSERT_NE(display, nullptr);
  const stdfs::path stray_file = root() / "stray-descriptor";
  write_file(stray_file, "");
  const Fd stray(::open(stray_file.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(stray);
  launch(xvfb.name(), {stray.get()});

  // The window holds it; its helpers, once the page runs, must not.
  std::vector<SeenProcess> helpers;
  const bool page_runs = testing::eventually(
      [&] {
        const auto seen = processes_holding(stray_file);
        const auto window = std::find_if(seen.begin(), seen.end(), [](const SeenProcess& p) {
          return p.parent == ::getpid() && p.name == "tarvo" && p.holds;
        });
        if (window == seen.end()) return false;
        helpers.clear();
        std::copy_if(seen.begin(), seen.end(), std::back_inserter(helpers), [&](const SeenProcess& p) {
          return p.parent == window->pid && p.name.rfind("WebKit", 0) == 0;
        });
        return std::any_of(helpers.begin(), helpers.end(), [](const SeenProcess& p) { return p.name == "WebKitWebProces"; });
      },
      kWindowShown);
  ASSERT_TRUE(page_runs) << "no web process started by the window";
  for (const auto& helper : helpers) EXPECT_FALSE(helper.holds) << helper.name << " " << helper.pid;

  std::optional<Window> window;
  EXPECT_TRUE(testing::eventually([&] { return (window = find_window(display, "Tarvo")).has_value(); }, kWindowShown));
  if (window) close_window(display, *window);
  auto result = finish();
  EXPECT_EQ(result.status.code, 0) << result.err;
  XCloseDisplay(display);
}

// Viewable top-level windows other than `except` (a dialog of the window).
size_t other_viewable(Display* display, Window except) {
  Window root_return, parent;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return 0;
  size_t viewable = 0;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attrs;
    if (children[i] != except && XGetWindowAttributes(display, children[i], &attrs) && attrs.map_state == IsViewable) {
      ++viewable;
    }
  }
  if (children) XFree(children);
  return viewable;
}

TEST_F(WindowTest, ACatalogThatCannotOpenStillOpensTheWindowAndSaysWhy) {
  Xvfb xvfb;
  auto started = xvfb.start();
  ASSERT_TRUE(started) << started.error();
  XSetErrorHandler(ignore_x_error);
  Display* display = XOpenDisplay(xvfb.name().c_str());
  ASSERT_NE(display, nullptr);
  write_file(root() / "not-a-folder", "x");
  set_env("VUND_STUDIO_DATA_DIR", (root() / "not-a-folder" / "data").string());
  launch(xvfb.name());

  std::optional<Window> window;
  while (!window && std::chrono::steady_clock::now() < launched_ + kWindowShown) {
    std::this_thread::sleep_for(200ms);
    window = find_window(display, "Tarvo");
  }
  ASSERT_TRUE(window) << "no window titled Tarvo";
  // The error's dialog beside it.
  EXPECT_TRUE(testing::eventually([&] { return other_viewable(display, *window) > 0; }, 60s));

  close_window(display, *window);
  auto result = finish();
  EXPECT_EQ(result.status.code, 0) << result.err;
  EXPECT_EQ(result.err.find("Failed to setup app"), std::string::npos) << result.err;
  EXPECT_FALSE(stdfs::exists(root() / "not-a-folder" / "data" / "workspace.sqlite3"));
  XCloseDisplay(display);
}

TEST_F(WindowTest, MissingDisplayExits101) {
  launch(":" + std::to_string(9000 + getpid() % 1000));
  auto result = finish();
  EXPECT_EQ(result.status.code, 101) << result.err;
  EXPECT_NE(result.err.find("falha ao construir o Vund Studio: "), std::string::npos) << result.err;
}

}  // namespace
}  // namespace tarvo::shell
