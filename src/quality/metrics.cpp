#include "quality/metrics.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "quality/baseline.h"
#include "quality/config.h"
#include "quality/executor.h"
#include "quality/project.h"
#include "quality/report.h"
#include "quality/runner.h"
#include "support/process.h"

namespace tarvo::quality {

namespace {

struct Tool {
  std::string_view name;
  std::string_view kind;
};
constexpr Tool kTools[] = {{"crapper", "crap"}, {"dryer", "duplication"}, {"mutator", "mutation"}};

// The outcome of one tool run, before the baseline is looked at; the report
// when it carries a value.
std::optional<MetricsReport> judge(const Tool& tool, const Result<metrics_executor::IsolatedResult>& run,
                                   MetricResult& result) {
  if (!run) {
    result.details = run.error();
    return std::nullopt;
  }
  if (run->timed_out) {
    result.details = "Tempo limite de 120 segundos atingido; resultado incerto.\n" + run->output;
    return std::nullopt;
  }
  const bool ok = run->exit_code == 0 || (tool.name == "mutator" && run->exit_code == 3);
  if (!ok) {
    result.status = run->output.find("No module named") != std::string::npos ? "unsupported" : "failed";
    result.details = std::string(tool.name) + " terminou com código " + process::exit_code_text(run->exit_code) + ".\n" + run->output;
    return std::nullopt;
  }
  if (tool.name == "crapper" && !run->coverage_proven) {
    result.details =
        "Cobertura não comprovada para todas as funções; CRAP não calculado. Forneça relatórios de cobertura "
        "existentes.\n" +
        run->output;
    return std::nullopt;
  }
  auto report = metrics_report::parse_report(tool.name, run->reports);
  if (!report) {
    result.status = "failed";
    result.details = "Relatório inválido ou ausente: " + report.error() + "\n" + run->output;
    return std::nullopt;
  }
  result.details = report->details + "\n" + run->output;
  if (!report->value) return std::nullopt;
  result.status = "passed";
  result.value = report->value;
  return std::move(*report);
}

bool first_measurement(MetricsReport& slot, const MetricsReport& report, MetricResult& result) {
  slot = report;
  result.baseline = report.value;
  result.details += "\nPrimeira medição: baseline deste projeto e interpretador.";
  return true;
}

// Compares with the stored first value or stores this one; true when the
// list changed. A stored report without a value (an earlier score that was
// not a number was written as null) is no measurement: this one takes its
// place, or no later run would ever get a baseline.
bool apply_baseline(std::vector<MetricsBaseline>& list, const std::string& python_hash, const MetricsReport& report,
                    MetricResult& result) {
  auto entry = std::find_if(list.begin(), list.end(),
                            [&](const MetricsBaseline& b) { return b.python_hash == python_hash; });
  if (entry != list.end()) {
    const auto stored = std::find_if(entry->reports.begin(), entry->reports.end(),
                                     [&](const MetricsReport& r) { return r.kind == report.kind; });
    if (stored != entry->reports.end()) {
      if (!stored->value) return first_measurement(*stored, report, result);
      result.baseline = stored->value;
      result.delta = *report.value - *stored->value;
      return false;
    }
  } else if (list.size() >= kMaxBaselineEntries) {
    result.details += "\nLimite de baselines atingido; medição não salva.";
    return false;
  } else {
    list.push_back({python_hash, {}});
    entry = std::prev(list.end());
  }
  return first_measurement(entry->reports.emplace_back(), report, result);
}

}  // namespace

Result<MetricsResult> metrics_in(const std::filesystem::path& data_dir, const std::filesystem::path& project,
                                 const std::string& python) {
  const auto guard = TRY(RunGuard::enter(data_dir, project));
  if (!guard) return fail("Já existe uma execução de qualidade neste projeto.");
  const auto path = baseline_path(data_dir, project);
  const std::string python_hash = private_key(kPythonLabel, python);
  TRYV(read_baselines(path));

  MetricsResult out{{}, std::string(kMetricsNote)};
  std::vector<std::pair<size_t, MetricsReport>> reports;
  for (const Tool& tool : kTools) {
    MetricResult result;
    result.kind = tool.kind;
    const auto run = metrics_executor::run(project, python, tool.name);
    if (auto report = judge(tool, run, result)) reports.emplace_back(out.metrics.size(), std::move(*report));
    out.metrics.push_back(std::move(result));
  }
  if (reports.empty()) return out;
  // The tools took minutes, and another window may have stored a baseline
  // of this project meanwhile: the list is read again under the folder's
  // lock, and this run's values go into that one.
  const auto saved =
      update_through(quality_dir(data_dir), "metrics-baseline", path, [&]() -> Result<std::optional<std::string>> {
        auto list = TRY(read_baselines(path));
        bool changed = false;
        for (const auto& [at, report] : reports) {
          changed |= apply_baseline(list, python_hash, report, out.metrics[at]);
        }
        if (!changed) return std::nullopt;
        return baselines_text(list);
      });
  if (saved) return out;
  for (auto& m : out.metrics) {
    if (m.value && !m.delta) {
      m.baseline.reset();
      m.details += "\nNão foi possível salvar a baseline: " + saved.error();
    }
  }
  return out;
}

}  // namespace tarvo::quality
