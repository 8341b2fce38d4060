// The EDN reader of the metrics reports on any bytes: it answers a value or
// one of its own fixed texts; numbers are finite, nesting stays within 128
// levels, maps hold pairs; a value read, written back as EDN by a plain
// writer here (items spaced, strings escaped, numbers to 17 digits), reads
// back to the same value, numbers bit for bit; and a tool's report of the
// same bytes has a finite value in its range, which the baseline file
// stores and reads back unchanged.
#include <bit>
#include <cmath>
#include <cstdio>
#include <set>

#include "fuzz_support.h"
#include "quality/baseline.h"
#include "quality/edn.h"
#include "quality/report.h"

namespace {

using tarvo::fuzz::shown;
namespace mr = tarvo::quality::metrics_report;
namespace q = tarvo::quality;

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

void write_edn(const mr::Edn& v, std::string& out) {
  switch (v.kind) {
    case mr::Edn::Kind::nil: out += "nil"; return;
    case mr::Edn::Kind::boolean: out += "true"; return;
    case mr::Edn::Kind::keyword: out += ":" + v.text; return;
    case mr::Edn::Kind::number: {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.17g", v.number);
      out += buf;
      return;
    }
    case mr::Edn::Kind::string:
      out += '"';
      for (char c : v.text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
      out += '"';
      return;
    case mr::Edn::Kind::vector:
    case mr::Edn::Kind::map:
      out += v.kind == mr::Edn::Kind::map ? "{" : "[";
      for (const auto& item : v.items) {
        write_edn(item, out);
        out += ' ';
      }
      out += v.kind == mr::Edn::Kind::map ? "}" : "]";
      return;
  }
}

bool same(const mr::Edn& a, const mr::Edn& b) {
  if (a.kind != b.kind || a.text != b.text || a.items.size() != b.items.size()) return false;
  if (std::bit_cast<uint64_t>(a.number) != std::bit_cast<uint64_t>(b.number)) return false;
  for (size_t i = 0; i < a.items.size(); ++i) {
    if (!same(a.items[i], b.items[i])) return false;
  }
  return true;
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
  std::string written;
  write_edn(*doc, written);
  const auto again = mr::decode(written);
  FUZZ_CHECK(again && same(*again, *doc),
             shown(bytes) << " written as " << shown(written) << " reads " << (again ? "otherwise" : again.error()));
  // The same bytes as each tool's report: a value is a finite number, not
  // negative (a mutation score at most 100), and the baseline file keeps it
  // as it is.
  for (const auto& [tool, name] : {std::pair{"crapper", ".metrics/crap.edn"}, std::pair{"dryer", ".metrics/dry.edn"},
                                   std::pair{"mutator", ".metrics/mutate/a.edn"}}) {
    const auto report = mr::parse_report(tool, {{name, std::string(bytes)}});
    if (!report || !report->value) continue;
    const double value = *report->value;
    FUZZ_CHECK(std::isfinite(value) && value >= 0, tool << " value " << value << " from " << shown(bytes));
    if (std::string_view(tool) == "mutator") {
      FUZZ_CHECK(value <= 100, "a mutation score above 100 from " << shown(bytes));
    }
    const std::string text = q::baselines_text({{"hash", {*report}}});
    const auto stored = q::parse_baselines(text);
    FUZZ_CHECK(stored && stored->size() == 1 && (*stored)[0].reports.size() == 1, "baseline " << shown(text));
    const auto& back = (*stored)[0].reports[0];
    FUZZ_CHECK(back.value && std::bit_cast<uint64_t>(*back.value) == std::bit_cast<uint64_t>(value),
               tool << " value " << value << " stored as " << shown(text));
    FUZZ_CHECK(back.kind == report->kind && back.details == report->details, "report stored as " << shown(text));
  }
  return 0;
}
