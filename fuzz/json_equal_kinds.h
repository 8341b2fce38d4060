// Exact equality of two JSON values for the fuzz targets: the same kinds
// (non-negative integer, negative integer, float), floats bit for bit and
// object members in the same order. Stricter than operator==, which calls
// 1 and 1.0 equal. With `zero_sign_counts` false, 0.0 and -0.0 are the
// same float (as they are to a comparison of values).
#pragma once

#include <cstring>

#include "support/json.h"

namespace tarvo::fuzz {

template <class A, class B>
bool identical(const A& a, const B& b, bool zero_sign_counts = true) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case nlohmann::json::value_t::number_float: {
      const double x = a.template get<double>();
      const double y = b.template get<double>();
      return zero_sign_counts ? std::memcmp(&x, &y, sizeof x) == 0 : x == y;
    }
    case nlohmann::json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i) {
        if (!identical(a[i], b[i], zero_sign_counts)) return false;
      }
      return true;
    }
    case nlohmann::json::value_t::object: {
      if (a.size() != b.size()) return false;
      auto x = a.begin();
      auto y = b.begin();
      for (; x != a.end(); ++x, ++y) {
        if (x.key() != y.key() || !identical(x.value(), y.value(), zero_sign_counts)) return false;
      }
      return true;
    }
    default:
      return a == b;
  }
}

}  // namespace tarvo::fuzz
