// Records and argument lists declared once: each JSON key bound to the
// struct member it fills when a request is decoded and writes when an answer
// is encoded, its kind and presence taken from the member's type.
//
//   struct ListRequest {
//     std::string project_path;               // required
//     std::optional<std::string> session_id;  // optional: missing or null -> nullopt; written as null
//     std::string label;                      // see `defaulted` below
//   };
//   constexpr auto kListRequest = record<ListRequest>("ListCheckpointsRequest",
//       field("projectPath", &ListRequest::project_path),
//       field("sessionId", &ListRequest::session_id),
//       defaulted("label", &ListRequest::label));   // missing -> default, null -> type error
//   ListRequest r = TRY(kListRequest.decode(value));
//   Json out = kListRequest.encode(r);   // {"projectPath":..,"sessionId":..,"label":..}
//
// Member types and their kinds: std::string (text), bool, uint8_t to
// uint64_t, int32_t, int64_t, double, std::vector<std::string> (a list of
// texts), Json (any value) and std::vector<Json> (any array), both only
// through `open_field` with the reason they stay open,
// std::map<std::string, std::string> (an object of texts), each possibly in
// std::optional. Anything else takes the module's functions: another
// declared record (`field("pack", &R::pack, kPack)`, also for a std::vector
// of it), a reader `Result<T> read(const Json&)` whose error is the
// decoder's detail, a writer `X write(T)` (X: anything a Json is made from,
// its kind the key's), or both in that order. A member of a member is
// reached with `via(&R::server, &Server::url)`.
//
// encode() writes every key in declared order; an empty std::optional is
// written as null, or left out when declared with `omissible`. Keys are
// never looked up while writing: a key declared twice does not compile.
//
// `.shortest_array(n)` lets the array form stop after n elements; the fields
// after it must not be required (checked at compile time, as are keys
// declared twice).
//
// `arguments<A>(field(...), ...)` declares a command's parameters the same
// way, read from the call's argument object (registry/command.h).
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "registry/decode.h"

