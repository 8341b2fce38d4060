/*
 * Picks a tool's files out of the collected reports by name, decodes their EDN and reduces them to
 * one number: the worst score, a count of pairs or a percentage. parse_report() selects first,
 * then insists on a single file for crapper and dryer, while mutator's files are added up. A
 * readable report with nothing to score gives a measurement without a value; a malformed or absent
 * one is an error.
 */
#include "quality/report.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "quality/edn.h"

namespace tarvo::quality::metrics_report {

namespace {

// The pointers lead into `reports`, which must outlive the selection. Any name other than the
// first two gets mutator's pattern.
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
  // Stays empty when no entry has a score. Scores 4, nil and 30 give 30 "across 3 functions", as
  // the text counts nil entries too.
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
  // No candidates is a measured 0, not a missing value.
  const size_t n = TRY(vector(*TRY(field(doc, "candidates"))))->size();
  return MetricsReport{"duplication", static_cast<double>(n), std::to_string(n) + " candidate duplicate pairs."};
}

// Counts are added up as integers, and no count or total may pass 2^53,
// where a double stops holding every whole number: past it a total loses
// units, and the score can leave 0–100 or become infinite or NaN.
constexpr uint64_t kLargestCount = uint64_t{1} << 53;
constexpr std::string_view kBadCount = "expected non-negative integer count";

Result<uint64_t> count_of(const Edn& form, std::string_view name) {
  const Edn& value = *TRY(field(form, name));
  // The range is tested as a negated "inside", so NaN fails it as well, and before the cast, which
  // is undefined for a double that uint64_t cannot hold.
  if (value.kind != Edn::Kind::number || !(value.number >= 0 && value.number <= static_cast<double>(kLargestCount)) ||
      value.number != std::trunc(value.number)) {
    return fail(kBadCount);
  }
  return static_cast<uint64_t>(value.number);
}

Result<MetricsReport> mutation_report(const std::vector<const CollectedReport*>& reports) {
  uint64_t killed = 0;
  uint64_t survived = 0;
  for (const auto* report : reports) {
    const Edn doc = TRY(decode(report->second));
    for (const Edn& form : *TRY(vector(*TRY(field(doc, "forms"))))) {
      killed += TRY(count_of(form, "killed"));
      survived += TRY(count_of(form, "survived"));
      // Checked after each form, so the sum stays within three times the limit and cannot wrap
      // around.
      if (killed + survived > kLargestCount) return fail(kBadCount);
    }
  }
  std::optional<double> value;
  // 45 killed and 15 survived give 4500 / 60 = 75. With no mutants counted the value stays empty
  // instead of becoming 0 / 0.
  if (const uint64_t total = killed + survived; total > 0) {
    // Both counts are exact doubles, but killed × 100 may round up by a
    // unit: the score never passes the 100 it stands for.
    value = std::min(100.0, static_cast<double>(killed) * 100 / static_cast<double>(total));
  }
  return MetricsReport{"mutation", value,
                       std::to_string(killed) + " killed, " + std::to_string(survived) +
                           " survived; uncovered mutants excluded."};
}

}  // namespace

Result<MetricsReport> parse_report(std::string_view tool, const std::vector<CollectedReport>& reports) {
  // Needed before the branches below, where an unknown name would pass for one of the known tools.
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
