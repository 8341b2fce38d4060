// Argument and record decoding with the reference reader's wording.
//
// Command parameters and record fields share one kind check, so the detail
// texts are the same everywhere:
//   "invalid type: string \"x\", expected a boolean"
//   "invalid value: integer `-1`, expected u64"
//   "missing field `id`"
//   "invalid length 1, expected struct Foo with 2 elements"
//
// Records are read from an object (unknown keys ignored, known keys checked
// in the order they appear, then missing fields in declared order) or from
// a positional array (exactly one element per declared field).
//
//   static constexpr FieldSpec kFields[] = {
//       {"id", FieldKind::text}, {"action", FieldKind::text}};
//   auto f = TRY(decode_record(value, "MacosPermissionAction", kFields));
//   Request r{f.text("id"), f.text("action")};
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace tarvo {

enum class FieldKind : uint8_t {
  text,
  boolean,
  u8,
  u16,
  u32,
  u64,
  i32,
  i64,
  f64,
  text_list,
  json_value,
  nested,
};

// How a missing or null field is treated:
//  required: missing -> "missing field", null -> type error
//  optional: missing or null -> absent (an Option)
//  defaulted: missing -> absent, null -> type error (a defaulted field)
enum class Presence : uint8_t { required, optional, defaulted };

using NestedCheck = Result<Json> (*)(const Json& value);  // normalises or gives a detail

struct FieldSpec {
  std::string_view name;
  FieldKind kind = FieldKind::text;
  Presence presence = Presence::required;
  NestedCheck nested = nullptr;  // for FieldKind::nested
};

// The detail for a value that is not of `kind` (empty when it fits).
// `nested` validates FieldKind::nested values.
Result<Json> check_kind(const Json& value, FieldKind kind, NestedCheck nested = nullptr);

class Fields {
 public:
  std::string text(std::string_view name) const;
  std::optional<std::string> opt_text(std::string_view name) const;
  bool boolean(std::string_view name) const;
  std::optional<bool> opt_boolean(std::string_view name) const;
  uint64_t u64(std::string_view name) const;
  std::optional<uint64_t> opt_u64(std::string_view name) const;
  std::optional<uint32_t> opt_u32(std::string_view name) const;
  int64_t i64(std::string_view name) const;
  std::optional<int64_t> opt_i64(std::string_view name) const;
  double f64(std::string_view name) const;
  std::optional<double> opt_f64(std::string_view name) const;
  std::vector<std::string> text_list(std::string_view name) const;
  std::optional<std::vector<std::string>> opt_text_list(std::string_view name) const;
  // The (normalised) JSON of a field; null when absent.
  const Json& json(std::string_view name) const;
  bool has(std::string_view name) const;

  void set(std::string_view name, Json value) { values_.emplace_back(std::string(name), std::move(value)); }

 private:
  const Json* find(std::string_view name) const;
  std::vector<std::pair<std::string, Json>> values_;
};

Result<Fields> decode_record(const Json& value, std::string_view struct_name, std::span<const FieldSpec> fields);

}  // namespace tarvo
