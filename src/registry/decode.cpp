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

Result<Json> check_unsigned(const Json& value, uint64_t max, std::string_view expected) {
  if (value.is_number_unsigned()) {
    if (value.get<uint64_t>() > max) return fail(invalid_value(value, expected));
    return value;
  }
  if (value.is_number_integer()) {  // a signed integer: only its negative values are out of range
    if (value.get<int64_t>() < 0 || static_cast<uint64_t>(value.get<int64_t>()) > max) {
      return fail(invalid_value(value, expected));
    }
    return Json(value.get<uint64_t>());
  }
  return fail(invalid_type(value, expected));
}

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

}  // namespace

Result<Json> check_kind(const Json& value, FieldKind kind, NestedCheck nested) {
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
      if (value.is_number()) return Json(value.get<double>());
      return fail(invalid_type(value, "f64"));
    case FieldKind::text_list:
      if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
      for (const auto& item : value) {
        if (!item.is_string()) return fail(invalid_type(item, "a string"));
      }
      return value;
    case FieldKind::json_value: return value;
    case FieldKind::nested:
      if (nested) return nested(value);
      return value;
  }
  return value;
}

Result<Fields> decode_record(const Json& value, std::string_view struct_name, std::span<const FieldSpec> fields) {
  Fields out;
  auto accept = [&](const FieldSpec& spec, const Json& item) -> Status {
    if (item.is_null() && spec.presence == Presence::optional) return {};
    out.set(spec.name, TRY(check_kind(item, spec.kind, spec.nested)));
    return {};
  };
  if (value.is_array()) {
    const size_t n = fields.size();
    if (value.size() < n) {
      return fail("invalid length " + std::to_string(value.size()) + ", expected struct " + std::string(struct_name) +
                  " with " + std::to_string(n) + (n == 1 ? " element" : " elements"));
    }
    for (size_t i = 0; i < n; ++i) TRYV(accept(fields[i], value[i]));
    if (value.size() > n) {
      return fail("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
    }
    return out;
  }
  if (!value.is_object()) return fail(invalid_type(value, "struct " + std::string(struct_name)));
  for (auto it = value.begin(); it != value.end(); ++it) {
    for (const auto& spec : fields) {
      if (spec.name == it.key()) {
        TRYV(accept(spec, it.value()));
        break;
      }
    }
  }
  for (const auto& spec : fields) {
    if (spec.presence == Presence::required && !value.contains(std::string(spec.name))) {
      return fail("missing field `" + std::string(spec.name) + "`");
    }
  }
  return out;
}

const Json* Fields::find(std::string_view name) const {
  for (const auto& [key, value] : values_) {
    if (key == name) return &value;
  }
  return nullptr;
}

bool Fields::has(std::string_view name) const { return find(name) != nullptr; }

const Json& Fields::json(std::string_view name) const {
  static const Json null_value;
  const Json* v = find(name);
  return v ? *v : null_value;
}

namespace {
template <class T>
std::optional<T> optional_of(const Json* v) {
  if (!v) return std::nullopt;
  return v->get<T>();
}
}  // namespace

std::string Fields::text(std::string_view name) const { return json(name).get<std::string>(); }
std::optional<std::string> Fields::opt_text(std::string_view name) const {
  return optional_of<std::string>(find(name));
}
bool Fields::boolean(std::string_view name) const { return json(name).get<bool>(); }
std::optional<bool> Fields::opt_boolean(std::string_view name) const { return optional_of<bool>(find(name)); }
uint64_t Fields::u64(std::string_view name) const { return json(name).get<uint64_t>(); }
std::optional<uint64_t> Fields::opt_u64(std::string_view name) const { return optional_of<uint64_t>(find(name)); }
std::optional<uint32_t> Fields::opt_u32(std::string_view name) const { return optional_of<uint32_t>(find(name)); }
int64_t Fields::i64(std::string_view name) const { return json(name).get<int64_t>(); }
std::optional<int64_t> Fields::opt_i64(std::string_view name) const { return optional_of<int64_t>(find(name)); }
double Fields::f64(std::string_view name) const { return json(name).get<double>(); }
std::optional<double> Fields::opt_f64(std::string_view name) const { return optional_of<double>(find(name)); }
std::vector<std::string> Fields::text_list(std::string_view name) const {
  return json(name).get<std::vector<std::string>>();
}
std::optional<std::vector<std::string>> Fields::opt_text_list(std::string_view name) const {
  return optional_of<std::vector<std::string>>(find(name));
}

}  // namespace tarvo
