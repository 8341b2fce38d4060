#include "registry/describe.h"

#include "registry/manifest.h"

namespace tarvo {

namespace {

Json describe_fields(std::span<const FieldInfo> fields);

Json describe_field(const FieldInfo& field) {
  Json out = Json::object();
  out["key"] = field.key;
  out["kind"] = kind_name(field.kind);
  out["optional"] = field.presence != Presence::required;
  out["nullable"] = field.presence == Presence::optional || field.kind == FieldKind::json_value;
  if (field.kind == FieldKind::record || field.kind == FieldKind::record_list) {
    out["record"] = field.record.name;
    out["fields"] = describe_fields(field.record.fields);
  }
  return out;
}

Json describe_fields(std::span<const FieldInfo> fields) {
  Json out = Json::array();
  for (const FieldInfo& field : fields) out.push_back(describe_field(field));
  return out;
}

}  // namespace

Json describe_commands(const std::vector<const Command*>& commands) {
  Json list = Json::array();
  for (const Command* c : commands) {
    Json entry = Json::object();
    entry["name"] = c->name;
    entry["exec"] = exec_name(c->exec);
    entry["lock"] = c->lock ? Json(c->lock->name()) : Json(nullptr);
    entry["state"] = c->state ? Json(state_name(*c->state)) : Json(nullptr);
    entry["params"] = describe_fields(c->args.params);
    list.push_back(std::move(entry));
  }
  Json out = Json::object();
  out["commands"] = std::move(list);
  return out;
}

}  // namespace tarvo