namespace tarvo {

namespace record_detail {

template <class T>
struct optional_of {
  static constexpr bool value = false;
  using type = T;
};
template <class T>
struct optional_of<std::optional<T>> {
  static constexpr bool value = true;
  using type = T;
};

template <class T>
struct vector_of {
  static constexpr bool value = false;
};
template <class T>
struct vector_of<std::vector<T>> {
  static constexpr bool value = true;
  using type = T;
};

template <class T>
inline constexpr bool kNoReader = false;

// The kind of a member type that reads and writes itself, if it is one.
template <class T>
constexpr std::optional<FieldKind> known_kind() {
  if constexpr (std::is_same_v<T, std::string>) return FieldKind::text;
  else if constexpr (std::is_same_v<T, bool>) return FieldKind::boolean;
  else if constexpr (std::is_same_v<T, uint8_t>) return FieldKind::u8;
  else if constexpr (std::is_same_v<T, uint16_t>) return FieldKind::u16;
  else if constexpr (std::is_same_v<T, uint32_t>) return FieldKind::u32;
  else if constexpr (std::is_same_v<T, uint64_t>) return FieldKind::u64;
  else if constexpr (std::is_same_v<T, int32_t>) return FieldKind::i32;
  else if constexpr (std::is_same_v<T, int64_t>) return FieldKind::i64;
  else if constexpr (std::is_same_v<T, double>) return FieldKind::f64;
  else if constexpr (std::is_same_v<T, std::vector<std::string>>) return FieldKind::text_list;
  else if constexpr (std::is_same_v<T, Json>) return FieldKind::json_value;
  else if constexpr (std::is_same_v<T, std::vector<Json>>) return FieldKind::json_list;
  else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) return FieldKind::text_map;
  else return std::nullopt;
}

template <class T>
constexpr FieldKind builtin_kind() {
  static_assert(known_kind<T>().has_value(), "this member type has no built-in reader: give the field one");
  return *known_kind<T>();
}

// What a writer's result says of the key's kind: a text for any string type.
template <class X>
constexpr FieldKind written_kind() {
  using D = std::remove_cvref_t<X>;
  if constexpr (std::is_same_v<D, std::string_view> || std::is_same_v<D, const char*>) return FieldKind::text;
  else if constexpr (known_kind<D>().has_value()) return *known_kind<D>();
  else return FieldKind::custom;
}

// Reads and writes the built-in kinds.
template <class T>
struct Builtin {
  using value_type = T;
  static constexpr FieldKind kind = builtin_kind<T>();
  constexpr RecordInfo nested() const { return {}; }
  Result<T> operator()(const Json& value) const {
    Json checked = TRY(check_kind(value, kind));
    if constexpr (std::is_same_v<T, Json>) {
      return checked;
    } else if constexpr (std::is_same_v<T, std::vector<Json>>) {
      return std::vector<Json>(std::make_move_iterator(checked.begin()), std::make_move_iterator(checked.end()));
    } else {
      return checked.template get<T>();
    }
  }
  Json write(const T& value) const { return Json(value); }
};

// Reads with a module's own function `Result<T> read(const Json&)`, writes
// with its own `X write(T)` (X any type a Json is made from), or both; the
// key's kind is the writer's result's.
template <class T, class Read, class Write>
struct Custom {
  using value_type = T;
  static constexpr FieldKind kind = [] {
    if constexpr (std::is_null_pointer_v<Write>) return FieldKind::custom;
    else return written_kind<std::invoke_result_t<Write, const T&>>();
  }();
  Read read_with;
  Write write_with;
  constexpr RecordInfo nested() const { return {}; }
  Result<T> operator()(const Json& value) const {
    static_assert(!std::is_null_pointer_v<Read>, "this field has only a writer: give it a reader to decode it");
    return read_with(value);
  }
  Json write(const T& value) const {
    static_assert(!std::is_null_pointer_v<Write>, "this field has only a reader: give it a writer to encode it");
    return Json(write_with(value));
  }
};

// Reads and writes another declared record.
template <class Rec>
struct Nested {
  using value_type = typename Rec::value_type;
  static constexpr FieldKind kind = FieldKind::record;
  const Rec* record;
  constexpr RecordInfo nested() const { return record->info(); }
  Result<value_type> operator()(const Json& value) const { return record->decode(value); }
  Json write(const value_type& value) const { return record->encode(value); }
};

// Reads and writes an array of another declared record.
template <class Rec>
struct NestedList {
  using value_type = std::vector<typename Rec::value_type>;
  static constexpr FieldKind kind = FieldKind::record_list;
  const Rec* record;
  constexpr RecordInfo nested() const { return record->info(); }
  Result<value_type> operator()(const Json& value) const {
    TRY(check_kind(value, FieldKind::json_list));
    value_type out;
    for (const Json& item : value) out.push_back(TRY(record->decode(item)));
    return out;
  }
  Json write(const value_type& value) const {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(record->encode(item));
    return out;
  }
};

// Reads a declared record leniently (Record::read_leniently), keeping the
// whole value too where `whole` names a member for it: for a request whose
// checks the module words itself and whose unknown keys it carries on.
template <class Rec, class Whole>
struct Leniently {
  using value_type = typename Rec::value_type;
  using is_reader = void;
  static constexpr FieldKind kind = FieldKind::record;
  const Rec* record;
  Whole whole;
  constexpr RecordInfo nested() const { return record->info(); }
  Result<value_type> operator()(const Json& value) const {
    value_type out = record->read_leniently(value);
    if constexpr (!std::is_null_pointer_v<Whole>) out.*whole = value;
    return out;
  }
};

// A value kept as it was written (Json), described as a declared record or
// list of one: a document another program writes, passed through whole.
template <class Decl>
struct DescribedAs {
  using value_type = Json;
  using is_reader = void;
  static constexpr FieldKind kind = Decl::kValueKind;
  const Decl* decl;
  constexpr RecordInfo nested() const { return decl->value_info().record; }
  Result<Json> operator()(const Json& value) const { return value; }
  Json write(const Json& value) const { return value; }
};

// A member, or a member of a member.
template <class R, class M>
struct Member {
  using owner = R;
  using type = M;
  M R::*member;
  template <class Out>
  constexpr auto& of(Out& out) const {
    return out.*member;
  }
};
template <class R, class I, class M>
struct Path {
  using owner = R;
  using type = M;
  I R::*outer;
  M I::*inner;
  template <class Out>
  constexpr auto& of(Out& out) const {
    return (out.*outer).*inner;
  }
};

template <class T>
inline constexpr bool double_optional = optional_of<typename optional_of<T>::type>::value;

template <class Access, class Reader>
struct Field {
  std::string_view key;
  Access access;
  Presence presence;
  Absent absent;
  Reader read;
  std::string_view open{};  // a key of any JSON value: why it stays open

