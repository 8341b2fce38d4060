// normalize_accounts on any JSON value: it never fails; it gives one row
// per entry with a usable provider, in the order of its three lists, each
// row with its four keys and the entry's provider trimmed; and the rows,
// put back into a document of the same lists, normalise to themselves.
#include "fuzz_support.h"
#include "provider_accounts/accounts.h"

namespace {

using tarvo::Json;
using tarvo::fuzz::shown;

constexpr const char* kLists[] = {"reports", "accountsWithoutUsage", "disabledCredentials"};

// A provider text with something in it once trimmed.
std::optional<std::string> provider_of(const Json& entry, bool bare_text) {
  const Json* value = nullptr;
  if (bare_text && entry.is_string()) {
    value = &entry;
  } else if (entry.is_object()) {
    const auto found = entry.find("provider");
    if (found != entry.end()) value = &*found;
  }
  if (value == nullptr || !value->is_string()) return std::nullopt;
  std::string trimmed = tarvo::fuzz::icu_trim(value->get<std::string>());
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

struct Expected {
  std::string provider;
  size_t list;
};

std::vector<Expected> expected_rows(const Json& document) {
  std::vector<Expected> out;
  if (!document.is_object()) return out;
  for (size_t list = 0; list < 3; ++list) {
    const auto found = document.find(kLists[list]);
    if (found == document.end() || !found->is_array()) continue;
    for (const Json& entry : *found) {
      if (auto provider = provider_of(entry, list == 2)) out.push_back({std::move(*provider), list});
    }
  }
  return out;
}

// The rows as entries of the lists they came from.
Json rows_of(const Json& document) {
  Json rows = Json::array();
  for (const auto& row : tarvo::provider_accounts::normalize_accounts(document)) {
    rows.push_back(tarvo::provider_accounts::kProviderAccount.encode(row));
  }
  return rows;
}

Json document_of(const Json& rows, const std::vector<Expected>& lists) {
  Json document = Json::object();
  for (const char* list : kLists) document[list] = Json::array();
  for (size_t k = 0; k < rows.size(); ++k) {
    const Json& row = rows[k];
    Json entry = {{"provider", row["provider"]}, {"type", row["credentialType"]}};
    if (lists[k].list == 0 && !row["label"].is_null()) entry["metadata"] = {{"email", row["label"]}};
    document[kLists[lists[k].list]].push_back(std::move(entry));
  }
  return document;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = tarvo::json::parse_json(text);
  if (!value) return 0;
  const Json rows = rows_of(*value);
  FUZZ_CHECK(rows.is_array(), "rows of " << shown(text));
  const auto expected = expected_rows(*value);
  FUZZ_CHECK(rows.size() == expected.size(), rows.size() << " rows for " << expected.size() << " entries of " << shown(text));
  for (size_t k = 0; k < rows.size(); ++k) {
    const Json& row = rows[k];
    FUZZ_CHECK(row.size() == 4, "keys of a row from " << shown(text));
    FUZZ_CHECK(row["provider"] == expected[k].provider, "provider of row " << k << " from " << shown(text));
    FUZZ_CHECK(row["disabled"] == (expected[k].list == 2), "disabled of row " << k << " from " << shown(text));
    FUZZ_CHECK(row["label"].is_null() || expected[k].list == 0, "a label outside the reports from " << shown(text));
    FUZZ_CHECK(row["credentialType"].is_string() || expected[k].list != 0, "a report without a type from " << shown(text));
  }
  const Json again = rows_of(document_of(rows, expected));
  FUZZ_CHECK(again == rows, "normalised twice: " << tarvo::json::dump_compact(again) << " from " << shown(text));
  return 0;
}
