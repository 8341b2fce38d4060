/*
 * Reads the test hooks from the environment and keeps the event counts and race steps, or puts
 * stubs in their place in a build without TARVO_TEST_HOOKS. The number readers and the fault point
 * are compiled in both builds and rest on value() alone, so with the stub they find nothing set
 * and throw no fault.
 */
#include "support/test_hooks.h"

#include <charconv>
#include <stdexcept>

// TARVO_TEST_HOOKS is defined for this one file, and only in builds made for
// testing (src/support/CMakeLists.txt): everywhere else the hooks below read
// nothing, the table of variable names is left out of the program, and so
// are the counts.
#ifdef TARVO_TEST_HOOKS
#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "support/test_hook_names.h"
#endif

namespace tarvo::test_hooks {

#ifdef TARVO_TEST_HOOKS

namespace {

std::array<std::atomic<uint64_t>, static_cast<size_t>(Counter::count)> counts{};

std::mutex races_mutex;
std::array<std::function<void()>, static_cast<size_t>(Race::count)> races;

}  // namespace

bool enabled() { return true; }

std::optional<std::string> value(Hook hook) {
  const char* text = std::getenv(std::string(variable_of(hook)).c_str());
  if (!text || !*text) return std::nullopt;
  return std::string(text);
}

void count(Counter counter) { counts[static_cast<size_t>(counter)].fetch_add(1, std::memory_order_relaxed); }

uint64_t counted(Counter counter) { return counts[static_cast<size_t>(counter)].load(std::memory_order_relaxed); }

// Copies the step under the lock and runs it after the lock is released, so a step may itself call
// set_race or reach another race point without deadlock.
void race_point(Race point) {
  std::function<void()> step;
  {
    const std::lock_guard lock(races_mutex);
    step = races[static_cast<size_t>(point)];
  }
  if (step) step();
}

void set_race(Race point, std::function<void()> step) {
  const std::lock_guard lock(races_mutex);
  races[static_cast<size_t>(point)] = std::move(step);
}

#else

bool enabled() { return false; }

std::optional<std::string> value(Hook) { return std::nullopt; }

void count(Counter) {}

uint64_t counted(Counter) { return 0; }

void race_point(Race) {}

void set_race(Race, std::function<void()>) {}

#endif

std::optional<long long> number(Hook hook) {
  const auto text = value(hook);
  if (!text) return std::nullopt;
  long long parsed = 0;
  // from_chars must consume the whole text: "250ms" stops at the "m", and a number too large for
  // long long reports an error, so both count as not set.
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), parsed);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return parsed;
}

std::optional<long long> positive(Hook hook) {
  const auto parsed = number(hook);
  if (!parsed || *parsed <= 0) return std::nullopt;
  return parsed;
}

void fault_point(Hook hook, std::string_view step) {
  // An unset hook is an empty optional, which equals no step, not even an empty one.
  if (value(hook) == step) throw std::runtime_error("test fault at " + std::string(step));
}

}  // namespace tarvo::test_hooks
