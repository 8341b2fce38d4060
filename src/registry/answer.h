// What a command answers and what an event carries, as declarations: each
// says what the value is (for --describe and the page check) and writes it.
//
//   record<T>(...)        a declared record (registry/record.h)
//   list_of(kRecord)      an array of it
//   maybe(kRecord)        it, or null (std::optional)
//   plain<T>              a built-in kind (a text, a number, a boolean, Json,
//                         a list of texts), or null for void
//   written_as(kDecl)     a declared answer its handler writes itself,
//                         straight to text (prewritten): described as kDecl
//   undeclared            a Json its handler still builds by hand: written
//                         as built, described as null (not declared yet)
//
// A command's answer is usually deduced from its handler's result type
// (registry/command.h); declare one where the handler answers a record.
#pragma once

#include <optional>
#include <type_traits>
#include <vector>

#include "registry/record.h"

namespace tarvo {

// A value of a built-in kind, written as Json writes it.
template <class T>
struct Plain {
  using value_type = T;
  static_assert(record_detail::known_kind<T>().has_value(),
                "not a built-in kind: declare the answer, e.g. wire<handler, kArgs, kAnswerRecord>");
  constexpr FieldInfo value_info() const { return {"", *record_detail::known_kind<T>()}; }
  Json encode(T value) const { return Json(std::move(value)); }
};

// Nothing: always null.
template <>
struct Plain<void> {
  using value_type = void;
  constexpr FieldInfo value_info() const { return {"", FieldKind::none}; }
  Json encode() const { return Json(nullptr); }
};

// A built-in kind or null.
template <class T>
struct Plain<std::optional<T>> {
  using value_type = std::optional<T>;
  constexpr FieldInfo value_info() const {
    FieldInfo info = Plain<T>{}.value_info();
    info.absent = Absent::null;
    return info;
  }
  Json encode(const std::optional<T>& value) const { return value ? Json(*value) : Json(nullptr); }
};

template <class T>
inline constexpr Plain<T> plain{};

// An answer whose record is not declared yet: the handler's Json as it
// built it. --describe prints null, so the page check leaves it to the
// page's type; declaring the record takes it off.
struct Undeclared {
  using value_type = Json;
  Json encode(Json value) const { return value; }
};
inline constexpr Undeclared undeclared{};

// A declared answer too large to build as a tree first: the handler writes
// its text itself (registry.h `prewritten`) and answers that; --describe and
// the page check see the declaration. A test holds the handler's writer to
// the declaration's encode, key for key.
template <class Decl>
struct WrittenAs {
  using value_type = Json;
  const Decl* decl;
  constexpr FieldInfo value_info() const { return decl->value_info(); }
  Json encode(Json written) const { return written; }
};

template <class Decl>
constexpr WrittenAs<Decl> written_as(const Decl& decl) {
  return {&decl};
}

// The C++ type a declaration writes.
template <const auto& D>
using declared_value = typename std::remove_cvref_t<decltype(D)>::value_type;

// An array of a declared record.
template <class Rec>
struct ListOf {
  using value_type = std::vector<typename Rec::value_type>;
  const Rec* record;
  constexpr FieldInfo value_info() const { return {"", FieldKind::record_list, Presence::required, record->info()}; }
  Json encode(const value_type& values) const {
    Json out = Json::array();
    for (const auto& value : values) out.push_back(record->encode(value));
    return out;
  }
};

template <class Rec>
constexpr ListOf<Rec> list_of(const Rec& record) {
  return {&record};
}

// A declared value or null.
template <class Decl>
struct Maybe {
  using value_type = std::optional<typename Decl::value_type>;
  const Decl* decl;
  constexpr FieldInfo value_info() const {
    FieldInfo info = decl->value_info();
    info.absent = Absent::null;
    return info;
  }
  Json encode(const value_type& value) const { return value ? decl->encode(*value) : Json(nullptr); }
};

template <class Decl>
constexpr Maybe<Decl> maybe(const Decl& decl) {
  return {&decl};
}

}  // namespace tarvo
