/*
 * Turns the agent's text into a snapshot in two stages: read_usage_document builds a RawUsage, and
 * normalize_usage copies that into a VendorUsageSnapshot with the times its caller supplies.
 * Parsing comes first, with refuse_duplicate telling the parser by path which repeated keys are an
 * error. The read functions then walk the parsed tree from the top down and extend the path as
 * they go, so that Checker can place a fault in the original text. The first fault ends the read
 * through TRY, so a partly filled RawUsage is not returned.
 */
#include "provider_accounts/usage_document.h"

#include <array>
#include <limits>
#include <span>

#include "support/json_path.h"

namespace tarvo::provider_accounts {

namespace {

using Path = json::JsonPath;

// The order matters: read_amount reads the first five as numbers and handles "unit" separately as
// text. A new numeric key belongs before "unit", with both the array size and the count in
// read_amount raised.
constexpr std::array<std::string_view, 6> kAmountKeys = {"used",         "limit",        "remaining",
                                                         "usedFraction", "remainingFraction", "unit"};

// The empty check is needed because find_first_not_of also gives npos for an empty string.
bool is_index(const std::string& step) { return !step.empty() && step.find_first_not_of("0123456789") == std::string::npos; }

// The keys the record at `path` knows, by the path's shape.
std::vector<std::string_view> known_keys(const Path& path) {
  // Compares the path step by step, with "#" standing for any array index: reports/0/limits/2
  // matches {"reports", "#", "limits", "#"}, while reports/0/limits has one step too few.
  auto shape = [&](std::initializer_list<std::string_view> names) {
    if (path.size() != names.size()) return false;
    size_t i = 0;
    for (std::string_view name : names) {
      if (name == "#" ? !is_index(path[i]) : path[i] != name) return false;
      ++i;
    }
    return true;
  };
  if (path.empty()) return {"generatedAt", "reports", "accountsWithoutUsage"};
  if (shape({"reports", "#"})) return {"provider", "fetchedAt", "limits", "notes", "metadata"};
  if (shape({"reports", "#", "limits", "#"})) return {"id", "label", "window", "amount", "status"};
  if (shape({"reports", "#", "limits", "#", "window"})) return {"id", "label", "durationMs", "resetsAt"};
  if (shape({"reports", "#", "limits", "#", "amount"})) return {kAmountKeys.begin(), kAmountKeys.end()};
  if (shape({"accountsWithoutUsage", "#"})) return {"provider", "type"};
  // Objects with no listed shape, such as a report's metadata, have no known keys, so
  // refuse_duplicate answers false for whatever they hold.
  return {};
}

// `path` is that of the object holding `key`. A second "used" in reports/0/limits/0/amount is
// refused; a repeated key inside reports/0/metadata is not.
bool refuse_duplicate(const Path& path, std::string_view key) {
  for (std::string_view known : known_keys(path)) {
    if (known == key) return true;
  }
  return false;
}

// Takes the path by value, so the caller's own path stays as it was and can be extended again for
// the next field.
Path child(Path path, std::string step) {
  path.push_back(std::move(step));
  return path;
}

// Checks values against the record types, naming a fault where it is.
class Checker {
 public:
  // Keeps only a view: the text must outlive the checker, which looks up positions in it when a
  // fault is built.
  explicit Checker(std::string_view text) : text_(text) {}

  // The position is worked out only on failure, from the path, so `at` has to match the value's
  // real place in the document.
  std::unexpected<std::string> fault(const Path& at, const std::string& what) const {
    return fail(what + json::position_after(text_, at));
  }
  std::unexpected<std::string> wrong(const Path& at, const Json& value, std::string_view expected) const {
    return fault(at, "invalid type: " + json::describe_unexpected(value) + ", expected " + std::string(expected));
  }

  // Tests presence only. A null passes here and is then refused by the type check the caller
  // applies. The pointer leads into `object`, and a missing key is reported at the object's own
  // position, having none itself.
  Result<const Json*> required(const Json& object, const Path& at, const char* key) const {
    const auto found = object.find(key);
    if (found == object.end()) return fault(at, std::string("missing field `") + key + "`");
    return &*found;
  }
  // Absent or null: none.
  static const Json* optional(const Json& object, const char* key) {
    // Callers get one nullptr for both cases, so an explicit null here is not a fault, unlike in
    // list().
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
  }