  constexpr FieldInfo info() const {
    FieldInfo info{key, Reader::kind, presence, read.nested(), absent};
    info.open = open;
    return info;
  }

  // The text this field holds in `in`, when it is `wanted` and holds one.
  template <class In>
  void text_into(std::optional<std::string_view>& found, const In& in, std::string_view wanted) const {
    if (key != wanted) return;
    using T = typename Access::type;
    if constexpr (std::is_same_v<T, std::string>) {
      found = access.of(in);
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      if (const auto& value = access.of(in)) found = *value;
    }
  }

  template <class Out>
  Status assign(Out& out, const Json& value) const {
    auto read_value = read(value);
    if (!read_value) return fail(std::move(read_value).error());
    access.of(out) = std::move(*read_value);
    return {};
  }

  // Keys are unique by declaration, so the object needs no look-up.
  template <class In>
  void encode_into(Json::object_t& out, const In& in) const {
    const auto& value = access.of(in);
    if constexpr (double_optional<typename Access::type>) {
      if (!value) return;
      if (*value) {
        out.emplace_back(std::string(key), read.write(**value));
      } else {
        out.emplace_back(std::string(key), nullptr);
      }
    } else if constexpr (optional_of<typename Access::type>::value) {
      if (value) {
        out.emplace_back(std::string(key), read.write(*value));
      } else if (absent == Absent::null) {
        out.emplace_back(std::string(key), nullptr);
      }
    } else {
      out.emplace_back(std::string(key), read.write(value));
    }
  }
};

template <class Access>
constexpr Presence presence_of(bool defaulted) {
  if (defaulted) return Presence::defaulted;
  return optional_of<typename Access::type>::value ? Presence::optional : Presence::required;
}

template <class Access>
constexpr Absent absent_of(bool omitted) {
  if (!optional_of<typename Access::type>::value) return Absent::never;
  if (double_optional<typename Access::type>) return Absent::omitted_or_null;
  return omitted ? Absent::omitted : Absent::null;
}

template <class T>
concept DeclaredRecord = requires(const T& r) {
  typename T::value_type;
  r.info();
};

// The member's type without its std::optional (or two, see Absent).
template <class Access>
using member_value = typename optional_of<typename optional_of<typename Access::type>::type>::type;

// A module's reader is `Result<T>(const Json&)`; any other function is a writer.
template <class S>
struct reader_signature : std::false_type {};
template <class T>
struct reader_signature<Result<T>(const Json&)> : std::true_type {
  using type = T;
};

template <class V, class S>
constexpr auto custom_for(S* function) {
  if constexpr (reader_signature<S>::value) {
    return Custom<typename reader_signature<S>::type, S*, std::nullptr_t>{function, nullptr};
  } else {
    return Custom<V, std::nullptr_t, S*>{nullptr, function};
  }
}

template <class Access, class Source>
constexpr auto reader_for(const Source& source) {
  using V = member_value<Access>;
  if constexpr (requires { typename Source::is_reader; }) {
    return source;
  } else if constexpr (DeclaredRecord<Source>) {
    if constexpr (vector_of<V>::value && !std::is_same_v<V, typename Source::value_type>) {
      return NestedList<Source>{&source};
    } else {
      return Nested<Source>{&source};
    }
  } else {
    return custom_for<V>(&source);
  }
}

// A reader and a writer of the module's own.
template <class Access, class Read, class Write>
constexpr auto reader_for(const Read& read, const Write& write) {
  using T = typename reader_signature<Read>::type;
  static_assert(reader_signature<Read>::value, "the first function must read: Result<T> read(const Json&)");
  return Custom<T, const Read*, const Write*>{&read, &write};
}

template <class F>
constexpr auto as_access(F f) {
  if constexpr (std::is_member_object_pointer_v<F>) {
    return [&]<class R, class M>(M R::*member) { return Member<R, M>{member}; }(f);
  } else {
    return f;
  }
}

constexpr bool open_kind(FieldKind kind) { return kind == FieldKind::json_value || kind == FieldKind::json_list; }

// `open`: the reason a key of any JSON value gives for staying open; one
// without a reason does not compile, so every open position of --describe
// says why.
template <class Member, class... Reader>
constexpr auto make_field(std::string_view key, Member member, bool defaulted, bool omitted, std::string_view open,
                          const Reader&... reader) {
  using Access = decltype(as_access(member));
  const Access access = as_access(member);
  using V = member_value<Access>;
  if constexpr (sizeof...(Reader) == 0) {
    return Field<Access, Builtin<V>>{key,   access, presence_of<Access>(defaulted), absent_of<Access>(omitted),
                                     {},    open};
  } else {
    auto read = reader_for<Access>(reader...);
    return Field<Access, decltype(read)>{key, access, presence_of<Access>(defaulted), absent_of<Access>(omitted),
                                         read, open};
  }
}

template <class F>
constexpr F closed(F field) {
  static_assert(!open_kind(decltype(field.read)::kind),
                "a key of any JSON value must say why it stays open: open_field(\"key\", &R::member, \"why\")");
  return field;
}

template <class Out, class... Fs>
class Declared {
 public:
  using value_type = Out;
  static constexpr size_t kCount = sizeof...(Fs);

