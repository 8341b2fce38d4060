/*
 * Compares two JSON trees by recursion. same_value settles numbers first, then requires equal
 * types and passes objects and arrays to helpers that call it back for their children. The first
 * difference ends the walk.
 */
#include "support/json_equal.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace tarvo::json {

namespace {

enum class NumberKind { non_negative, negative, floating };

NumberKind kind_of(const Json& n) {
  if (n.is_number_float()) return NumberKind::floating;
  if (n.is_number_unsigned()) return NumberKind::non_negative;
  // A signed value can still be zero or more: 5 built from an int is stored signed, 5 read from
  // text unsigned, and both must land in one kind to compare equal.
  return n.get<int64_t>() < 0 ? NumberKind::negative : NumberKind::non_negative;
}

bool same_number(const Json& a, const Json& b) {
  const NumberKind kind = kind_of(a);
  if (kind != kind_of(b)) return false;
  switch (kind) {
    case NumberKind::floating: return a.get<double>() == b.get<double>();
    case NumberKind::negative: return a.get<int64_t>() == b.get<int64_t>();
    // Reading as unsigned keeps values above the int64_t maximum exact.
    case NumberKind::non_negative: return a.get<uint64_t>() == b.get<uint64_t>();
  }
  return false;
}

bool same_object(const Json& a, const Json& b) {
  if (a.size() != b.size()) return false;
  // Keys are unique within an object, so equal sizes and every key of `a`
  // found in `b` with an equal value is equality. An index keeps large
  // objects linear (ordered_json looks keys up one by one).
  std::unordered_map<std::string_view, const Json*> index;
  index.reserve(b.size());
  // The index borrows keys and values from `b`, so nothing is copied.
  for (auto it = b.begin(); it != b.end(); ++it) index.emplace(it.key(), &it.value());
  for (auto it = a.begin(); it != a.end(); ++it) {
    auto other = index.find(it.key());
    if (other == index.end() || !same_value(it.value(), *other->second)) return false;
  }
  return true;
}

bool same_array(const Json& a, const Json& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!same_value(a[i], b[i])) return false;
  }
  return true;
}

}  // namespace

bool same_value(const Json& a, const Json& b) {
  // Must come before the type check, since nlohmann gives signed and unsigned integers different
  // types and equal integers would otherwise differ.
  if (a.is_number() && b.is_number()) return same_number(a, b);
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::object: return same_object(a, b);
    case Json::value_t::array: return same_array(a, b);
    case Json::value_t::string: return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case Json::value_t::boolean: return a.get<bool>() == b.get<bool>();
    case Json::value_t::null:
    case Json::value_t::discarded: return true;
    case Json::value_t::binary: return a.get_binary() == b.get_binary();
    default: return false;
  }
}

}  // namespace tarvo::json
