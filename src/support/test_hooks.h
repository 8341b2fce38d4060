// Test hooks: the environment variables through which tests shorten a limit,
// send the release host to a local server, add scripts to a carried engine
// or break a step on purpose. Only a build configured with TARVO_TEST_HOOKS
// (the builds made for testing) reads them; in every other build each hook
// answers "not set" whatever the environment holds, and no variable's name
// is in the program at all.
//
//   const long long second_ms = test_hooks::positive(Hook::vexil_second_ms).value_or(1000);
//   test_hooks::fault_point(Hook::graphify_fault, "exclusions");  // throws when a test asks
//
// Modules never read a test variable themselves: a new hook is a new
// enumerator here and a new row in test_hook_names.h.
//
// The module also keeps the counts that only tests read, of events they
// cannot wait on otherwise (a lock wait that polls leaves no trace in the
// kernel). A build without test hooks keeps none: counting does nothing
// there and every count reads 0.
//
//   test_hooks::count(Counter::lock_waits_found_held);
//
// And it keeps the other writer a test puts between a save's last look at a
// project file and the rename of its new text over it: the agent writes
// the same files and takes none of our locks, and only a step run exactly
// there shows what such a save does then. A build without test hooks keeps
// none and runs nothing.
//
//   test_hooks::race_point(Race::file_save);  // in the save
//   test_hooks::set_race(Race::file_save, [&] { write_file(path, "theirs"); });  // in the test
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo::test_hooks {

enum class Hook : size_t {
  quality_second_ms,
  quality_copy_total_bytes,
  quality_copy_file_bytes,
  skill_tree_settle_ms,
  release_route,
  release_ca,
  node_probe_ms,
  graphify_probe_ms,
  graphify_run_ms,
  graphify_fault,
  vovo_limit_ms,
  router_second_ms,
  integration_second_ms,
  rtk_setup_ms,
  integration_fault,
  vexil_second_ms,
  vexil_engine_overlay,
  browser_poll_ms,
  provider_second_ms,
  provider_login_age_ms,
  vund_startup_timeout_ms,
  vund_install_fault,
  lock_wait_ms,
  checkpoint_limit_ms,
  vund_models_limit_ms,
  terminal_no_thread,
  close_answer_wait_ms,
  count,  // not a hook
};

enum class Counter : size_t {
  lock_waits_found_held,  // waits for a kernel lock that found it held (kernel_lock.h)
  sqlite_waits_found_busy,  // database waits that found another connection's lock (sqlite.h)
  count,  // not a counter
};

// The saves that look at a file again right before they replace it, and
// the other steps a test must run exactly between two of ours.
enum class Race : size_t {
  file_save,         // the file editor's save
  templates_save,    // the project's template document
  templates_replace,  // the same save after that look, right before its rename
  ignore_roll_back,  // Graphify taking its ignore patterns back
  backup_rename,     // a catalog backup's checked copy, before its rename
  terminal_open,     // a terminal's shell started, not yet registered
  terminal_listed,   // a terminal just listed, its map still held
  login_listed,      // a provider login just listed, its registry still held
  count,             // not a point
};

// Whether this build reads the hooks at all.
bool enabled();

// The hook's text, when its variable is set and not empty.
std::optional<std::string> value(Hook hook);

// The hook as a whole decimal number (a leading "-" allowed), when it is one.
std::optional<long long> number(Hook hook);

// number() when it is above zero.
std::optional<long long> positive(Hook hook);

// Throws std::runtime_error when the hook names `step`, so that a test can
// end a job abnormally there; does nothing otherwise.
void fault_point(Hook hook, std::string_view step);

// Adds one to the count, from any thread.
void count(Counter counter);
// What has been counted so far in this process.
uint64_t counted(Counter counter);

// Runs what a test set at `point`, on the saving thread.
void race_point(Race point);
// What race_point runs at `point` from now on (an empty function: nothing).
void set_race(Race point, std::function<void()> step);

}  // namespace tarvo::test_hooks
