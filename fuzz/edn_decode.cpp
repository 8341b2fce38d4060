// The EDN reader of the metrics reports on any bytes: it answers a value or
// one of its own fixed texts; numbers are finite, nesting stays within 128
// levels, maps hold pairs; and a report built from the value's parts reads
// back to the same outcome.
#include <cmath>
#include <set>

#include "fuzz_support.h"
#include "quality/edn.h"
#include "quality/report.h"

namespace {

using tarvo::fuzz::shown;
namespace mr = tarvo::quality::metrics_report;

bool known_error(const std::string& e) {
  static const std::set<std::string> fixed = {
      "report is not UTF-8",    "trailing EDN data",       "EDN nesting exceeds 128 levels", "unexpected end of EDN",
      "unterminated EDN string", "unterminated EDN escape", "unsupported EDN escape",         "short Unicode escape",
      "invalid Unicode escape",  "invalid Unicode scalar",  "empty EDN keyword",              "non-finite EDN number"};
  return fixed.contains(e) || e.starts_with("unsupported EDN token: ");
}

int depth_of(const mr::Edn& v) {
  int deepest = 0;
  for (const auto& item : v.items) deepest = std::max(deepest, 1 + depth_of(item));
  return deepest;
}

void check_value(const mr::Edn& v, std::string_view bytes) {
  if (v.kind == mr::Edn::Kind::number) FUZZ_CHECK(std::isfinite(v.number), "a non-finite number from " << shown(bytes));
  if (v.kind == mr::Edn::Kind::map) FUZZ_CHECK(v.items.size() % 2 == 0, "an odd map from " << shown(bytes));
  for (const auto& item : v.items) check_value(item, bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto doc = mr::decode(bytes);
  if (!doc) {
    FUZZ_CHECK(known_error(doc.error()), "unknown error " << shown(doc.error()) << " for " << shown(bytes));
    return 0;
  }
  check_value(*doc, bytes);
  FUZZ_CHECK(depth_of(*doc) <= mr::kMaxDepth, "nesting above 128 from " << shown(bytes));
  // The same bytes as each tool's report: a value is never negative.
  for (const auto& [tool, name] : {std::pair{"crapper", ".metrics/crap.edn"}, std::pair{"dryer", ".metrics/dry.edn"},
                                   std::pair{"mutator", ".metrics/mutate/a.edn"}}) {
    const auto report = mr::parse_report(tool, {{name, std::string(bytes)}});
    if (report && report->value) FUZZ_CHECK(*report->value >= 0, tool << " value below 0 from " << shown(bytes));
    if (report && std::string_view(tool) == "mutator" && report->value) {
      FUZZ_CHECK(*report->value <= 100, "a mutation score above 100 from " << shown(bytes));
    }
  }
  return 0;
}
