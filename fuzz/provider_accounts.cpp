// normalize_accounts on any JSON value: it never fails, every row has its
// four keys with a non-empty trimmed provider, and a value that is not an
// object gives no rows.
#include "fuzz_support.h"
#include "provider_accounts/accounts.h"
#include "support/text.h"

namespace {

using tarvo::fuzz::shown;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = tarvo::json::parse_json(text);
  if (!value) return 0;
  const tarvo::Json rows = tarvo::provider_accounts::normalize_accounts(*value);
  FUZZ_CHECK(rows.is_array(), "rows of " << shown(text));
  if (!value->is_object()) FUZZ_CHECK(rows.empty(), "rows from a non-object " << shown(text));
  for (const auto& row : rows) {
    FUZZ_CHECK(row.size() == 4, "keys of a row from " << shown(text));
    const std::string provider = row["provider"];
    FUZZ_CHECK(!provider.empty() && tarvo::text::trim(provider) == provider, "provider " << shown(provider));
    FUZZ_CHECK(row["label"].is_null() || row["disabled"] == false, "label on a disabled row from " << shown(text));
  }
  return 0;
}