  constexpr Declared(std::string_view name, Fs... fields) : name_(name), fields_(fields...), shortest_(kCount) {
    size_t i = 0;
    ((infos_[i++] = fields.info()), ...);
    for (size_t a = 0; a < kCount; ++a) {
      for (size_t b = a + 1; b < kCount; ++b) {
        if (infos_[a].key == infos_[b].key) throw "a key is declared twice";
      }
    }
  }

  constexpr RecordInfo info() const { return {name_, infos_, shortest_}; }
  constexpr std::span<const FieldInfo> fields() const { return infos_; }

  // The array form may stop after `n` elements.
  constexpr Declared shortest_array(size_t n) const {
    Declared copy = *this;
    for (size_t i = n; i < kCount; ++i) {
      if (infos_[i].presence == Presence::required) throw "a field the array form may leave off must not be required";
    }
    copy.shortest_ = n;
    return copy;
  }

  // Stores `value` into the field at `index` of `out`.
  Status assign(Out& out, size_t index, const Json& value) const {
    Status outcome;
    [&]<size_t... I>(std::index_sequence<I...>) {
      (void)((I == index ? (outcome = std::get<I>(fields_).assign(out, value), true) : false) || ...);
    }(std::index_sequence_for<Fs...>{});
    return outcome;
  }

  // Whether `key` is declared as a text (a value that may pick an answer's shape).
  constexpr bool has_text(std::string_view key) const {
    for (const FieldInfo& info : infos_) {
      if (info.key == key) return info.kind == FieldKind::text;
    }
    return false;
  }

  // The text held under `key` in `in`, if it is a text field that holds one.
  std::optional<std::string_view> text_at(const Out& in, std::string_view key) const {
    std::optional<std::string_view> found;
    std::apply([&](const auto&... field) { (field.text_into(found, in, key), ...); }, fields_);
    return found;
  }

  // The object of `in`: every key in declared order.
  Json encode(const Out& in) const {
    Json out = Json::object();
    auto& object = out.get_ref<Json::object_t&>();
    object.reserve(kCount);
    std::apply([&](const auto&... field) { (field.encode_into(object, in), ...); }, fields_);
    return out;
  }

 private:
  std::string_view name_;
  std::tuple<Fs...> fields_;
  std::array<FieldInfo, kCount> infos_{};
  size_t shortest_;
};

}  // namespace record_detail

// A declared record: decodes its object or array form.
template <class R, class... Fs>
class Record : public record_detail::Declared<R, Fs...> {
 public:
  using record_detail::Declared<R, Fs...>::Declared;
  constexpr Record(const record_detail::Declared<R, Fs...>& d) : record_detail::Declared<R, Fs...>(d) {}

  Result<R> decode(const Json& value) const {
    R out{};
    TRYV(decode_fields(value, this->info(), [&](size_t i, const Json& v) { return this->assign(out, i, v); }));
    return out;
  }

  constexpr Record shortest_array(size_t n) const { return Record(record_detail::Declared<R, Fs...>::shortest_array(n)); }

  // Reads what it can and leaves the rest at its default: a value that is
  // not an object reads as nothing, a key that is missing, null or of
  // another kind as missing. For a request whose checks, in their order and
  // with their texts, the module makes itself.
  R read_leniently(const Json& value) const {
    R out{};
    if (!value.is_object()) return out;
    const auto infos = this->fields();
    for (size_t i = 0; i < infos.size(); ++i) {
      auto it = value.find(std::string(infos[i].key));
      if (it != value.end() && !it->is_null()) (void)this->assign(out, i, *it);
    }
    return out;
  }

