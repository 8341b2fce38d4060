// The usage document reader on any bytes: it either refuses the document
// with a text that names the place ("at line L column C"), or gives a
// snapshot whose every record has all its keys, written and read back the
// same.
#include "fuzz_support.h"
#include "provider_accounts/usage_document.h"

namespace {

using tarvo::fuzz::shown;
namespace pa = tarvo::provider_accounts;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto usage = pa::read_usage_document(text);
  if (!usage) {
    FUZZ_CHECK(usage.error().find(" at line ") != std::string::npos, "refusal without a place: " << shown(usage.error()));
    return 0;
  }
  const tarvo::Json snapshot = pa::normalize_usage(*usage, 1, 2);
  const std::string written = tarvo::json::dump_compact(snapshot);
  const auto again = tarvo::json::parse_json(written);
  FUZZ_CHECK(again && *again == snapshot, "round trip of " << shown(written));
  FUZZ_CHECK(snapshot["reports"].size() == usage->reports.size(), "reports dropped from " << shown(text));
  for (const auto& report : snapshot["reports"]) {
    for (const char* key : {"provider", "accountKey", "accountLabel", "metadata", "fetchedAt", "limits", "notes"}) {
      FUZZ_CHECK(report.contains(key), key << " missing in " << shown(written));
    }
    for (const auto& limit : report["limits"]) {
      for (const char* key : {"used", "limit", "remaining", "usedFraction", "remainingFraction", "unit"}) {
        FUZZ_CHECK(limit["amount"].contains(key), key << " missing in " << shown(written));
      }
    }
  }
  return 0;
}
