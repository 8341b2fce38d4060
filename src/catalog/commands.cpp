#include "catalog/commands.h"

#include "catalog/backup/backup.h"
#include "catalog/listing.h"
#include "catalog/messages.h"
#include "catalog/projects/projects.h"
#include "catalog/sessions/sessions.h"
#include "catalog/spaces/spaces.h"
#include "catalog/studio_session.h"
#include "registry/registry.h"

namespace tarvo::catalog {

namespace {

// About what one record of each kind takes in the listing's text.
constexpr size_t kSnapshotBytesPerSession = 400;
constexpr size_t kSnapshotBytesPerProject = 400;

// ---- request records --------------------------------------------------------

using projects::CreateProjectRequest;
using projects::CreateSessionRequest;
using projects::MoveProjectRequest;
using projects::RenameProjectRequest;
using sessions::CloneSessionRequest;
using sessions::MarkSessionOpenedRequest;
using sessions::RenameSessionRequest;
using sessions::SaveRuntimeRequest;
using spaces::ProjectSpaceRequest;
using spaces::SessionSpaceRequest;
using spaces::SpaceMembershipsRequest;
using spaces::SpaceNameRequest;

constexpr auto kListCatalogRequest = record<ListCatalogRequest>(
    "ListCatalogRequest", field("query", &ListCatalogRequest::query), field("scope", &ListCatalogRequest::scope),
    field("sort", &ListCatalogRequest::sort), field("projectSort", &ListCatalogRequest::project_sort),
    field("sessionSort", &ListCatalogRequest::session_sort),
    field("includeArchived", &ListCatalogRequest::include_archived),
    field("dateRange", &ListCatalogRequest::date_range), field("dateField", &ListCatalogRequest::date_field),
    field("projectIds", &ListCatalogRequest::project_ids))
                                       .shortest_array(8);  // the array form may leave projectIds off

constexpr auto kListCatalogArgs =
    arguments<ListCatalogArgs>(field("request", &ListCatalogArgs::request, kListCatalogRequest),
                               field("sinceVersion", &ListCatalogArgs::since_version));

constexpr auto kCreateProjectRequest =
    record<CreateProjectRequest>("CreateProjectRequest", field("name", &CreateProjectRequest::name),
                                 field("folderPath", &CreateProjectRequest::folder_path),
                                 defaulted("createFolder", &CreateProjectRequest::create_folder))
        .shortest_array(2);

constexpr auto kCreateSessionRequest =
    record<CreateSessionRequest>("CreateSessionRequest", field("projectId", &CreateSessionRequest::project_id),
                                 field("title", &CreateSessionRequest::title));

constexpr auto kRenameProjectRequest =
    record<RenameProjectRequest>("RenameProjectRequest", field("projectId", &RenameProjectRequest::project_id),
                                 field("name", &RenameProjectRequest::name));

constexpr auto kMoveProjectRequest =
    record<MoveProjectRequest>("MoveProjectRequest", field("projectId", &MoveProjectRequest::project_id),
                               field("folderPath", &MoveProjectRequest::folder_path));

constexpr auto kRenameSessionRequest =
    record<RenameSessionRequest>("RenameSessionRequest", field("sessionId", &RenameSessionRequest::session_id),
                                 field("title", &RenameSessionRequest::title));

constexpr auto kCloneSessionRequest = record<CloneSessionRequest>(
    "CloneSessionRequest", field("sourceSessionId", &CloneSessionRequest::source_session_id),
    field("title", &CloneSessionRequest::title), field("vundSessionId", &CloneSessionRequest::vund_session_id),
    field("vundSessionFile", &CloneSessionRequest::vund_session_file),
    field("preserveLineage", &CloneSessionRequest::preserve_lineage),
    field("messages", &CloneSessionRequest::messages));

constexpr auto kSaveRuntimeRequest = record<SaveRuntimeRequest>(
    "SaveRuntimeRequest", field("sessionId", &SaveRuntimeRequest::session_id),
    field("vundSessionId", &SaveRuntimeRequest::vund_session_id),
    field("vundSessionFile", &SaveRuntimeRequest::vund_session_file), field("title", &SaveRuntimeRequest::title));

constexpr auto kMarkSessionOpenedRequest = record<MarkSessionOpenedRequest>(
    "MarkSessionOpenedRequest", field("sessionId", &MarkSessionOpenedRequest::session_id));

constexpr auto kSaveMessagesRequest =
    record<SaveMessagesRequest>("SaveMessagesRequest", field("sessionId", &SaveMessagesRequest::session_id),
                                field("messages", &SaveMessagesRequest::messages));

constexpr auto kSpaceNameRequest = record<SpaceNameRequest>(
    "SpaceNameRequest", field("name", &SpaceNameRequest::name), field("spaceId", &SpaceNameRequest::space_id));

constexpr auto kProjectSpaceRequest =
    record<ProjectSpaceRequest>("ProjectSpaceRequest", field("projectId", &ProjectSpaceRequest::project_id),
                                field("spaceId", &ProjectSpaceRequest::space_id));

constexpr auto kSessionSpaceRequest =
    record<SessionSpaceRequest>("SessionSpaceRequest", field("sessionId", &SessionSpaceRequest::session_id),
                                field("spaceId", &SessionSpaceRequest::space_id),
                                defaulted("inheritProjectSpace", &SessionSpaceRequest::inherit_project_space))
        .shortest_array(2);

constexpr auto kSpaceMembershipsRequest = record<SpaceMembershipsRequest>(
    "SpaceMembershipsRequest", field("spaceId", &SpaceMembershipsRequest::space_id),
    field("projectIds", &SpaceMembershipsRequest::project_ids),
    field("sessionIds", &SpaceMembershipsRequest::session_ids));

// ---- plain arguments --------------------------------------------------------

struct ProjectArchived {
  std::string project_id;
  bool archived = false;
};
constexpr auto kProjectArchived = arguments<ProjectArchived>(field("projectId", &ProjectArchived::project_id),
                                                             field("archived", &ProjectArchived::archived));

struct SessionArchived {
  std::string session_id;
  bool archived = false;
};
constexpr auto kSessionArchived = arguments<SessionArchived>(field("sessionId", &SessionArchived::session_id),
                                                             field("archived", &SessionArchived::archived));

struct ProjectId {
  std::string project_id;
};
constexpr auto kProjectId = arguments<ProjectId>(field("projectId", &ProjectId::project_id));

struct SessionId {
  std::string session_id;
};
constexpr auto kSessionId = arguments<SessionId>(field("sessionId", &SessionId::session_id));

struct SpaceId {
  std::string space_id;
};
constexpr auto kSpaceId = arguments<SpaceId>(field("spaceId", &SpaceId::space_id));

struct Destination {
  std::string destination;
};
constexpr auto kDestination = arguments<Destination>(field("destination", &Destination::destination));

struct Source {
  std::string source;
};
constexpr auto kSource = arguments<Source>(field("source", &Source::source));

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
  const auto& args = c.args<ListCatalogArgs>();
  json::TextWriter out;
  auto reserve = [&](const CatalogSnapshot& snapshot) {
    out.reserve(kSnapshotBytesPerSession * snapshot.session_count + kSnapshotBytesPerProject * snapshot.project_count);
  };
  if (args.since_version) {
    const VersionedListing listing = TRY(list_catalog_since(state_of(c), args.request, *args.since_version));
    if (listing.snapshot) reserve(*listing.snapshot);
    write_json(out, listing);
  } else {
    const CatalogSnapshot snapshot = TRY(list_catalog_blocking(state_of(c), args.request));
    reserve(snapshot);
    write_json(out, snapshot);
  }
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
  const auto& a = c.args<ProjectArchived>();
  return as_json(projects::set_project_archived_blocking(state_of(c), a.project_id, a.archived));
}

Result<Json> delete_project_record(Call& c) {
  return as_null(projects::delete_project_record_blocking(state_of(c), c.args<ProjectId>().project_id));
}

Result<Json> rename_session(Call& c) {
  return as_json(sessions::rename_session_blocking(state_of(c), c.record<sessions::RenameSessionRequest>()));
}

Result<Json> set_session_archived(Call& c) {
  const auto& a = c.args<SessionArchived>();
  return as_json(sessions::set_session_archived_blocking(state_of(c), a.session_id, a.archived));
}

Result<Json> delete_session_record(Call& c) {
  return as_null(sessions::delete_session_record_blocking(state_of(c), c.args<SessionId>().session_id));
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

// The conversation is written message by message as the answer's text, the
// bytes the whole tree would make: a long one is never held as one tree. A
// message that cannot be written (a string that is not UTF-8) takes the
// tree's way, which answers its error as it always did.
Result<Json> load_session_messages(Call& c) {
  const std::string& id = c.args<SessionId>().session_id;
  std::string text = "[";
  bool written = true;
  TRYV(each_session_message(state_of(c), id, [&](const Json& message) {
    if (text.size() > 1) text += ',';
    try {
      text += message.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const std::exception&) {
      written = false;
    }
    return written;
  }));
  if (!written) return load_session_messages_blocking(state_of(c), id);
  text += ']';
  return prewritten_dump(std::move(text));
}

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
  return as_null(spaces::delete_client_space_blocking(state_of(c), c.args<SpaceId>().space_id));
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
  return as_text(backup::backup_catalog_blocking(state_of(c), c.args<Destination>().destination));
}

Result<Json> restore_catalog(Call& c) {
  return as_text(backup::restore_catalog_blocking(state_of(c), c.args<Source>().source));
}

const Command kCommands[] = {
    {.name = "list_catalog",
     .args = args_of<kListCatalogArgs>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = list_catalog},
    {.name = "ensure_default_project",
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = ensure_default_project},
    {.name = "create_project",
     .args = request_of<kCreateProjectRequest>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = create_project},
    {.name = "create_session",
     .args = request_of<kCreateSessionRequest>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = create_session},
    {.name = "rename_project",
     .args = request_of<kRenameProjectRequest>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = rename_project},
    {.name = "move_project_folder",
     .args = request_of<kMoveProjectRequest>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = move_project_folder},
    {.name = "set_project_archived",
     .args = args_of<kProjectArchived>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = set_project_archived},
    {.name = "delete_project_record",
     .args = args_of<kProjectId>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = delete_project_record},
    {.name = "rename_session",
     .args = request_of<kRenameSessionRequest>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = rename_session},
    {.name = "set_session_archived",
     .args = args_of<kSessionArchived>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = set_session_archived},
    {.name = "delete_session_record",
     .args = args_of<kSessionId>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = delete_session_record},
    {.name = "clone_session_record",
     .args = request_of<kCloneSessionRequest>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = clone_session_record},
    {.name = "save_session_runtime",
     .args = request_of<kSaveRuntimeRequest>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = save_session_runtime},
    {.name = "mark_session_opened",
     .args = request_of<kMarkSessionOpenedRequest>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = mark_session_opened},
    {.name = "load_session_messages",
     .args = args_of<kSessionId>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = load_session_messages},
    {.name = "save_session_messages",
     .args = request_of<kSaveMessagesRequest>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = save_session_messages},
    {.name = "create_client_space",
     .args = request_of<kSpaceNameRequest>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = create_client_space},
    {.name = "rename_client_space",
     .args = request_of<kSpaceNameRequest>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = rename_client_space},
    {.name = "delete_client_space",
     .args = args_of<kSpaceId>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = delete_client_space},
    {.name = "set_project_client_space",
     .args = request_of<kProjectSpaceRequest>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = set_project_client_space},
    {.name = "set_session_client_space",
     .args = request_of<kSessionSpaceRequest>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = set_session_client_space},
    {.name = "save_client_space_memberships",
     .args = request_of<kSpaceMembershipsRequest>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = save_client_space_memberships},
    {.name = "backup_catalog",
     .args = args_of<kDestination>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = backup_catalog},
    {.name = "restore_catalog",
     .args = args_of<kSource>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog,
     .handler = restore_catalog},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::catalog