  static constexpr FieldKind kValueKind = FieldKind::record;
  // The record as a whole answer or event payload.
  constexpr FieldInfo value_info() const { return {"", FieldKind::record, Presence::required, this->info()}; }
};

// A command's parameters: decodes the call's argument object.
template <class A, class... Fs>
class Arguments : public record_detail::Declared<A, Fs...> {
 public:
  using record_detail::Declared<A, Fs...>::Declared;

  Result<A> decode(const Json& body, bool raw_bytes, std::string_view command) const {
    A out{};
    TRYV(decode_params(this->fields(), body, raw_bytes, command,
                       [&](size_t i, const Json& v) { return this->assign(out, i, v); }));
    return out;
  }
};

template <class R, class... Fs>
constexpr Record<R, Fs...> record(std::string_view name, Fs... fields) {
  return Record<R, Fs...>(name, fields...);
}

template <class A, class... Fs>
constexpr Arguments<A, Fs...> arguments(Fs... fields) {
  return Arguments<A, Fs...>("", fields...);
}

// A field read with Record::read_leniently: `field("request", &Args::request,
// leniently(kRequest, &Request::whole))` (the whole value also kept in
// `whole`, or leniently(kRequest) without it).
template <class Rec, class Whole = std::nullptr_t>
constexpr record_detail::Leniently<Rec, Whole> leniently(const Rec& record, Whole whole = nullptr) {
  return {&record, whole};
}

// A Json member described as a declared record (or list_of one): the value
// another program writes, kept whole; `open_field` says why it may hold more.
template <class Decl>
constexpr record_detail::DescribedAs<Decl> described_as(const Decl& decl) {
  return {&decl};
}

// A member of a member: `via(&Request::server, &Server::url)`.
template <class R, class I, class M>
constexpr record_detail::Path<R, I, M> via(I R::*outer, M I::*inner) {
  return {outer, inner};
}

// A required or optional field (by the member's type), optionally with the
// module's reader, writer, or both (`field("mode", &R::mode, read_mode,
// mode_name)`), or another declared record. An empty optional member is
// written as null.
template <class Member, class... Reader>
constexpr auto field(std::string_view key, Member member, const Reader&... reader) {
  return record_detail::closed(record_detail::make_field(key, member, false, false, {}, reader...));
}

// A key of any JSON value (Json, std::vector<Json>, or a writer that answers
// Json), with the reason it is not declared: a document the module passes
// through, or a shape another program owns. --describe shows the reason.
template <class Member, class... Reader>
constexpr auto open_field(std::string_view key, Member member, std::string_view why, const Reader&... reader) {
  return record_detail::make_field(key, member, false, false, why, reader...);
}

// open_field for a defaulted key (missing: the member's default).
template <class Member, class... Reader>
constexpr auto open_defaulted(std::string_view key, Member member, std::string_view why, const Reader&... reader) {
  return record_detail::make_field(key, member, true, false, why, reader...);
}

// open_field for a key an answer leaves out when it is empty.
template <class Member, class... Reader>
constexpr auto open_omissible(std::string_view key, Member member, std::string_view why, const Reader&... reader) {
  using Access = decltype(record_detail::as_access(member));
  static_assert(record_detail::optional_of<typename Access::type>::value, "only an optional member can be left out");
  return record_detail::make_field(key, member, false, true, why, reader...);
}

// An optional member that an answer leaves out when it is empty (decoded as
// `field`). A std::optional<std::optional<T>> is left out when the outer one
// is empty and written as null when the inner one is.
template <class Member, class... Reader>
constexpr auto omissible(std::string_view key, Member member, const Reader&... reader) {
  using Access = decltype(record_detail::as_access(member));
  static_assert(record_detail::optional_of<typename Access::type>::value, "only an optional member can be left out");
  return record_detail::closed(record_detail::make_field(key, member, false, true, {}, reader...));
}

// A defaulted field: missing leaves the member's default, null is a type error.
template <class Member, class... Reader>
constexpr auto defaulted(std::string_view key, Member member, const Reader&... reader) {
  return record_detail::closed(record_detail::make_field(key, member, true, false, {}, reader...));
}

}  // namespace tarvo
