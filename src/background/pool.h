// Growable thread pools: a thread is started whenever no idle thread can
// take a job, and idle threads end after a while. Two process-wide pools
// exist: one for command tasks and one for blocking work, so blocking jobs
// never occupy the threads that run commands.
#pragma once

#include <functional>

namespace tarvo::background {

// Runs `task` on the command-task pool; detached.
void spawn_task(std::function<void()> task);
// Runs `job` on the blocking pool; detached.
void spawn_blocking(std::function<void()> job);

}  // namespace tarvo::background
