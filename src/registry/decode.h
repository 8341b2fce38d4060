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
// a positional array (one element per declared field; a record may let the
// array stop early, leaving the fields after it absent).
//
// This header holds the untyped core: the kinds, what a declaration says of
// each key (FieldInfo) and the two walks over a value. Modules declare their
// records with registry/record.h, which binds each key to a struct member
// and calls these walks.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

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
  json_list,    // an array of any values
  text_map,     // an object whose values are texts
  record,       // a declared record
  record_list,  // an array of a declared record
  custom,       // read by the module's own reader
  none,         // an answer of nothing: always null
  one_of,       // an answer whose shape a request key's value picks
};

// How a missing or null field is treated:
//  required: missing -> "missing field" (a parameter: "missing required key"),
//            null -> type error
//  optional: missing or null -> absent
//  defaulted: missing -> absent (the member keeps its default), null -> type error
enum class Presence : uint8_t { required, optional, defaulted };

// How an answer writes a member that holds no value (a std::optional that is
// empty): never (the member is not optional), as null, or by leaving the key
// out; a std::optional<std::optional<T>> may do either (left out, or null).
enum class Absent : uint8_t { never, null, omitted, omitted_or_null };

struct FieldInfo;
struct AnswerCase;

// What a declared record says of itself: its name in the decoder's texts,
// its fields in declared order and how short its array form may be.
struct RecordInfo {
  std::string_view name;
  std::span<const FieldInfo> fields;
  size_t shortest = 0;  // the fewest array elements accepted
};

// What a declaration says of one key.
struct FieldInfo {
  std::string_view key;
  FieldKind kind = FieldKind::text;
  Presence presence = Presence::required;
  RecordInfo record{};  // record and record_list kinds: the nested record
  Absent absent = Absent::never;
  std::string_view by{};               // one_of: the request key that picks the case
  std::span<const AnswerCase> cases{};  // one_of: each value of that key and its answer
  std::string_view open{};              // json and json[] kinds: why the value is not declared
};

// One case of a one_of answer: the request key's value and what it answers.
struct AnswerCase {
  std::string_view when;
  FieldInfo answer;
};

// The kind's name in descriptions ("string", "u64", "string[]", ...).
std::string_view kind_name(FieldKind kind);

// `value` checked against `kind` (and normalised: a non-negative signed
// integer becomes unsigned for the unsigned kinds), or the decoder's detail.
// Only the built-in kinds are checked; record and custom kinds pass as they are.
Result<Json> check_kind(const Json& value, FieldKind kind);

// Stores one present value into the declared field at `index`; fails with
// the reader's detail.
using AssignField = std::function<Status(size_t index, const Json& value)>;

// Walks a record's object or array form, calling `assign` for every value
// that is present (a null optional is absent); fails with the detail texts
// above.
Status decode_fields(const Json& value, const RecordInfo& record, const AssignField& assign);

// Walks a command's JSON argument object, calling `assign` for every present
// parameter; fails with "invalid args `key` for command `name`: detail".
Status decode_params(std::span<const FieldInfo> params, const Json& body, bool raw_bytes, std::string_view command,
                     const AssignField& assign);

}  // namespace tarvo
