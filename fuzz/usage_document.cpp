// The usage document reader on any bytes: it either refuses the document
// with a text that names the place ("at line L column C"), or gives the
// snapshot that a plain reading of the same document by another JSON reader
// calls for: every record with all its keys, absent values as null, the
// amounts, notes and metadata carried over unchanged and the account key
// and label taken from the metadata; and every amount a finite number.
#include <cmath>

#include "fuzz_support.h"
#include "provider_accounts/usage_document.h"

namespace {

using tarvo::fuzz::shown;
using Plain = nlohmann::json;
namespace pa = tarvo::provider_accounts;

constexpr const char* kAmounts[] = {"used", "limit", "remaining", "usedFraction", "remainingFraction"};

// The member `key`, null when absent.
Plain member(const Plain& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? Plain(nullptr) : *found;
}

Plain first_string(const Plain& metadata, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const Plain value = member(metadata, key);
    if (value.is_string()) return value;
  }
  return nullptr;
}

Plain expected_limit(const Plain& limit) {
  Plain window = member(limit, "window");
  if (!window.is_null()) {
    window = {{"id", member(window, "id")},
              {"label", member(window, "label")},
              {"durationMs", member(window, "durationMs")},
              {"resetsAt", member(window, "resetsAt")}};
  }
  Plain amount = limit["amount"];
  for (const char* key : kAmounts) amount[key] = member(amount, key);
  amount["unit"] = member(amount, "unit");
  return {{"id", limit["id"]},
          {"label", limit["label"]},
          {"window", window},
          {"amount", amount},
          {"status", member(limit, "status")}};
}

Plain expected_snapshot(const Plain& document) {
  Plain reports = Plain::array();
  for (const Plain& report : member(document, "reports").is_array() ? document["reports"] : Plain::array()) {
    const Plain metadata = report.contains("metadata") ? report["metadata"] : Plain::object();
    Plain limits = Plain::array();
    if (report.contains("limits")) {
      for (const Plain& limit : report["limits"]) limits.push_back(expected_limit(limit));
    }
    reports.push_back({{"provider", report["provider"]},
                       {"accountKey", first_string(metadata, {"accountId", "orgId", "email"})},
                       {"accountLabel", first_string(metadata, {"email", "accountId", "orgName"})},
                       {"metadata", metadata},
                       {"fetchedAt", member(report, "fetchedAt")},
                       {"limits", limits},
                       {"notes", report.contains("notes") ? report["notes"] : Plain::array()}});
  }
  Plain accounts = Plain::array();
  if (document.contains("accountsWithoutUsage")) {
    for (const Plain& account : document["accountsWithoutUsage"]) {
      accounts.push_back({{"provider", account["provider"]}, {"type", member(account, "type")}});
    }
  }
  const Plain generated = member(document, "generatedAt");
  return {{"generatedAt", generated.is_null() ? Plain(1) : generated},
          {"fetchedLocallyAt", 2},
          {"stale", false},
          {"error", nullptr},
          {"reports", reports},
          {"accountsWithoutUsage", accounts}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto usage = pa::read_usage_document(text);
  if (!usage) {
    FUZZ_CHECK(usage.error().find(" at line ") != std::string::npos, "refusal without a place: " << shown(usage.error()));
    return 0;
  }
  const tarvo::Json snapshot = pa::kVendorUsageSnapshot.encode(pa::normalize_usage(*usage, 1, 2));
  const Plain document = Plain::parse(text, nullptr, false);
  FUZZ_CHECK(!document.is_discarded(), "accepted, and refused by another reader: " << shown(text));
  const Plain expected = expected_snapshot(document);
  FUZZ_CHECK(Plain(snapshot) == expected, "snapshot " << tarvo::json::dump_compact(snapshot) << " of " << shown(text));
  for (const auto& report : snapshot["reports"]) {
    for (const auto& limit : report["limits"]) {
      for (const char* key : kAmounts) {
        const auto& amount = limit["amount"][key];
        FUZZ_CHECK(amount.is_null() || (amount.is_number() && std::isfinite(amount.get<double>())),
                   key << " is " << tarvo::json::dump_compact(amount) << " from " << shown(text));
      }
    }
  }
  return 0;
}
