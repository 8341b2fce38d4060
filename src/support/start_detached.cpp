/*
 * Starts a child program, then moves it into a detached thread that reaps it.
 */
#include "support/start_detached.h"

#include <thread>

namespace tarvo::process {

Status start_detached(const SpawnOptions& options) {
  auto child = TRY(Child::spawn(options));
  std::thread([running = std::move(child)]() mutable { running.wait(); }).detach();
  return {};
}

}  // namespace tarvo::process
