// What a command answers and what an event carries, as declarations: each
// says what the value is (for --describe and the page check) and writes it.
//
//   record<T>(...)        a declared record (registry/record.h)
//   list_of(kRecord)      an array of it
//   maybe(kRecord)        it, or null (std::optional)
//   plain<T>              a built-in kind (a text, a number, a boolean, a
//                         list of texts), or null for void
//   open_value<T>("why")  any JSON value (T: Json or std::vector<Json>), with
//                         the reason it stays undeclared
//   written_as(kDecl)     a declared answer its handler writes itself,
//                         straight to text (prewritten): described as kDecl
//   one_of<V>("key", when("value", kDecl), ...)
//                         one of several declared shapes, picked by the
//                         value of a request key (see OneOf below)
//
// A command's answer is usually deduced from its handler's result type
// (registry/command.h); declare one where the handler answers a record.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "registry/record.h"

namespace tarvo {

// A value of a built-in kind, written as Json writes it.
template <class T>
struct Plain {
  using value_type = T;
  static_assert(record_detail::known_kind<T>().has_value(),
                "not a built-in kind: declare the answer, e.g. wire<handler, kArgs, kAnswerRecord>");
  static_assert(!record_detail::open_kind(record_detail::known_kind<T>().value_or(FieldKind::text)),
                "an answer of any JSON value must be declared, or say why it stays open: open_value<Json>(\"why\")");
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

// Any JSON value (Json) or array (std::vector<Json>), written as it is,
// with the reason it is not declared: a document passed through from a
// child process or a file, or a shape another program owns. --describe
// shows the reason beside the open position.
template <class T>
struct OpenValue {
  using value_type = T;
  static_assert(record_detail::open_kind(record_detail::known_kind<T>().value_or(FieldKind::text)),
                "open_value is for Json and std::vector<Json>; declare anything else");
  std::string_view why;
  constexpr FieldInfo value_info() const {
    FieldInfo info{"", *record_detail::known_kind<T>()};
    info.open = why;
    return info;
  }
  Json encode(T value) const { return Json(std::move(value)); }
};

template <class T>
constexpr OpenValue<T> open_value(std::string_view why) {
  return {why};
}

// A declared answer too large to build as a tree first: the handler writes
// its text itself (registry.h `prewritten`) and answers that; --describe and
// the page check see the declaration. A test holds the handler's writer to
// the declaration's encode, key for key.
// With a reason, the value may hold keys beyond the declaration's (a
// document another program writes and the handler passes through): the
// reason is shown as the position's `open`.
template <class Decl>
struct WrittenAs {
  using value_type = Json;
  const Decl* decl;
  std::string_view why{};
  constexpr FieldInfo value_info() const {
    FieldInfo info = decl->value_info();
    if (!why.empty()) info.open = why;
    return info;
  }
  Json encode(Json written) const { return written; }
};

template <class Decl>
constexpr WrittenAs<Decl> written_as(const Decl& decl, std::string_view why = {}) {
  return {&decl, why};
}

// The C++ type a declaration writes.
template <const auto& D>
using declared_value = typename std::remove_cvref_t<decltype(D)>::value_type;

// An array of a declared record.
template <class Rec>
struct ListOf {
  using value_type = std::vector<typename Rec::value_type>;
  static constexpr FieldKind kValueKind = FieldKind::record_list;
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

// One case of a one_of answer: the request key's value and its answer.
template <class Decl>
struct When {
  std::string_view value;
  const Decl* decl;
};

template <class Decl>
constexpr When<Decl> when(std::string_view value, const Decl& decl) {
  return {value, &decl};
}

namespace answer_detail {
// What a variant holds for a declaration's value: nothing is std::monostate.
template <class T>
struct held {
  using type = T;
};
template <>
struct held<void> {
  using type = std::monostate;
};
template <class Decl>
using held_t = typename held<typename Decl::value_type>::type;

template <class T, class V>
struct alternative_of : std::false_type {};
template <class T, class... Ts>
struct alternative_of<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};
}  // namespace answer_detail

// An answer whose shape the value of one request key picks (the git panel's
// `action`). The handler answers the std::variant V, one alternative per
// shape (std::monostate for null); the first case whose declaration writes
// the alternative held writes it. Cases that share a shape share its
// declaration.
//
//   using GitAnswer = std::variant<std::monostate, GitCommit, GitStatusAnswer>;
//   inline constexpr auto kGitAnswer = one_of<GitAnswer>("action",
//       when("status", kGitStatusAnswer), when("stage", plain<void>), when("commit", kGitCommit));
//
// --describe lists every case; the page check reads each case against the
// page's own map of answers by value (client/commands.ts). The key must be a
// text of the command's arguments (checked when the handler is wired), and
// the registry answers an error, not the value, when the handler answers
// another case than the key's value names (registry/command.h).
template <class V, class... Decls>
class OneOf {
 public:
  using value_type = V;
  static_assert((answer_detail::alternative_of<answer_detail::held_t<Decls>, V>::value && ...),
                "a case answers a type the variant does not hold");

