#include "shell/run.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/assembly.h"
#include "shell/frontend_assets.h"
#include "shell/shell.h"
#include "support/env.h"
#include "support/os_error.h"
#include "support/process.h"

namespace tarvo::shell {

namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;

[[noreturn]] void end_process(int status) {
  // No clean-up runs at exit and shared state is never released: the
  // keeper (support/child_keeper.h) ends the children we leave, a
  // terminal's jobs included, once we are gone.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

[[noreturn]] void fatal(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  end_process(101);
}

// Start-up work done on a thread with an 8 MiB stack of its own while the
// main thread opens the display; join() waits for it.
class OwnThread {
 public:
  explicit OwnThread(std::function<void()> job) : job_(std::move(job)) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStack);
    const int err = pthread_create(
        &thread_, &attr,
        +[](void* data) -> void* {
          static_cast<OwnThread*>(data)->job_();
          return nullptr;
        },
        this);
    pthread_attr_destroy(&attr);
    if (err != 0) fatal("unable to create thread with 8MiB stack: " + os_error(err));
  }
  OwnThread(const OwnThread&) = delete;
  OwnThread& operator=(const OwnThread&) = delete;
  ~OwnThread() { join(); }

  void join() {
    if (joined_) return;
    joined_ = true;
    pthread_join(thread_, nullptr);
  }

 private:
  std::function<void()> job_;
  pthread_t thread_{};
  bool joined_ = false;
};

// Set once the window exists; emits from any thread read it.
std::atomic<Shell*> running_shell{nullptr};

#ifdef TARVO_DEVELOPER_BUILD
constexpr bool kDeveloperBuild = true;
#else
constexpr bool kDeveloperBuild = false;
#endif

policy::Launch read_launch_or_exit(int argc, char** argv) {
  std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  auto launch = policy::read_launch(
      args, [](std::string_view name) { return env::value(name); }, kDeveloperBuild);
  if (!launch) fatal(launch.error());
  return *launch;
}

}  // namespace

void run(int argc, char** argv) {
  // Before GTK or WebKit open anything: only what the launcher left.
  process::keep_inherited_descriptors_from_children();
  process::ignore_sigpipe();
  const policy::Launch launch = read_launch_or_exit(argc, argv);
  // Plugins in their order: the navigation guard, the file dialog and the
  // URL opener with link-click interception are parts of the Shell (see
  // web_hooks.cpp, dialog_opener.cpp and the bridge script).
  // The seven shared state objects and the command registry, and the page's
  // assets, are made while the display opens: the window maps sooner.
  std::unique_ptr<Core> core;
  std::string core_error;
  OwnThread core_thread([&core, &core_error] {
    auto assembled = assemble_core([](std::string_view event, const Json& payload) {
      if (Shell* shell = running_shell.load()) shell->emit(event, payload);
    });
    if (assembled) core = std::move(*assembled);
    else core_error = std::move(assembled).error();
  });
  std::optional<ShellContext> context;
  OwnThread context_thread([&context, &launch] {
    context.emplace(ShellContext{policy::AssetProvider(frontend_assets()), window_icon_rgba(), launch});
  });

  if (!gtk_init_check(nullptr, nullptr)) {
    fatal("falha ao construir o Vund Studio: cannot open display: " + env::value("DISPLAY").value_or(""));
  }
  core_thread.join();
  context_thread.join();
  if (!core) fatal(core_error);
  if (!context) fatal("the generated application context failed during its creation");
  static Shell shell(*core, std::move(*context));
  std::string error;
  if (!shell.build(error)) fatal("falha ao construir o Vund Studio: " + error);
  running_shell.store(&shell);
  shell.run([&core]() { return setup(*core); });
  end_process(0);
}

}  // namespace tarvo::shell
