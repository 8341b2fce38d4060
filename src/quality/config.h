// A project's approved checks: which package.json scripts may be offered,
// the per-project approval file in the data folder, and its read and save.
//
//   auto folder = TRY(quality::project(path));
//   QualityConfig now = TRY(quality::get_in(data_dir, folder));
//   TRY(quality::set_in(data_dir, folder, true, now.available_checks));
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/record.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::quality {

// One script as offered for approval: its key and the text shown for it
// (the pre, main and post lines). Equal only when both texts are.
struct QualityCheck {
  std::string name;
  std::string command;
  bool operator==(const QualityCheck&) const = default;
};

struct SavedConfig {
  bool enabled = false;
  std::vector<QualityCheck> checks;
};

struct QualityConfig {
  bool enabled = false;
  std::vector<QualityCheck> checks;
  std::vector<QualityCheck> available_checks;
};

inline constexpr size_t kMaxChecks = 10;
inline constexpr size_t kMaxScriptName = 80;
inline constexpr size_t kMaxScriptBytes = 4096;

inline constexpr std::string_view kQualityFolderBusy =
    "as configurações de qualidade estão sendo salvas por outra janela do Tarvo; tente novamente em instantes";

inline constexpr std::string_view kChangedChecks =
    "As verificações mudaram ou são inválidas. Revise e aprove novamente.";

inline constexpr auto kQualityCheck = record<QualityCheck>(
    "QualityCheck", field("name", &QualityCheck::name), field("command", &QualityCheck::command));
// The saved approval, as the file holds it.
inline constexpr auto kSavedConfig = record<SavedConfig>("SavedConfig", field("enabled", &SavedConfig::enabled),
                                                         field("checks", &SavedConfig::checks, kQualityCheck));
inline constexpr auto kQualityConfig = record<QualityConfig>(
    "QualityConfig", field("enabled", &QualityConfig::enabled),
    field("checks", &QualityConfig::checks, kQualityCheck),
    field("availableChecks", &QualityConfig::available_checks, kQualityCheck));

// <data>/quality, shared with the metrics baselines.
std::filesystem::path quality_dir(const std::filesystem::path& data_dir);
std::filesystem::path config_path(const std::filesystem::path& data_dir, const std::filesystem::path& project);
// The file whose kernel lock a quality or metrics run of the project holds.
std::filesystem::path run_lock_path(const std::filesystem::path& data_dir, const std::filesystem::path& project);

// The approval; a missing file is disabled with no checks, a link at its
// name is refused like any other file that cannot be read.
Result<SavedConfig> load(const std::filesystem::path& data_dir, const std::filesystem::path& project);
// The scripts of <project>/package.json that may be approved, in byte order
// of their names.
Result<std::vector<QualityCheck>> available(const std::filesystem::path& project);
// The same rules over a package.json text already read.
Result<std::vector<QualityCheck>> available_in(std::string_view package_json);

Result<QualityConfig> get_in(const std::filesystem::path& data_dir, const std::filesystem::path& project);
// Saves the approval; one already there that load refuses (damaged) is
// first moved to "<name>.damaged-<ms>" beside it, never overwritten.
Result<QualityConfig> set_in(const std::filesystem::path& data_dir, const std::filesystem::path& project, bool enabled,
                             const std::vector<QualityCheck>& checks);

// Writes `bytes` to <folder>/<stem>.<uuid>.tmp (the target's folder) and
// renames it over `target`; the temporary file is removed when the write or
// the rename fails, and those that killed writes of the same stem left are
// removed first. Creates the folder with its parents first. OS-worded
// errors.
Status save_through(const std::filesystem::path& folder, std::string_view stem, const std::filesystem::path& target,
                    std::string_view bytes);
// The same for a file read, changed and written whole: `next`, called
// under the folder's kernel lock (which every save through the folder
// holds, in any of Tarvo's processes), reads the file as it is then and
// answers the bytes to write, or none to leave it as it is.
Status update_through(const std::filesystem::path& folder, std::string_view stem, const std::filesystem::path& target,
                      const std::function<Result<std::optional<std::string>>()>& next);

}  // namespace tarvo::quality
