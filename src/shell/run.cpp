#include "shell/run.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
  // No clean-up runs at exit: agents, login children and terminals are left
  // as they are, and shared state is never released.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

[[noreturn]] void fatal(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  end_process(101);
}

// The context is assembled on a thread with an 8 MiB stack of its own, and
// the main thread waits for it.
ShellContext build_context_on_own_thread(const policy::Launch& launch) {
  struct Job {
    policy::Launch launch;
    std::optional<ShellContext> context;
  } job{launch, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int err = pthread_create(
      &thread, &attr,
      +[](void* data) -> void* {
        auto* job = static_cast<Job*>(data);
        job->context.emplace(ShellContext{policy::AssetProvider(frontend_assets()), window_icon_rgba(), job->launch});
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (err != 0) fatal("unable to create thread with 8MiB stack: " + os_error(err));
  pthread_join(thread, nullptr);
  if (!job.context) fatal("the generated application context failed during its creation");
  return std::move(*job.context);
}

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
  process::ignore_sigpipe();
  const policy::Launch launch = read_launch_or_exit(argc, argv);
  // Plugins in their order: the navigation guard, the file dialog and the
  // URL opener with link-click interception are parts of the Shell (see
  // web_hooks.cpp, dialog_opener.cpp and the bridge script).
  // The seven shared state objects and the command registry.
  auto assembled = assemble_core([](std::string_view event, const Json& payload) {
    if (Shell* shell = running_shell.load()) shell->emit(event, payload);
  });
  if (!assembled) fatal(assembled.error());
  auto core = std::move(*assembled);
  ShellContext context = build_context_on_own_thread(launch);

  if (!gtk_init_check(nullptr, nullptr)) {
    fatal("falha ao construir o Vund Studio: cannot open display: " + env::value("DISPLAY").value_or(""));
  }
  static Shell shell(*core, std::move(context));
  std::string error;
  if (!shell.build(error)) fatal("falha ao construir o Vund Studio: " + error);
  running_shell.store(&shell);
  shell.run([&core]() { return setup(*core); });
  end_process(0);
}

}  // namespace tarvo::shell
