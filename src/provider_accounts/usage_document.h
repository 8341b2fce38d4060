// The agent's usage document (`usage --json --redact`) read strictly, and
// the snapshot the front end gets from it.
//
//   VendorUsageSnapshot snapshot = normalize_usage(TRY(read_usage_document(out)), now, now);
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

#include "registry/record.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::provider_accounts {

struct AccountWithoutUsage {
  std::string provider;
  std::optional<std::string> type;
};
inline constexpr auto kAccountWithoutUsage =
    record<AccountWithoutUsage>("AccountWithoutUsage", field("provider", &AccountWithoutUsage::provider),
                                field("type", &AccountWithoutUsage::type));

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
  std::vector<AccountWithoutUsage> accounts_without_usage;
};

// A report's metadata and limits stay Json: the metadata is the agent's own
// free-form object and each limit's amount keeps the unknown keys it came
// with.
struct VendorReport {
  std::string provider;
  std::optional<std::string> account_key;
  std::optional<std::string> account_label;
  Json metadata;
  std::optional<int64_t> fetched_at;
  Json limits;
  std::vector<std::string> notes;
};
inline constexpr auto kVendorReport = record<VendorReport>(
    "VendorReport", field("provider", &VendorReport::provider), field("accountKey", &VendorReport::account_key),
    field("accountLabel", &VendorReport::account_label), open_field("metadata", &VendorReport::metadata, "the agent's own free-form object"),
    field("fetchedAt", &VendorReport::fetched_at), open_field("limits", &VendorReport::limits, "each limit keeps the unknown keys it came with"),
    field("notes", &VendorReport::notes));

struct VendorUsageSnapshot {
  int64_t generated_at = 0;
  int64_t fetched_locally_at = 0;
  bool stale = false;
  std::optional<std::string> error;
  std::vector<VendorReport> reports;
  std::vector<AccountWithoutUsage> accounts_without_usage;
};
inline constexpr auto kVendorUsageSnapshot = record<VendorUsageSnapshot>(
    "VendorUsageSnapshot", field("generatedAt", &VendorUsageSnapshot::generated_at),
    field("fetchedLocallyAt", &VendorUsageSnapshot::fetched_locally_at), field("stale", &VendorUsageSnapshot::stale),
    field("error", &VendorUsageSnapshot::error), field("reports", &VendorUsageSnapshot::reports, kVendorReport),
    field("accountsWithoutUsage", &VendorUsageSnapshot::accounts_without_usage, kAccountWithoutUsage));

Result<RawUsage> read_usage_document(std::string_view text);

// The VendorUsageSnapshot: generatedAt (the document's, else `now_ms`),
// fetchedLocallyAt, stale false, error null, the reports with their
// accountKey and accountLabel, and accountsWithoutUsage.
VendorUsageSnapshot normalize_usage(const RawUsage& usage, int64_t generated_now_ms, int64_t fetched_now_ms);

}  // namespace tarvo::provider_accounts
