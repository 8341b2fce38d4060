/*
 * Builds the JSON description of the declared interface from the same FieldInfo data the decoder
 * walks. Parameters go through describe_fields, whole answers and payloads through describe_value,
 * and both meet in add_record, which descends into nested records. The direction is passed down as
 * a Way, because it decides whether a field's presence or its absent setting is read.
 */
#include "registry/describe.h"

#include <algorithm>

#include "registry/manifest.h"

namespace tarvo {

namespace {

// Which way a value travels: the page sends parameters and reads answers.
enum class Way { sent, answered };

// Declared early because describe_fields, describe_field and add_record call each other in a ring.
// The descent ends only where the fields name no further record, so a record must not contain
// itself, directly or through others.
Json describe_fields(std::span<const FieldInfo> fields, Way way);
Json describe_value(const FieldInfo& value);

bool nullable(const FieldInfo& field, Way way) {
  if (field.kind == FieldKind::json_value || field.kind == FieldKind::none) return true;
  if (field.kind == FieldKind::one_of) {
    return std::any_of(field.cases.begin(), field.cases.end(),
                       [&](const AnswerCase& c) { return nullable(c.answer, way); });
  }
  // A defaulted parameter is not nullable, though optional() reports that it may be missing: the
  // decoder passes its null on to be checked instead of treating it as absent.
  if (way == Way::sent) return field.presence == Presence::optional;
  return field.absent == Absent::null || field.absent == Absent::omitted_or_null;
}

bool optional(const FieldInfo& field, Way way) {
  if (way == Way::sent) return field.presence != Presence::required;
  return field.absent == Absent::omitted || field.absent == Absent::omitted_or_null;
}

// A record's name and fields, where the kind names one; why an open
// position stays open.
void add_record(Json& out, const FieldInfo& field, Way way) {
  if (field.kind == FieldKind::record || field.kind == FieldKind::record_list) {
    out["record"] = field.record.name;
    out["fields"] = describe_fields(field.record.fields, way);
  }
  if (!field.open.empty()) out["open"] = field.open;
}

Json describe_field(const FieldInfo& field, Way way) {
  Json out = Json::object();
  out["key"] = field.key;
  out["kind"] = kind_name(field.kind);
  out["optional"] = optional(field, way);
  out["nullable"] = nullable(field, way);
  add_record(out, field, way);
  return out;
}

Json describe_fields(std::span<const FieldInfo> fields, Way way) {
  Json out = Json::array();
  for (const FieldInfo& field : fields) out.push_back(describe_field(field, way));
  return out;
}

// A whole answer or payload: it has no key and is never left out.
Json describe_value(const FieldInfo& value) {
  Json out = Json::object();
  out["kind"] = kind_name(value.kind);
  out["nullable"] = nullable(value, Way::answered);
  add_record(out, value, Way::answered);
  if (value.kind == FieldKind::one_of) {
    out["by"] = value.by;
    Json cases = Json::array();
    // Each case goes through this same function, so its answer may be a record or another one_of.
    for (const AnswerCase& c : value.cases) cases.push_back(Json{{"when", c.when}, {"answer", describe_value(c.answer)}});
    out["cases"] = std::move(cases);
  }
  return out;
}

Json describe_errors(std::span<const ErrorCodeInfo> errors) {
  Json out = Json::array();
  for (const ErrorCodeInfo& e : errors) {
    Json entry{{"code", e.code}, {"prefix", e.prefix}};
    // A missing `joins` key, rather than an empty text, marks an error that lists no items.
    if (!e.joins.empty()) entry["joins"] = e.joins;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

Json describe_commands(const std::vector<const Command*>& commands, std::span<const EventInfo> events,
                       std::span<const ErrorCodeInfo> errors) {
  Json list = Json::array();
  // Commands keep the order they are passed in, so sorting them is up to the caller; only the
  // events are sorted below. The pointers are dereferenced unchecked and must not be null.
  for (const Command* c : commands) {
    Json entry = Json::object();
    entry["name"] = c->name;
    entry["exec"] = exec_name(c->exec);
    entry["lock"] = c->lock ? Json(c->lock->name()) : Json(nullptr);
    entry["state"] = c->state ? Json(state_name(*c->state)) : Json(nullptr);
    entry["params"] = describe_fields(c->args_spec().params, Way::sent);
    entry["answer"] = c->answer() ? describe_value(*c->answer()) : Json(nullptr);
    list.push_back(std::move(entry));
  }
  // The span's elements are const and cannot be reordered, so pointers to them are sorted instead.
  std::vector<const EventInfo*> sorted;
  for (const EventInfo& e : events) sorted.push_back(&e);
  std::sort(sorted.begin(), sorted.end(), [](const EventInfo* a, const EventInfo* b) { return a->name < b->name; });
  Json event_list = Json::array();
  for (const EventInfo* e : sorted) {
    event_list.push_back(Json{{"name", e->name}, {"payload", describe_value(e->payload)}});
  }
  Json out = Json::object();
  out["commands"] = std::move(list);
  out["events"] = std::move(event_list);
  out["errors"] = describe_errors(errors);
  return out;
}

}  // namespace tarvo
