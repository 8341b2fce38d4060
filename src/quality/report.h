// One tool's collected EDN report files turned into one measurement: the
// kind, one number or none, and a one-line English description.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"

namespace tarvo::quality {

// A report file as collected from a copy: its "/" name relative to the
// copy's root, and its bytes.
using CollectedReport = std::pair<std::string, std::string>;

struct MetricsReport {
  std::string kind;  // "crap", "duplication" or "mutation"
  std::optional<double> value;
  std::string details;
};

namespace metrics_report {

Result<MetricsReport> parse_report(std::string_view tool, const std::vector<CollectedReport>& reports);

}  // namespace metrics_report
}  // namespace tarvo::quality
