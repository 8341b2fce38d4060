/*
 * Checks untyped JSON against declared kinds and words each refusal. decode_fields and
 * decode_params walk a record or a command's arguments and hand the present values to the caller's
 * assign callback, while check_kind tests a single value without knowing where it came from.
 * Nothing is stored here: the callback owns the target, and since both walks stop at the first
 * failure, a target may already be partly filled when an error comes back.
 */
#include "registry/decode.h"

#include <limits>

namespace tarvo {

namespace {

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + json::describe_unexpected(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& value, std::string_view expected) {
  return "invalid value: " + json::describe_unexpected(value) + ", expected " + std::string(expected);
}

// JSON numbers are held as either unsigned or signed, and is_number_integer is true for both, so
// the unsigned test has to come first to keep large values from being read through int64_t. A
// float such as 1.0 matches neither branch and is an invalid type, not an invalid value.
Result<Json> check_unsigned(const Json& value, uint64_t max, std::string_view expected) {
  if (value.is_number_unsigned()) {
    if (value.get<uint64_t>() > max) return fail(invalid_value(value, expected));
    return value;
  }
  if (value.is_number_integer()) {  // a signed integer: only its negative values are out of range
    // The sign is tested before the cast: -1 cast to uint64_t is 18446744073709551615, which would
    // pass as a u64.
    if (value.get<int64_t>() < 0 || static_cast<uint64_t>(value.get<int64_t>()) > max) {
      return fail(invalid_value(value, expected));
    }
    return Json(value.get<uint64_t>());
  }
  return fail(invalid_type(value, expected));
}

// Unsigned input needs no test against min, and comparing in uint64_t keeps a value above the
// int64_t range from wrapping to a negative one. For i32, 3000000000 exceeds 2147483647 and is
// refused. The cast of max relies on max not being negative, as in both calls from check_kind.
Result<Json> check_signed(const Json& value, int64_t min, int64_t max, std::string_view expected) {
  if (value.is_number_unsigned()) {
    if (value.get<uint64_t>() > static_cast<uint64_t>(max)) return fail(invalid_value(value, expected));
    return Json(static_cast<int64_t>(value.get<uint64_t>()));
  }
  if (value.is_number_integer()) {
    const int64_t v = value.get<int64_t>();
    if (v < min || v > max) return fail(invalid_value(value, expected));
    return value;
  }
  return fail(invalid_type(value, expected));
}

Result<Json> check_texts(const Json& value) {
  if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
  for (const auto& item : value) {
    if (!item.is_string()) return fail(invalid_type(item, "a string"));
  }
  return value;
}

Result<Json> check_text_map(const Json& value) {
  if (!value.is_object()) return fail(invalid_type(value, "a map"));
  for (const auto& item : value.items()) {
    if (!item.value().is_string()) return fail(invalid_type(item.value(), "a string"));
  }
  return value;
}

std::string invalid_args(std::string_view key, std::string_view command, const std::string& detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + detail;
}

std::string invalid_length(size_t given, const RecordInfo& record) {
  const size_t n = record.fields.size();
  return "invalid length " + std::to_string(given) + ", expected struct " + std::string(record.name) + " with " +
         std::to_string(n) + (n == 1 ? " element" : " elements");
}

Status decode_array(const Json& value, const RecordInfo& record, const AssignField& assign) {
  const auto& fields = record.fields;
  size_t n = fields.size();
  // A record may let its array form stop early: the fields after the last
  // element are absent.
  if (value.size() < n && value.size() >= record.shortest) n = value.size();
  // With three fields and shortest 2, two elements set n to 2 and pass; one element leaves n at 3
  // and fails here. Fields past n get no presence check, so shortest alone decides how many may be
  // absent.
  if (value.size() < n) return fail(invalid_length(value.size(), record));
  for (size_t i = 0; i < n; ++i) {
    if (value[i].is_null() && fields[i].presence == Presence::optional) continue;
    TRYV(assign(i, value[i]));
  }
  // An overlong array is refused only after the declared elements were assigned, so a bad element
  // is reported ahead of the length.
  if (value.size() > fields.size()) {
    return fail("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
  }
  return {};
}

}  // namespace

// These names go into the --describe output, so changing one changes the described interface.
std::string_view kind_name(FieldKind kind) {
  switch (kind) {
    case FieldKind::text: return "string";
    case FieldKind::boolean: return "boolean";
    case FieldKind::u8: return "u8";
    case FieldKind::u16: return "u16";
    case FieldKind::u32: return "u32";
    case FieldKind::u64: return "u64";
    case FieldKind::i32: return "i32";
    case FieldKind::i64: return "i64";
    case FieldKind::f64: return "f64";
    case FieldKind::text_list: return "string[]";
    case FieldKind::json_value: return "json";
    case FieldKind::json_list: return "json[]";
    case FieldKind::text_map: return "map<string,string>";
    case FieldKind::record: return "record";
    case FieldKind::record_list: return "record[]";
    case FieldKind::custom: return "custom";
    case FieldKind::none: return "null";
    case FieldKind::one_of: return "one_of";
  }
  return "custom";
}

Result<Json> check_kind(const Json& value, FieldKind kind) {
  switch (kind) {
    case FieldKind::text:
      if (value.is_string()) return value;
      return fail(invalid_type(value, "a string"));
    case FieldKind::boolean:
      if (value.is_boolean()) return value;
      return fail(invalid_type(value, "a boolean"));
    case FieldKind::u8: return check_unsigned(value, std::numeric_limits<uint8_t>::max(), "u8");
    case FieldKind::u16: return check_unsigned(value, std::numeric_limits<uint16_t>::max(), "u16");
    case FieldKind::u32: return check_unsigned(value, std::numeric_limits<uint32_t>::max(), "u32");
    case FieldKind::u64: return check_unsigned(value, std::numeric_limits<uint64_t>::max(), "u64");
    case FieldKind::i32:
      return check_signed(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), "i32");
    case FieldKind::i64:
      return check_signed(value, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), "i64");
    case FieldKind::f64:
      // Integers are accepted and become doubles: 3 turns into 3.0, and integers beyond 2^53 may
      // lose their last digits.
      if (value.is_number()) return Json(value.get<double>());
      return fail(invalid_type(value, "f64"));
    case FieldKind::text_list: return check_texts(value);
    case FieldKind::json_list:
      if (value.is_array()) return value;
      return fail(invalid_type(value, "a sequence"));
    case FieldKind::text_map: return check_text_map(value);
    // Nothing is tested for these kinds, so even null passes.
    case FieldKind::json_value:
    case FieldKind::record:
    case FieldKind::record_list:
    case FieldKind::custom:
    case FieldKind::none:
    case FieldKind::one_of: return value;
  }
  return value;
}