  constexpr OneOf(std::string_view by, When<Decls>... cases) : by_(by), decls_(cases.decl...) {
    size_t i = 0;
    ((cases_[i++] = AnswerCase{cases.value, cases.decl->value_info()}), ...);
    for (size_t a = 0; a < cases_.size(); ++a) {
      for (size_t b = a + 1; b < cases_.size(); ++b) {
        if (cases_[a].when == cases_[b].when) throw "a case is declared twice";
      }
    }
  }

  // The request key whose value picks the case.
  constexpr std::string_view by() const { return by_; }

  constexpr FieldInfo value_info() const {
    FieldInfo info{"", FieldKind::one_of};
    info.by = by_;
    info.cases = cases_;
    return info;
  }

  // The index of the case for `value` of the request key, if one is declared.
  constexpr std::optional<size_t> case_of(std::string_view value) const {
    for (size_t i = 0; i < cases_.size(); ++i) {
      if (cases_[i].when == value) return i;
    }
    return std::nullopt;
  }

  // Whether case `index` writes what `value` holds.
  bool answers(size_t index, const V& value) const {
    bool matches = false;
    with_case(index, [&]<class Decl>(const Decl*) { matches = std::holds_alternative<answer_detail::held_t<Decl>>(value); });
    return matches;
  }

  Json encode(const V& value) const {
    return std::visit([&]<class T>(const T& held) { return encode_held(held); }, value);
  }

 private:
  template <class F>
  void with_case(size_t index, F&& f) const {
    size_t i = 0;
    std::apply([&](const auto*... decl) { ((i++ == index ? (f(decl), true) : false) || ...); }, decls_);
  }

  template <class T>
  Json encode_held(const T& held) const {
    Json out;
    bool written = false;
    auto write = [&]<class Decl>(const Decl* decl) {
      if constexpr (std::is_same_v<answer_detail::held_t<Decl>, T>) {
        if (written) return;
        written = true;
        if constexpr (std::is_void_v<typename Decl::value_type>) {
          out = decl->encode();
        } else {
          out = decl->encode(held);
        }
      }
    };
    std::apply([&](const auto*... decl) { (write(decl), ...); }, decls_);
    static_assert((std::is_same_v<answer_detail::held_t<Decls>, T> || ...), "no case writes this alternative");
    return out;
  }

  std::string_view by_;
  std::tuple<const Decls*...> decls_;
  std::array<AnswerCase, sizeof...(Decls)> cases_{};
};

template <class D>
struct is_one_of : std::false_type {};
template <class V, class... Decls>
struct is_one_of<OneOf<V, Decls...>> : std::true_type {};

template <class V, class... Decls>
constexpr OneOf<V, Decls...> one_of(std::string_view by, When<Decls>... cases) {
  return OneOf<V, Decls...>(by, cases...);
}

}  // namespace tarvo