  Status object(const Json& value, const Path& at, std::string_view name) const {
    if (!value.is_object()) return wrong(at, value, name);
    return {};
  }
  Result<std::string> text(const Json& value, const Path& at) const {
    if (!value.is_string()) return wrong(at, value, "a string");
    return value.get<std::string>();
  }
  Result<int64_t> integer(const Json& value, const Path& at) const {
    // Checked before the conversion, which would not keep the value: 9223372036854775808 is one
    // above the int64_t maximum and is held as unsigned.
    if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) {
      return fault(at, "invalid value: " + json::describe_unexpected(value) + ", expected i64");
    }
    // A number written as 1.0 or 1e3 is parsed as floating point and so fails here, even though
    // its value is whole.
    if (!value.is_number_integer()) return wrong(at, value, "i64");
    return value.get<int64_t>();
  }
  // Whole numbers are accepted as well and widened to double, so 5 is read as 5.0.
  Result<double> number(const Json& value, const Path& at) const {
    if (!value.is_number()) return wrong(at, value, "f64");
    return value.get<double>();
  }
  // An array that defaults to empty when absent; null is refused.
  Result<const Json*> list(const Json& object, const Path& at, const char* key) const {
    const auto found = object.find(key);
    // Absence is a successful nullptr, so callers test the pointer before looping.
    if (found == object.end()) return nullptr;
    if (!found->is_array()) return wrong(child(at, key), *found, "a sequence");
    return &*found;
  }

 private:
  std::string_view text_;
};

Result<std::optional<int64_t>> optional_integer(const Checker& check, const Json& object, const Path& at,
                                                const char* key) {
  const Json* value = Checker::optional(object, key);
  if (!value) return std::nullopt;
  return TRY(check.integer(*value, child(at, key)));
}

// Gives a JSON null instead of leaving the value out, so the keys that callers fill from it are
// present in their output whether or not the agent sent them.
Result<Json> optional_text(const Checker& check, const Json& object, const Path& at, const char* key) {
  const Json* value = Checker::optional(object, key);
  if (!value) return Json(nullptr);
  return Json(TRY(check.text(*value, child(at, key))));
}

Result<Json> read_amount(const Checker& check, const Json& value, const Path& at) {
  TRYV(check.object(value, at, "struct UsageAmount"));
  Json out = Json::object();
  // The five numeric keys are written even when absent or null, in which case they hold null.
  for (std::string_view key : std::span(kAmountKeys).first<5>()) {
    const std::string name(key);
    const Json* amount = Checker::optional(value, name.c_str());
    out[name] = amount ? Json(TRY(check.number(*amount, child(at, name)))) : Json(nullptr);
  }
  out["unit"] = TRY(optional_text(check, value, at, "unit"));
  // Has to run after the known keys are set: the contains test then passes over them, so an
  // unchecked value cannot replace a checked one. With {"used": 3, "extra": true}, "used" stays
  // 3.0 and "extra" is copied as it came.
  for (const auto& [key, item] : value.items()) {
    if (!out.contains(key)) out[key] = item;
  }
  return out;
}

// Builds a new object from four keys, each optional, so anything else in the window is dropped.
Result<Json> read_window(const Checker& check, const Json& value, const Path& at) {
  TRYV(check.object(value, at, "struct UsageWindow"));
  Json out = Json::object();
  out["id"] = TRY(optional_text(check, value, at, "id"));
  out["label"] = TRY(optional_text(check, value, at, "label"));
  out["durationMs"] = json::or_null(TRY(optional_integer(check, value, at, "durationMs")));
  out["resetsAt"] = json::or_null(TRY(optional_integer(check, value, at, "resetsAt")));
  return out;
}

Result<Json> read_limit(const Checker& check, const Json& value, const Path& at) {
  TRYV(check.object(value, at, "struct VendorLimit"));
  Json out = Json::object();
  // The inner TRY finds the field and the outer one checks its type, so a missing id and a
  // non-string id give different errors.
  out["id"] = TRY(check.text(*TRY(check.required(value, at, "id")), child(at, "id")));
  out["label"] = TRY(check.text(*TRY(check.required(value, at, "label")), child(at, "label")));
  const Json* window = Checker::optional(value, "window");
  // A window may be absent or null and is then written as null, while the amount below must be an
  // object, though one with no keys passes.
  out["window"] = window ? TRY(read_window(check, *window, child(at, "window"))) : Json(nullptr);
  out["amount"] = TRY(read_amount(check, *TRY(check.required(value, at, "amount")), child(at, "amount")));
  out["status"] = TRY(optional_text(check, value, at, "status"));
  return out;
}

Result<RawReport> read_report(const Checker& check, const Json& value, const Path& at) {
  TRYV(check.object(value, at, "struct RawVendorReport"));
  RawReport report;
  report.provider = TRY(check.text(*TRY(check.required(value, at, "provider")), child(at, "provider")));
  report.fetched_at = TRY(optional_integer(check, value, at, "fetchedAt"));
  if (const Json* limits = TRY(check.list(value, at, "limits"))) {
    for (size_t i = 0; i < limits->size(); ++i) {
      // The index becomes a path step, so a fault in the third limit of the first report is placed
      // under reports/0/limits/2.
      report.limits.push_back(TRY(read_limit(check, (*limits)[i], child(child(at, "limits"), std::to_string(i)))));
    }
  }
  if (const Json* notes = TRY(check.list(value, at, "notes"))) {
    for (size_t i = 0; i < notes->size(); ++i) {
      report.notes.push_back(TRY(check.text((*notes)[i], child(child(at, "notes"), std::to_string(i)))));
    }
  }
  // Uses find instead of Checker::optional so that null is refused. An absent key leaves the empty
  // object from RawReport, which means normalize_usage can look up keys in metadata without
  // testing its type.
  if (const auto found = value.find("metadata"); found != value.end()) {
    TRYV(check.object(*found, child(at, "metadata"), "a map"));
    report.metadata = *found;
  }
  return report;
}

Result<AccountWithoutUsage> read_account(const Checker& check, const Json& value, const Path& at) {
  TRYV(check.object(value, at, "struct AccountWithoutUsage"));
  AccountWithoutUsage out;
  out.provider = TRY(check.text(*TRY(check.required(value, at, "provider")), child(at, "provider")));
  const Json type = TRY(optional_text(check, value, at, "type"));
  if (type.is_string()) out.type = type.get<std::string>();
  return out;
}

// The value of the first of `keys` that holds a JSON string; an empty
// string counts.
std::optional<std::string> first_string(const Json& metadata, std::initializer_list<const char*> keys) {
  // A key holding another type is passed over like a missing one: a numeric "accountId" lets the
  // search go on to the next key.
  for (const char* key : keys) {
    const auto found = metadata.find(key);
    if (found != metadata.end() && found->is_string()) return found->get<std::string>();
  }
  return std::nullopt;
}

}  // namespace

