#include "catalog/commands.h"

#include "catalog/backup/backup.h"
#include "catalog/listing.h"
#include "catalog/messages.h"
#include "catalog/projects/projects.h"
#include "catalog/sessions/sessions.h"
#include "catalog/spaces/spaces.h"
#include "catalog/studio_session.h"
#include "registry/decode.h"
#include "registry/registry.h"

namespace tarvo::catalog {

namespace {

using FK = FieldKind;
using PR = Presence;

// About what one record of each kind takes in the listing's text.
constexpr size_t kSnapshotBytesPerSession = 400;
constexpr size_t kSnapshotBytesPerProject = 400;

Result<Json> json_list(const Json& value) {
  if (!value.is_array()) return fail("invalid type: " + json::describe_unexpected(value) + ", expected a sequence");
  return value;
}

std::vector<Json> items(const Json& list) { return std::vector<Json>(list.begin(), list.end()); }

// The array form of a record may leave off trailing fields that have a
// default; the fields it gives are decoded as usual.
std::span<const FieldSpec> given_fields(const Json& value, std::span<const FieldSpec> fields) {
  if (!value.is_array() || value.size() >= fields.size()) return fields;
  for (size_t i = value.size(); i < fields.size(); ++i) {
    if (fields[i].presence != Presence::defaulted) return fields;
  }
  return fields.first(value.size());
}

// ---- request records --------------------------------------------------------

Result<std::any> decode_list_catalog(const Json& v) {
  static constexpr FieldSpec kFields[] = {
      {"query", FK::text, PR::optional},       {"scope", FK::text, PR::optional},
      {"sort", FK::text, PR::optional},        {"projectSort", FK::text, PR::optional},
      {"sessionSort", FK::text, PR::optional}, {"includeArchived", FK::boolean, PR::optional},
      {"dateRange", FK::text, PR::optional},   {"dateField", FK::text, PR::optional},
  };
  auto f = TRY(decode_record(v, "ListCatalogRequest", kFields));
  return std::any(ListCatalogRequest{
      f.opt_text("query"), f.opt_text("scope"), f.opt_text("sort"), f.opt_text("projectSort"),
      f.opt_text("sessionSort"), f.opt_boolean("includeArchived"), f.opt_text("dateRange"), f.opt_text("dateField")});
}

Result<std::any> decode_create_project(const Json& v) {
  static constexpr FieldSpec kFields[] = {
      {"name", FK::text}, {"folderPath", FK::text}, {"createFolder", FK::boolean, PR::defaulted}};
  auto f = TRY(decode_record(v, "CreateProjectRequest", given_fields(v, kFields)));
  return std::any(projects::CreateProjectRequest{f.text("name"), f.text("folderPath"), f.opt_boolean("createFolder")});
}

Result<std::any> decode_create_session(const Json& v) {
  static constexpr FieldSpec kFields[] = {{"projectId", FK::text}, {"title", FK::text, PR::optional}};
  auto f = TRY(decode_record(v, "CreateSessionRequest", kFields));
  return std::any(projects::CreateSessionRequest{f.text("projectId"), f.opt_text("title")});
}

Result<std::any> decode_rename_project(const Json& v) {
  static constexpr FieldSpec kFields[] = {{"projectId", FK::text}, {"name", FK::text}};
  auto f = TRY(decode_record(v, "RenameProjectRequest", kFields));
  return std::any(projects::RenameProjectRequest{f.text("projectId"), f.text("name")});
}

Result<std::any> decode_move_project(const Json& v) {
  static constexpr FieldSpec kFields[] = {{"projectId", FK::text}, {"folderPath", FK::text}};
  auto f = TRY(decode_record(v, "MoveProjectRequest", kFields));
  return std::any(projects::MoveProjectRequest{f.text("projectId"), f.text("folderPath")});
}

Result<std::any> decode_rename_session(const Json& v) {
  static constexpr FieldSpec kFields[] = {{"sessionId", FK::text}, {"title", FK::text}};
  auto f = TRY(decode_record(v, "RenameSessionRequest", kFields));
  return std::any(sessions::RenameSessionRequest{f.text("sessionId"), f.text("title")});
}

Result<std::any> decode_clone_session(const Json& v) {
  static constexpr FieldSpec kFields[] = {
      {"sourceSessionId", FK::text},
      {"title", FK::text},
      {"vundSessionId", FK::text, PR::optional},
      {"vundSessionFile", FK::text, PR::optional},
      {"preserveLineage", FK::boolean},
      {"messages", FK::nested, PR::required, json_list},
  };
  auto f = TRY(decode_record(v, "CloneSessionRequest", kFields));
  return std::any(sessions::CloneSessionRequest{f.text("sourceSessionId"), f.text("title"), f.opt_text("vundSessionId"),
                                                f.opt_text("vundSessionFile"), f.boolean("preserveLineage"),
                                                items(f.json("messages"))});
}

Result<std::any> decode_save_runtime(const Json& v) {
  static constexpr FieldSpec kFields[] = {{"sessionId", FK::text},
                                          {"vundSessionId", FK::text, PR::optional},
                                          {"vundSessionFile", FK::text, PR::optional},
                                          {"title", FK::text, PR::optional}};
  auto f = TRY(decode_record(v, "SaveRuntimeRequest", kFields));
  return std::any(sessions::SaveRuntimeRequest{f.text("sessionId"), f.opt_text("vundSessionId"),
                                               f.opt_text("vundSessionFile"), f.opt_text("title")});
}

Result<std::any> decode_mark_opened(const Json& v) {
  static constexpr FieldSpec kFields[] = {{"sessionId", FK::text}};
  auto f = TRY(decode_record(v, "MarkSessionOpenedRequest", kFields));
  return std::any(sessions::MarkSessionOpenedRequest{f.text("sessionId")});
}

Result<std::any> decode_save_messages(const Json& v) {
  static constexpr FieldSpec kFields[] = {{"sessionId", FK::text}, {"messages", FK::nested, PR::required, json_list}};
  auto f = TRY(decode_record(v, "SaveMessagesRequest", kFields));
  return std::any(SaveMessagesRequest{f.text("sessionId"), items(f.json("messages"))});
}

Result<std::any> decode_space_name(const Json& v) {
  static constexpr FieldSpec kFields[] = {{"name", FK::text}, {"spaceId", FK::text, PR::optional}};
  auto f = TRY(decode_record(v, "SpaceNameRequest", kFields));
  return std::any(spaces::SpaceNameRequest{f.text("name"), f.opt_text("spaceId")});
}

Result<std::any> decode_project_space(const Json& v) {
  static constexpr FieldSpec kFields[] = {{"projectId", FK::text}, {"spaceId", FK::text, PR::optional}};
  auto f = TRY(decode_record(v, "ProjectSpaceRequest", kFields));
  return std::any(spaces::ProjectSpaceRequest{f.text("projectId"), f.opt_text("spaceId")});
}

Result<std::any> decode_session_space(const Json& v) {
  static constexpr FieldSpec kFields[] = {{"sessionId", FK::text},
                                          {"spaceId", FK::text, PR::optional},
                                          {"inheritProjectSpace", FK::boolean, PR::defaulted}};
  auto f = TRY(decode_record(v, "SessionSpaceRequest", given_fields(v, kFields)));
  return std::any(spaces::SessionSpaceRequest{f.text("sessionId"), f.opt_text("spaceId"),
                                              f.opt_boolean("inheritProjectSpace").value_or(false)});
}

Result<std::any> decode_memberships(const Json& v) {
  static constexpr FieldSpec kFields[] = {
      {"spaceId", FK::text}, {"projectIds", FK::text_list}, {"sessionIds", FK::text_list}};
  auto f = TRY(decode_record(v, "SpaceMembershipsRequest", kFields));
  return std::any(
      spaces::SpaceMembershipsRequest{f.text("spaceId"), f.text_list("projectIds"), f.text_list("sessionIds")});
}

// ---- handlers ---------------------------------------------------------------

const CatalogState& state_of(Call& call) { return call.state<CatalogState>(); }

template <class T>
Result<Json> as_json(Result<T> value) {
  if (!value) return fail(std::move(value).error());
  return to_json(*value);
}

Result<Json> as_null(Status status) {
  if (!status) return fail(std::move(status).error());
  return Json(nullptr);
}

Result<Json> as_text(Result<std::string> value) {
  if (!value) return fail(std::move(value).error());
  return Json(std::move(*value));
}

// The listing is the largest answer: written straight to its text, without
// a tree to build and free.
Result<Json> list_catalog(Call& c) {
  const CatalogSnapshot snapshot = TRY(list_catalog_blocking(state_of(c), c.record<ListCatalogRequest>()));
  json::TextWriter out;
  out.reserve(kSnapshotBytesPerSession * snapshot.session_count + kSnapshotBytesPerProject * snapshot.project_count);
  write_json(out, snapshot);
  return prewritten(std::move(out));
}

Result<Json> ensure_default_project(Call& c) { return as_text(ensure_default_project_blocking(state_of(c))); }

Result<Json> create_project(Call& c) {
  return as_json(projects::create_project_blocking(state_of(c), c.record<projects::CreateProjectRequest>()));
}

Result<Json> create_session(Call& c) {
  return as_json(projects::create_session_blocking(state_of(c), c.record<projects::CreateSessionRequest>()));
}

Result<Json> rename_project(Call& c) {
  return as_json(projects::rename_project_blocking(state_of(c), c.record<projects::RenameProjectRequest>()));
}

Result<Json> move_project_folder(Call& c) {
  return as_json(projects::move_project_folder_blocking(state_of(c), c.record<projects::MoveProjectRequest>()));
}

Result<Json> set_project_archived(Call& c) {
  return as_json(projects::set_project_archived_blocking(state_of(c), c.text("projectId"), c.boolean("archived")));
}

Result<Json> delete_project_record(Call& c) {
  return as_null(projects::delete_project_record_blocking(state_of(c), c.text("projectId")));
}

Result<Json> rename_session(Call& c) {
  return as_json(sessions::rename_session_blocking(state_of(c), c.record<sessions::RenameSessionRequest>()));
}

Result<Json> set_session_archived(Call& c) {
  return as_json(sessions::set_session_archived_blocking(state_of(c), c.text("sessionId"), c.boolean("archived")));
}

Result<Json> delete_session_record(Call& c) {
  return as_null(sessions::delete_session_record_blocking(state_of(c), c.text("sessionId")));
}

Result<Json> clone_session_record(Call& c) {
  return as_json(sessions::clone_session_record_blocking(state_of(c), c.record<sessions::CloneSessionRequest>()));
}

Result<Json> save_session_runtime(Call& c) {
  return as_null(sessions::save_session_runtime_blocking(state_of(c), c.record<sessions::SaveRuntimeRequest>()));
}

Result<Json> mark_session_opened(Call& c) {
  return as_null(sessions::mark_session_opened_blocking(state_of(c), c.record<sessions::MarkSessionOpenedRequest>()));
}

Result<Json> load_session_messages(Call& c) { return load_session_messages_blocking(state_of(c), c.text("sessionId")); }

Result<Json> save_session_messages(Call& c) {
  return as_null(save_session_messages_blocking(state_of(c), c.record<SaveMessagesRequest>()));
}

Result<Json> create_client_space(Call& c) {
  return as_json(spaces::create_client_space_blocking(state_of(c), c.record<spaces::SpaceNameRequest>()));
}

Result<Json> rename_client_space(Call& c) {
  return as_json(spaces::rename_client_space_blocking(state_of(c), c.record<spaces::SpaceNameRequest>()));
}

Result<Json> delete_client_space(Call& c) {
  return as_null(spaces::delete_client_space_blocking(state_of(c), c.text("spaceId")));
}

Result<Json> set_project_client_space(Call& c) {
  return as_null(spaces::set_project_client_space_blocking(state_of(c), c.record<spaces::ProjectSpaceRequest>()));
}

Result<Json> set_session_client_space(Call& c) {
  return as_null(spaces::set_session_client_space_blocking(state_of(c), c.record<spaces::SessionSpaceRequest>()));
}

Result<Json> save_client_space_memberships(Call& c) {
  return as_null(
      spaces::save_client_space_memberships_blocking(state_of(c), c.record<spaces::SpaceMembershipsRequest>()));
}

Result<Json> backup_catalog(Call& c) {
  return as_text(backup::backup_catalog_blocking(state_of(c), c.text("destination")));
}

Result<Json> restore_catalog(Call& c) {
  return as_text(backup::restore_catalog_blocking(state_of(c), c.text("source")));
}

const Command kCommands[] = {
    {.name = "list_catalog",
     .params = {{"request", ParamKind::record}},
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .decoder = decode_list_catalog,
     .handler = list_catalog},
    {.name = "ensure_default_project",
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = ensure_default_project},
    {.name = "create_project",
     .params = {{"request", ParamKind::record}},
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .decoder = decode_create_project,
     .handler = create_project},
    {.name = "create_session",
     .params = {{"request", ParamKind::record}},
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .decoder = decode_create_session,
     .handler = create_session},
    {.name = "rename_project",
     .params = {{"request", ParamKind::record}},
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .decoder = decode_rename_project,
     .handler = rename_project},
    {.name = "move_project_folder",
     .params = {{"request", ParamKind::record}},
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .decoder = decode_move_project,
     .handler = move_project_folder},
    {.name = "set_project_archived",
     .params = {{"projectId"}, {"archived", ParamKind::boolean}},
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = set_project_archived},
    {.name = "delete_project_record",
     .params = {{"projectId"}},
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = delete_project_record},
    {.name = "rename_session",
     .params = {{"request", ParamKind::record}},
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .decoder = decode_rename_session,
     .handler = rename_session},
    {.name = "set_session_archived",
     .params = {{"sessionId"}, {"archived", ParamKind::boolean}},
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = set_session_archived},
    {.name = "delete_session_record",
     .params = {{"sessionId"}},
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = delete_session_record},
    {.name = "clone_session_record",
     .params = {{"request", ParamKind::record}},
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .decoder = decode_clone_session,
     .handler = clone_session_record},
    {.name = "save_session_runtime",
     .params = {{"request", ParamKind::record}},
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .decoder = decode_save_runtime,
     .handler = save_session_runtime},
    {.name = "mark_session_opened",
     .params = {{"request", ParamKind::record}},
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .decoder = decode_mark_opened,
     .handler = mark_session_opened},
    {.name = "load_session_messages",
     .params = {{"sessionId"}},
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = load_session_messages},
    {.name = "save_session_messages",
     .params = {{"request", ParamKind::record}},
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .decoder = decode_save_messages,
     .handler = save_session_messages},
    {.name = "create_client_space",
     .params = {{"request", ParamKind::record}},
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .decoder = decode_space_name,
     .handler = create_client_space},
    {.name = "rename_client_space",
     .params = {{"request", ParamKind::record}},
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .decoder = decode_space_name,
     .handler = rename_client_space},
    {.name = "delete_client_space",
     .params = {{"spaceId"}},
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = delete_client_space},
    {.name = "set_project_client_space",
     .params = {{"request", ParamKind::record}},
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .decoder = decode_project_space,
     .handler = set_project_client_space},
    {.name = "set_session_client_space",
     .params = {{"request", ParamKind::record}},
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .decoder = decode_session_space,
     .handler = set_session_client_space},
    {.name = "save_client_space_memberships",
     .params = {{"request", ParamKind::record}},
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .decoder = decode_memberships,
     .handler = save_client_space_memberships},
    {.name = "backup_catalog",
     .params = {{"destination"}},
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = backup_catalog},
    {.name = "restore_catalog",
     .params = {{"source"}},
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = restore_catalog},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::catalog
