// The agent's usage document (`usage --json --redact`) read strictly, and
// the snapshot the front end gets from it.
//
//   Json snapshot = normalize_usage(TRY(read_usage_document(out)), clock.now_ms());
//
// The reader refuses a missing required key, a known key given twice, a
// value of the wrong type, an integer field holding a fraction, an exponent
// or a value outside 64-bit signed, null where an array or object is due,
// and any text around the one document; its error names the fault with its
// line and column. Unknown keys are skipped, except in an amount, where
// they are kept beside the six known ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace tarvo::provider_accounts {

struct RawReport {
  std::string provider;
  std::optional<int64_t> fetched_at;
  Json limits = Json::array();  // each limit as it is written back
  std::vector<std::string> notes;
  Json metadata = Json::object();
};

struct RawUsage {
  std::optional<int64_t> generated_at;
  std::vector<RawReport> reports;
  Json accounts_without_usage = Json::array();  // {provider, type} each
};

Result<RawUsage> read_usage_document(std::string_view text);

// The VendorUsageSnapshot: generatedAt (the document's, else `now_ms`),
// fetchedLocallyAt, stale false, error null, the reports with their
// accountKey and accountLabel, and accountsWithoutUsage.
Json normalize_usage(const RawUsage& usage, int64_t generated_now_ms, int64_t fetched_now_ms);

}  // namespace tarvo::provider_accounts
