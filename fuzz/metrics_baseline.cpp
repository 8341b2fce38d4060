// The baseline file reader on any bytes: it answers a list or a text that
// begins "Baseline inválida; arquivo preservado: "; its values are finite;
// a list read back from its own written form is the same list, values bit
// for bit, and that form is written again byte for byte.
#include <bit>
#include <cmath>

#include "fuzz_support.h"
#include "quality/baseline.h"

namespace {

using tarvo::fuzz::shown;
namespace q = tarvo::quality;

bool same(const std::vector<q::MetricsBaseline>& a, const std::vector<q::MetricsBaseline>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].python_hash != b[i].python_hash || a[i].reports.size() != b[i].reports.size()) return false;
    for (size_t j = 0; j < a[i].reports.size(); ++j) {
      const auto& x = a[i].reports[j];
      const auto& y = b[i].reports[j];
      if (x.kind != y.kind || x.details != y.details || x.value.has_value() != y.value.has_value()) return false;
      // Bit for bit: -0.0 is not 0.0 to the file.
      if (x.value && std::bit_cast<uint64_t>(*x.value) != std::bit_cast<uint64_t>(*y.value)) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto list = q::parse_baselines(bytes);
  if (!list) {
    FUZZ_CHECK(list.error().starts_with("Baseline inválida; arquivo preservado: "), "error " << shown(list.error()));
    return 0;
  }
  for (const auto& entry : *list) {
    for (const auto& report : entry.reports) {
      FUZZ_CHECK(!report.value || std::isfinite(*report.value), "a non-finite value read from " << shown(bytes));
    }
  }
  const std::string text = q::baselines_text(*list);
  FUZZ_CHECK(!text.ends_with("\n"), "a final line feed for " << shown(bytes));
  const auto again = q::parse_baselines(text);
  FUZZ_CHECK(again && same(*list, *again), "no round trip of " << shown(bytes) << " as " << shown(text));
  FUZZ_CHECK(q::baselines_text(*again) == text, "written twice differently: " << shown(text));
  return 0;
}
