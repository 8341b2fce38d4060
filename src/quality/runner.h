// Running a project's approved checks, and the set of projects with a
// quality or metrics run in progress, which keeps a project to one at a time.
//
//   auto guard = TRY(RunGuard::enter(data_dir, folder));   // nullopt: already running
//   if (!guard) return busy_report();
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "background/guarded.h"
#include "registry/record.h"
#include "support/fd.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::quality {

inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";

struct CheckResult {
  std::string name;
  std::string status;  // "passed", "failed", "not_run" or "unsupported"
  std::string details;
};

struct QualityReport {
  std::string status;  // "passed", "failed", "not_run" or "disabled"
  std::vector<CheckResult> checks;
};

inline constexpr auto kCheckResult =
    record<CheckResult>("CheckResult", field("name", &CheckResult::name), field("status", &CheckResult::status),
                        field("details", &CheckResult::details));
inline constexpr auto kQualityReport = record<QualityReport>(
    "QualityReport", field("status", &QualityReport::status), field("checks", &QualityReport::checks, kCheckResult));

// Canonical project folders with a run in progress, process-wide.
background::Guarded<std::set<std::filesystem::path>>& RUNNING();

// Holds one project in RUNNING and takes it out when released, on every
// way out. A poisoned set keeps the folder. Other windows and tarvo-invoke
// run checks in the same project folder, writing the same files: the guard
// also holds the kernel lock on "<quality>/v2-<project key>.run.lock",
// which the kernel lets go when its holder dies.
class RunGuard {
 public:
  // The guard, nullopt when the project already runs (here or in another
  // process), or the poisoned-lock text or the lock file's error.
  static Result<std::optional<RunGuard>> enter(const std::filesystem::path& data_dir,
                                               const std::filesystem::path& project);
  RunGuard(RunGuard&& other) noexcept
      : project_(std::exchange(other.project_, {})), held_(std::move(other.held_)) {}
  RunGuard& operator=(RunGuard&&) = delete;
  RunGuard(const RunGuard&) = delete;
  ~RunGuard();

 private:
  explicit RunGuard(std::filesystem::path project) : project_(std::move(project)) {}
  std::filesystem::path project_;
  Fd held_;  // the run lock file, flocked
};

Result<QualityReport> run_in(const std::filesystem::path& data_dir, const std::filesystem::path& project);

// The overall status of a run's results.
std::string overall_status(const std::vector<CheckResult>& checks);

}  // namespace tarvo::quality