Status decode_fields(const Json& value, const RecordInfo& record, const AssignField& assign) {
  if (value.is_array()) return decode_array(value, record, assign);
  if (!value.is_object()) return fail(invalid_type(value, "struct " + std::string(record.name)));
  const auto& fields = record.fields;
  for (auto it = value.begin(); it != value.end(); ++it) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key != it.key()) continue;
      // Null for an optional field is skipped, but for a required or defaulted one it goes to
      // assign, where the member's own check decides. The break follows either way, since a key
      // belongs to one field.
      if (!(it.value().is_null() && fields[i].presence == Presence::optional)) TRYV(assign(i, it.value()));
      break;
    }
  }
  for (const FieldInfo& field : fields) {
    // contains is true for a key that holds null, so only a key that is really left out counts as
    // missing.
    if (field.presence == Presence::required && !value.contains(std::string(field.key))) {
      return fail("missing field `" + std::string(field.key) + "`");
    }
  }
  return {};
}

Status decode_params(std::span<const FieldInfo> params, const Json& body, bool raw_bytes, std::string_view command,
                     const AssignField& assign) {
  for (size_t i = 0; i < params.size(); ++i) {
    const FieldInfo& p = params[i];
    // The test sits inside the loop, so a command without parameters accepts a bytes payload,
    // while one with parameters fails on its first, even if that one is optional.
    if (raw_bytes) {
      return fail(invalid_args(p.key, command,
                               "command " + std::string(command) + " expected a value for key " + std::string(p.key) +
                                   " but the IPC call used a bytes payload"));
    }
    const Json* value = nullptr;
    // A body that is not an object leaves value null for each parameter: a required one is then
    // reported missing and the others are skipped.
    if (body.is_object()) {
      auto it = body.find(std::string(p.key));
      if (it != body.end()) value = &*it;
    }
    if (!value || (value->is_null() && p.presence == Presence::optional)) {
      // Only an optional parameter gets here with a null, so a required one at this point was
      // missing from the body. Null for a required parameter goes on to assign instead.
      if (p.presence != Presence::required) continue;
      return fail(invalid_args(p.key, command,
                               "command " + std::string(command) + " missing required key " + std::string(p.key)));
    }
    if (auto assigned = assign(i, *value); !assigned) return fail(invalid_args(p.key, command, assigned.error()));
  }
  return {};
}

}  // namespace tarvo
