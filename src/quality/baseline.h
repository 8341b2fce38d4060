// The per-project baseline file: for each interpreter (by the hash of its
// path as typed) the first value ever measured of each kind. Entries and
// reports are only ever added; a report stored without a value is no
// measurement, and the next measured value takes its place.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "quality/report.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::quality {

struct MetricsBaseline {
  std::string python_hash;
  std::vector<MetricsReport> reports;
};

inline constexpr uint64_t kMaxBaselineBytes = 16ull << 20;
inline constexpr size_t kMaxBaselineEntries = 100;

std::filesystem::path baseline_path(const std::filesystem::path& data_dir, const std::filesystem::path& project);

// The stored list; a missing file is an empty list. An oversized or invalid
// file, or a link at its name, is refused and left as it is.
Result<std::vector<MetricsBaseline>> read_baselines(const std::filesystem::path& path);
// The same over the file's bytes.
Result<std::vector<MetricsBaseline>> parse_baselines(std::string_view bytes);

// The file's text: a two-space JSON array, no final line feed.
std::string baselines_text(const std::vector<MetricsBaseline>& list);

}  // namespace tarvo::quality
