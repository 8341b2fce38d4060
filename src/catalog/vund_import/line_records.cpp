/*
 * Each line gets one strict parse, then its defined keys are read one by one, and the first key of
 * a wrong type drops the whole line. field() tells apart absent, present and mistyped, and
 * read_text turns that into an optional text or a refusal. read_vund_event fills a flat record
 * with one message role inside, while read_metadata hands its value to metadata_of, which calls
 * itself for the payload.
 */
#include "catalog/vund_import/line_records.h"

namespace tarvo::catalog::vund_import {

namespace {

// A defined key's value: absent when missing or null, invalid when of
// another JSON type.
struct Field {
  bool ok = true;
  // Points into the object that was searched, so it is good only while that Json lives.
  const Json* value = nullptr;
};

Field field(const Json& object, const char* key, Json::value_t want) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (it->type() != want) return {false, nullptr};
  return {true, &*it};
}

Field any_field(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  return {true, &*it};
}

bool read_text(const Json& object, const char* key, std::optional<std::string>& out) {
  const Field f = field(object, key, Json::value_t::string);
  if (!f.ok) return false;
  // For an absent or null key out keeps what it held, which is nullopt in the fresh records built
  // here.
  if (f.value) out = f.value->get<std::string>();
  return true;
}

std::optional<Json> parse_line(std::string_view line) {
  auto value = json::parse_json_strict(line);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::optional<Metadata> metadata_of(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  Metadata out;
  if (!read_text(value, "type", out.type) || !read_text(value, "id", out.id) ||
      !read_text(value, "sessionId", out.session_id) || !read_text(value, "cwd", out.cwd)) {
    return std::nullopt;
  }
  const Field payload = field(value, "payload", Json::value_t::object);
  if (!payload.ok) return std::nullopt;
  if (payload.value) {
    // The payload obeys the same rules as its parent: {"payload":{"cwd":1}} voids the outer record
    // too.
    auto nested = metadata_of(*payload.value);
    if (!nested) return std::nullopt;
    // A struct cannot contain itself by value, so the nested record sits behind a pointer.
    out.payload = std::make_shared<const Metadata>(std::move(*nested));
  }
  return out;
}

}  // namespace

std::optional<VundJsonlEvent> read_vund_event(std::string_view line) {
  const auto value = parse_line(line);
  if (!value || !value->is_object()) return std::nullopt;
  VundJsonlEvent out;
  if (!read_text(*value, "type", out.type) || !read_text(*value, "id", out.id) || !read_text(*value, "cwd", out.cwd) ||
      !read_text(*value, "title", out.title) || !read_text(*value, "parentSession", out.parent_session)) {
    return std::nullopt;
  }
  // any_field never reports a wrong type, so testing the pointer is enough.
  if (const Field ts = any_field(*value, "timestamp"); ts.value) out.timestamp = *ts.value;
  const Field message = field(*value, "message", Json::value_t::object);
  if (!message.ok) return std::nullopt;
  if (message.value) {
    VundMessageRole role;
    if (!read_text(*message.value, "role", role.role)) return std::nullopt;
    if (const Field ts = any_field(*message.value, "timestamp"); ts.value) role.timestamp = *ts.value;
    out.message = std::move(role);
  }
  return out;
}

std::optional<Metadata> read_metadata(std::string_view line) {
  const auto value = parse_line(line);
  if (!value) return std::nullopt;
  return metadata_of(*value);
}

}  // namespace tarvo::catalog::vund_import
