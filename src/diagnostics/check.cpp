/*
 * Resolves the project folder, then runs each detected checker in turn, parses its output and
 * gathers the problems into one list. Filtering by file comes before the cap, so problems in other
 * files cannot use up the places of those asked for.
 */
#include "diagnostics/check.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "support/project_folder.h"

namespace tarvo::diagnostics {

namespace stdfs = std::filesystem;

Result<DiagnosticsReport> check_in(const std::string& project_path, const std::optional<std::vector<std::string>>& files,
                                   const CheckerLimits& limits) {
  // The root is made absolute because the checkers' folders are built from it and the printed file
  // names are later compared with it.
  const stdfs::path root = TRY(fs::project_folder(project_path, {.empty = kMissingProjectFolder,
                                                                 .missing = kMissingProjectFolder,
                                                                 .not_a_folder = kMissingProjectFolder},
                                                  {.trim = false, .absolute = true, .canonical = false}));
  const auto started = std::chrono::steady_clock::now();

  DiagnosticsReport report;
  std::vector<ProjectDiagnostic> problems;
  for (const auto& checker : detect_checkers(root)) {
    const CheckerOutcome outcome = run_checker(checker, limits);
    // cargo prints names relative to the folder it ran in, which may be src-deskrun, so that
    // folder goes along; tsc runs in the root itself.
    auto found = checker.kind == CheckerKind::tsc ? parse_tsc_output(outcome.output, root)
                                                  : parse_cargo_short_output(outcome.output, checker.folder, root);
    // The count is taken before the filter and the cap, so it can exceed what the report lists. A
    // checker that could not start still gets its entry, with the error, and the loop goes on.
    report.checkers.push_back(CheckerRun{checker.id, outcome.exit_code, outcome.timed_out, found.size(), outcome.error});
    std::move(found.begin(), found.end(), std::back_inserter(problems));
  }

  // A list that is present but empty removes every problem; only an absent one keeps them all. The
  // set holds views into the caller's strings, which outlive it.
  if (files) {
    // Many problems may be filtered by as many files.
    const std::unordered_set<std::string_view> wanted(files->begin(), files->end());
    std::erase_if(problems, [&](const ProjectDiagnostic& d) { return !wanted.contains(d.file); });
  }
  // Decided before the list is cut: 500 problems are not truncated, 501 are.
  report.truncated = problems.size() > kMaxDiagnostics;
  if (report.truncated) problems.resize(kMaxDiagnostics);
  report.diagnostics = std::move(problems);
  report.duration_ms = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  return report;
}

}  // namespace tarvo::diagnostics
