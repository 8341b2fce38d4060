// check_project_diagnostics: runs the project's checkers one after another
// and answers one flat list of problems, optionally only those of some files,
// capped at 500. Keeps no state and writes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/checkers.h"
#include "diagnostics/problems.h"
#include "support/result.h"

namespace tarvo::diagnostics {

inline constexpr size_t kMaxDiagnostics = 500;
inline constexpr std::string_view kMissingProjectFolder = "A pasta do projeto não existe para verificar o código.";

struct CheckerRun {
  std::string id;
  std::optional<int> exit_code;
  bool timed_out = false;
  uint64_t problems = 0;
  std::optional<std::string> error;
};
inline constexpr auto kCheckerRun =
    record<CheckerRun>("CheckerRun", field("id", &CheckerRun::id), field("exitCode", &CheckerRun::exit_code),
                       field("timedOut", &CheckerRun::timed_out), field("problems", &CheckerRun::problems),
                       omissible("error", &CheckerRun::error));

struct DiagnosticsReport {
  std::vector<CheckerRun> checkers;
  std::vector<ProjectDiagnostic> diagnostics;
  bool truncated = false;
  uint64_t duration_ms = 0;
};

inline constexpr auto kDiagnosticsReport = record<DiagnosticsReport>(
    "DiagnosticsReport", field("checkers", &DiagnosticsReport::checkers, kCheckerRun),
    field("diagnostics", &DiagnosticsReport::diagnostics, kProjectDiagnostic),
    field("truncated", &DiagnosticsReport::truncated), field("durationMs", &DiagnosticsReport::duration_ms));

// `files` present: only problems whose file equals one of these texts.
Result<DiagnosticsReport> check_in(const std::string& project_path, const std::optional<std::vector<std::string>>& files,
                                   const CheckerLimits& limits = {});

}  // namespace tarvo::diagnostics
