/*
 * Answers each limit from its test hook when that gives a positive number of milliseconds, and
 * from the standard value otherwise.
 */
#include "graphify/limits.h"

#include "support/test_hooks.h"

namespace tarvo::graphify {

namespace {

using test_hooks::Hook;

// Callers pass coarser units, which convert without loss: 2 seconds arrive as 2000 ms.
std::chrono::milliseconds limit(std::chrono::milliseconds standard, Hook hook) {
  if (const auto ms = test_hooks::positive(hook)) return std::chrono::milliseconds(*ms);
  return standard;
}

}  // namespace

std::chrono::milliseconds probe_limit() { return limit(std::chrono::seconds(2), Hook::graphify_probe_ms); }
std::chrono::milliseconds run_limit() { return limit(std::chrono::minutes(20), Hook::graphify_run_ms); }

void fault_point(const char* step) { test_hooks::fault_point(Hook::graphify_fault, step); }

}  // namespace tarvo::graphify
