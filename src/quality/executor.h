// One run of an outside metrics tool (crapper, dryer or mutator) on a
// private copy of the project: the interpreter checked, a 0700 workspace in
// the temporary folder, the project copied under hard limits, the tool run
// there for at most 120 seconds with bounded output, the EDN reports
// collected, and the workspace removed on every way out.
//
//   IsolatedResult r = TRY(metrics_executor::run(folder, python, "dryer"));
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quality/report.h"
#include "support/result.h"

namespace tarvo::quality::metrics_executor {

struct IsolatedResult {
  std::string output;
  std::vector<CollectedReport> reports;
  std::optional<int> exit_code;  // present when the tool exited normally
  bool timed_out = false;
  bool coverage_proven = false;  // crapper only
};

// A temporary folder of its own, removed (errors ignored) when released.
class Workspace {
 public:
  Workspace(Workspace&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  Workspace& operator=(Workspace&&) = delete;
  Workspace(const Workspace&) = delete;
  ~Workspace();
  const std::filesystem::path& path() const { return path_; }

 private:
  friend Result<Workspace> create_workspace();
  explicit Workspace(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

inline constexpr std::string_view kWorkspacePrefix = "tarvo-quality-";
inline constexpr std::string_view kProofName = ".tarvo-coverage-proof";

// <temp>/tarvo-quality-<uuid>, mode 0700, no parents created.
Result<Workspace> create_workspace();

struct CopyCounters {
  uint64_t entries = 0;
  uint64_t bytes = 0;
  uint64_t links = 0;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  // Called with an entry's path just before the copy opens it: a test
  // changes the project there, as another process could at that moment.
  std::function<void(const std::filesystem::path&)> before_open{};
};

// Copies one folder of the project without following links (counted, left
// out), bounded by depth, entries, size and time. Below `source` every
// entry is opened through the folder above it held open, so a folder
// swapped for a link meanwhile leads nowhere outside.
Status copy_tree(const std::filesystem::path& source, const std::filesystem::path& destination,
                 CopyCounters& counters, bool top_level, int depth);

// Copies the regular file `name` of the folder open as `dir_fd` (a link
// there refused), whose status `st` was taken before; the bytes actually
// read are bounded as well, since the file may grow meanwhile.
Status copy_file(int dir_fd, const char* name, const std::filesystem::path& destination, const struct stat& st,
                 CopyCounters& counters);

struct ReportCounters {
  uint64_t entries = 0;
  uint64_t bytes = 0;
};

// Appends the *.edn files below `folder` with their "/" names relative to
// `root`; a link anywhere refuses the reports.
Status collect_reports(const std::filesystem::path& root, const std::filesystem::path& folder,
                       std::vector<CollectedReport>& reports, ReportCounters& counters, int depth);

Result<IsolatedResult> run(const std::filesystem::path& project, const std::string& python, std::string_view tool);

}  // namespace tarvo::quality::metrics_executor
