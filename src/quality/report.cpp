#include "quality/report.h"

#include <cmath>
#include <cstdio>

#include "quality/edn.h"

namespace tarvo::quality::metrics_report {

namespace {

std::vector<const CollectedReport*> select(std::string_view tool, const std::vector<CollectedReport>& reports) {
  std::vector<const CollectedReport*> out;
  for (const auto& report : reports) {
    const std::string& name = report.first;
    const bool match = tool == "crapper"  ? name.ends_with(".metrics/crap.edn")
                       : tool == "dryer" ? name.ends_with(".metrics/dry.edn")
                                         : name.find(".metrics/mutate/") != std::string::npos && name.ends_with(".edn");
    if (match) out.push_back(&report);
  }
  return out;
}

Result<MetricsReport> crap_report(const std::string& bytes) {
  const Edn doc = TRY(decode(bytes));
  const auto& entries = *TRY(vector(*TRY(field(doc, "entries"))));
  std::optional<double> worst;
  for (const Edn& entry : entries) {
    const Edn& crap = *TRY(field(entry, "crap"));
    if (crap.kind == Edn::Kind::nil) continue;
    if (crap.kind != Edn::Kind::number || crap.number < 0) return fail("invalid :crap score");
    if (!worst || crap.number > *worst) worst = crap.number;
  }
  return MetricsReport{"crap", worst,
                       "Worst CRAP score across " + std::to_string(entries.size()) +
                           " functions; coverage provenance must be verified."};
}

Result<MetricsReport> dry_report(const std::string& bytes) {
  const Edn doc = TRY(decode(bytes));
  const size_t n = TRY(vector(*TRY(field(doc, "candidates"))))->size();
  return MetricsReport{"duplication", static_cast<double>(n), std::to_string(n) + " candidate duplicate pairs."};
}

Result<double> count_of(const Edn& form, std::string_view name) {
  const Edn& value = *TRY(field(form, name));
  if (value.kind != Edn::Kind::number || value.number < 0 || value.number != std::trunc(value.number)) {
    return fail("expected non-negative integer count");
  }
  return value.number;
}

// A whole count without a fractional part, however large.
std::string integer_text(double count) {
  const int n = std::snprintf(nullptr, 0, "%.0f", count);
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), "%.0f", count);
  out.resize(static_cast<size_t>(n));
  return out;
}

Result<MetricsReport> mutation_report(const std::vector<const CollectedReport*>& reports) {
  double killed = 0;
  double survived = 0;
  for (const auto* report : reports) {
    const Edn doc = TRY(decode(report->second));
    for (const Edn& form : *TRY(vector(*TRY(field(doc, "forms"))))) {
      killed += TRY(count_of(form, "killed"));
      survived += TRY(count_of(form, "survived"));
    }
  }
  std::optional<double> value;
  if (killed + survived > 0) value = killed * 100 / (killed + survived);
  return MetricsReport{"mutation", value,
                       integer_text(killed) + " killed, " + integer_text(survived) +
                           " survived; uncovered mutants excluded."};
}

}  // namespace

Result<MetricsReport> parse_report(std::string_view tool, const std::vector<CollectedReport>& reports) {
  if (tool != "crapper" && tool != "dryer" && tool != "mutator") {
    return fail("unknown metrics tool: " + std::string(tool));
  }
  const auto selected = select(tool, reports);
  if (selected.empty()) return fail(std::string(tool) + " did not produce an EDN report");
  if (tool == "mutator") return mutation_report(selected);
  if (selected.size() > 1) return fail("multiple " + std::string(tool) + " reports");
  return tool == "crapper" ? crap_report(selected[0]->second) : dry_report(selected[0]->second);
}

}  // namespace tarvo::quality::metrics_report
