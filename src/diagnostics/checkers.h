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
#include <cstddef>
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
  // Bytes of each output stream kept: far more than the problems reported,
  // and a checker that floods (the compiler is the project's own file)
  // cannot fill our memory for as long as it may run.
  size_t output_cap = 16u << 20;
};

struct CheckerOutcome {
  std::string output;            // standard output, then standard error
  std::optional<int> exit_code;  // null: ended by a signal or stopped; -1: could not start or be waited for
  bool timed_out = false;
  // OS error text when it could not start or be waited for; or that its
  // output passed the cap (the rest was dropped, the checker ran to its end)
  std::optional<std::string> error;
};

std::vector<Checker> detect_checkers(const std::filesystem::path& root);

CheckerOutcome run_checker(const Checker& checker, const CheckerLimits& limits = {});

}  // namespace tarvo::diagnostics