Result<RawUsage> read_usage_document(std::string_view text) {
  // Duplicates must be caught during parsing, because the finished object no longer shows that a
  // key came twice.
  const Json document = TRY(json::parse_json_by_path(text, refuse_duplicate));
  const Checker check(text);
  // The empty path stands for the document itself and is used to place faults in the top-level
  // object.
  const Path top;
  TRYV(check.object(document, top, "struct RawUsage"));
  RawUsage usage;
  usage.generated_at = TRY(optional_integer(check, document, top, "generatedAt"));
  if (const Json* reports = TRY(check.list(document, top, "reports"))) {
    for (size_t i = 0; i < reports->size(); ++i) {
      usage.reports.push_back(TRY(read_report(check, (*reports)[i], {"reports", std::to_string(i)})));
    }
  }
  if (const Json* accounts = TRY(check.list(document, top, "accountsWithoutUsage"))) {
    for (size_t i = 0; i < accounts->size(); ++i) {
      usage.accounts_without_usage.push_back(
          TRY(read_account(check, (*accounts)[i], {"accountsWithoutUsage", std::to_string(i)})));
    }
  }
  return usage;
}

VendorUsageSnapshot normalize_usage(const RawUsage& usage, int64_t generated_now_ms, int64_t fetched_now_ms) {
  // The caller's time replaces generated_at only when the document gave none; a 0 in the document
  // is kept.
  VendorUsageSnapshot snapshot{.generated_at = usage.generated_at.value_or(generated_now_ms),
                               .fetched_locally_at = fetched_now_ms,
                               .stale = false,
                               .error = std::nullopt,
                               .reports = {},
                               .accounts_without_usage = usage.accounts_without_usage};
  for (const RawReport& report : usage.reports) {
    // The key prefers accountId and the label prefers email. Metadata with both gives each its own
    // value; metadata with only an email uses it for both; with none of the listed keys both stay
    // empty.
    snapshot.reports.push_back({.provider = report.provider,
                                .account_key = first_string(report.metadata, {"accountId", "orgId", "email"}),
                                .account_label = first_string(report.metadata, {"email", "accountId", "orgName"}),
                                .metadata = report.metadata,
                                .fetched_at = report.fetched_at,
                                .limits = report.limits,
                                .notes = report.notes});
  }
  return snapshot;
}

}  // namespace tarvo::provider_accounts
