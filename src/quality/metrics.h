// A metrics run: crapper, dryer and mutator, each on a fresh copy of the
// project, each value compared with the first one measured for the same
// interpreter path, the first ones kept in the project's baseline file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "registry/record.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::quality {

struct MetricResult {
  std::string kind;
  std::string status = "not_run";  // "passed", "failed", "unsupported" or "not_run"
  std::optional<double> value;
  std::optional<double> baseline;
  std::optional<double> delta;
  std::string details;
};

struct MetricsResult {
  std::vector<MetricResult> metrics;  // crap, duplication, mutation
  std::string details;                // the fixed note
};

inline constexpr std::string_view kMetricsNote =
    "Análise em cópias temporárias; não é sandbox. A baseline usa a primeira medição por projeto e caminho do Python; "
    "mudanças na versão ou configuração da ferramenta podem invalidar a comparação.";

inline constexpr auto kMetricResult = record<MetricResult>(
    "MetricResult", field("kind", &MetricResult::kind), field("status", &MetricResult::status),
    field("value", &MetricResult::value), field("baseline", &MetricResult::baseline),
    field("delta", &MetricResult::delta), field("details", &MetricResult::details));
inline constexpr auto kMetricsResult =
    record<MetricsResult>("MetricsResult", field("metrics", &MetricsResult::metrics, kMetricResult),
                          field("details", &MetricsResult::details));

Result<MetricsResult> metrics_in(const std::filesystem::path& data_dir, const std::filesystem::path& project,
                                 const std::string& python);

}  // namespace tarvo::quality
