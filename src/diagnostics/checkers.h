// The checkers of a project and how one is run.
//
// A checker is one run of the project's own TypeScript compiler (through
// node, once per configuration) or of "cargo check" (project root, then
// src-deskrun). Each runs in a process group of its own under a time limit;
// at the limit the whole group is killed, and once the checker has ended its
// pipes are read only briefly, so compilers or helpers that a checker started
// cannot keep the command waiting.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::diagnostics {

enum class CheckerKind { tsc, cargo };

struct Checker {
  std::string id;  // "tsc:<config>" or "cargo:<folder>"
  std::string program;
  std::vector<std::string> args;
  std::filesystem::path folder;  // working folder
  CheckerKind kind = CheckerKind::tsc;
};

struct CheckerLimits {
  std::chrono::milliseconds limit{180'000};  // strictly more than this is stopped
  std::chrono::milliseconds poll{100};
};

struct CheckerOutcome {
  std::string output;            // standard output, then standard error
  std::optional<int> exit_code;  // null: ended by a signal or stopped; -1: could not start or be waited for
  bool timed_out = false;
  std::optional<std::string> error;  // OS error text when it could not start or be waited for
};

std::vector<Checker> detect_checkers(const std::filesystem::path& root);

CheckerOutcome run_checker(const Checker& checker, const CheckerLimits& limits = {});

}  // namespace tarvo::diagnostics
