/*
 * Binds the catalog's operations to the command names the page calls. Each entry of kCommands
 * pairs a name with a wire, which reads the arguments through one of the record descriptions,
 * calls a small handler and writes its answer. Most handlers only fetch the shared CatalogState
 * from the call and pass the request to the projects, sessions, spaces or backup code, whose value
 * or error goes back as it came. The listing and the conversation differ: their handlers build the
 * JSON text themselves and return it finished. Nothing is kept here between calls.
 */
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
// Estimates, not limits: they only size the reservation list_catalog makes before it writes. With
// 200 sessions and 10 projects it reserves 400 * 200 + 400 * 10 = 84,000 bytes.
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

// Each message is the page's own document, stored as it was saved.
constexpr std::string_view kPageMessages = "the page's own chat messages, stored and given back as it wrote them";

// The order of the fields matters as well as their names, because the array form matches values by
// position. Nine fields with a shortest length of 8 let only the last be missing, so a field put
// in the middle would shift every value after it for callers that send arrays.
constexpr auto kListCatalogRequest = record<ListCatalogRequest>(
    "ListCatalogRequest", field("query", &ListCatalogRequest::query), field("scope", &ListCatalogRequest::scope),
    field("sort", &ListCatalogRequest::sort), field("projectSort", &ListCatalogRequest::project_sort),
    field("sessionSort", &ListCatalogRequest::session_sort),
    field("includeArchived", &ListCatalogRequest::include_archived),
    field("dateRange", &ListCatalogRequest::date_range), field("dateField", &ListCatalogRequest::date_field),
    field("projectIds", &ListCatalogRequest::project_ids))
                                       .shortest_array(8);  // the array form may leave projectIds off

// sinceVersion stands beside the request, not inside it, so the filters go on to the listing
// alone. Whether it is present, not what it holds, picks the branch in list_catalog.
constexpr auto kListCatalogArgs =
    arguments<ListCatalogArgs>(field("request", &ListCatalogArgs::request, kListCatalogRequest),
                               field("sinceVersion", &ListCatalogArgs::since_version));

// An array of two, [name, folderPath], is enough and leaves createFolder at its default; a third
// value sets it.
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

// messages is an open field: the shape of a message is not described here, so the page can change
// what it stores in one without a change to this record.
constexpr auto kCloneSessionRequest = record<CloneSessionRequest>(
    "CloneSessionRequest", field("sourceSessionId", &CloneSessionRequest::source_session_id),
    field("title", &CloneSessionRequest::title), field("vundSessionId", &CloneSessionRequest::vund_session_id),
    field("vundSessionFile", &CloneSessionRequest::vund_session_file),
    field("preserveLineage", &CloneSessionRequest::preserve_lineage),
    open_field("messages", &CloneSessionRequest::messages, kPageMessages));

constexpr auto kSaveRuntimeRequest = record<SaveRuntimeRequest>(
    "SaveRuntimeRequest", field("sessionId", &SaveRuntimeRequest::session_id),
    field("vundSessionId", &SaveRuntimeRequest::vund_session_id),
    field("vundSessionFile", &SaveRuntimeRequest::vund_session_file), field("title", &SaveRuntimeRequest::title));

constexpr auto kMarkSessionOpenedRequest = record<MarkSessionOpenedRequest>(
    "MarkSessionOpenedRequest", field("sessionId", &MarkSessionOpenedRequest::session_id));

// Four fields with a shortest array of 2, so loadedCount and loadedRevision can both be left off.
// Whether loadedRevision came also decides what save_session_messages answers.
constexpr auto kSaveMessagesRequest =
    record<SaveMessagesRequest>("SaveMessagesRequest", field("sessionId", &SaveMessagesRequest::session_id),
                                open_field("messages", &SaveMessagesRequest::messages, kPageMessages),
                                field("loadedCount", &SaveMessagesRequest::loaded_count),
                                field("loadedRevision", &SaveMessagesRequest::loaded_revision))
        .shortest_array(2);  // the array form may leave the count read off

// Shared by create_client_space and rename_client_space, so a change to a field here reaches both
// commands.
constexpr auto kSpaceNameRequest = record<SpaceNameRequest>(
    "SpaceNameRequest", field("name", &SpaceNameRequest::name), field("spaceId", &SpaceNameRequest::space_id));

constexpr auto kProjectSpaceRequest =
    record<ProjectSpaceRequest>("ProjectSpaceRequest", field("projectId", &ProjectSpaceRequest::project_id),
                                field("spaceId", &ProjectSpaceRequest::space_id));

// A caller that sends an array can set inheritProjectSpace only by giving all three values; with
// two it keeps its default.
constexpr auto kSessionSpaceRequest =
    record<SessionSpaceRequest>("SessionSpaceRequest", field("sessionId", &SessionSpaceRequest::session_id),
                                field("spaceId", &SessionSpaceRequest::space_id),
                                defaulted("inheritProjectSpace", &SessionSpaceRequest::inherit_project_space))
        .shortest_array(2);

// Arrays of 3, 4 or 5 values are accepted. The two loaded lists have to stay last, since only the
// tail of an array can be left off.
constexpr auto kSpaceMembershipsRequest = record<SpaceMembershipsRequest>(
    "SpaceMembershipsRequest", field("spaceId", &SpaceMembershipsRequest::space_id),
    field("projectIds", &SpaceMembershipsRequest::project_ids),
    field("sessionIds", &SpaceMembershipsRequest::session_ids),
    field("loadedProjectIds", &SpaceMembershipsRequest::loaded_project_ids),
    field("loadedSessionIds", &SpaceMembershipsRequest::loaded_session_ids))
    .shortest_array(3);  // the array form may leave the members read off

// ---- plain arguments --------------------------------------------------------

struct ProjectArchived {
  std::string project_id;
  // The wanted state, not a toggle: the handler passes it on as given, so one command serves both
  // directions and sending it twice asks for the same thing.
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

// A struct around one string, because the reader needs a member to bind the argument's name to.
// The separate types also keep a handler that takes a ProjectId from accepting a SessionId by
// mistake.
struct ProjectId {
  std::string project_id;
};
constexpr auto kProjectId = arguments<ProjectId>(field("projectId", &ProjectId::project_id));

struct SessionId {
  std::string session_id;
};
constexpr auto kSessionId = arguments<SessionId>(field("sessionId", &SessionId::session_id));

// A long conversation may be read in parts counted from its end (the last
// messages first, to show them at once): `last` answers only the last so
// many, `allButLast` leaves so many off the end; neither answers them all.
// With `withRevision` true the answer is {messages, revision}: the revision
// of the conversation they were read from, which a save names.
struct MessagesArgs {
  std::string session_id;
  // Of 100 messages, last = 20 asks for the final 20 and allButLast = 20 for the 80 before them,
  // so the two calls together cover the conversation once, provided it did not grow in between.
  std::optional<int64_t> last;
  std::optional<int64_t> all_but_last;
  // Missing counts as false: load_session_messages reads it with value_or(false) and then answers
  // a bare array.
  std::optional<bool> with_revision;
};
constexpr auto kMessagesArgs =
    arguments<MessagesArgs>(field("sessionId", &MessagesArgs::session_id), field("last", &MessagesArgs::last),
                            field("allButLast", &MessagesArgs::all_but_last),
                            field("withRevision", &MessagesArgs::with_revision));

struct SpaceId {
  std::string space_id;
};
constexpr auto kSpaceId = arguments<SpaceId>(field("spaceId", &SpaceId::space_id));

// The path as the caller gave it: backup_catalog_blocking trims it, and refuses an empty one or
// one that reaches the live catalog under another spelling.
struct Destination {
  std::string destination;
};
constexpr auto kDestination = arguments<Destination>(field("destination", &Destination::destination));

// Also taken as given: the restore trims it, follows links, and refuses a path with no file behind
// it or the active catalog itself.
struct Source {
  std::string source;
};
constexpr auto kSource = arguments<Source>(field("source", &Source::source));

// ---- handlers ---------------------------------------------------------------

const CatalogState& state_of(Call& call) { return call.state<CatalogState>(); }

// The listing is the largest answer: written straight to its text, without
// a tree to build and free.
Result<Json> list_catalog(Call& c, const ListCatalogArgs& args) {
  // Stays empty until a listing has been read: TRY leaves the function on failure before reserve
  // or write_json runs, so an error never comes with part of a listing.
  json::TextWriter out;
  // Has to run before write_json, since reserving room helps only while the text is still to be
  // added.
  auto reserve = [&](const CatalogSnapshot& snapshot) {
    out.reserve(kSnapshotBytesPerSession * snapshot.session_count + kSnapshotBytesPerProject * snapshot.project_count);
  };
  // Only a caller that names a version can be answered without the records; one that names none
  // gets the full snapshot.
  if (args.since_version) {
    const VersionedListing listing = TRY(list_catalog_since(state_of(c), args.request, *args.since_version));
    // The snapshot may be absent, and then there is nothing to size. write_json still runs, so the
    // caller gets an answer in both cases.
    if (listing.snapshot) reserve(*listing.snapshot);
    write_json(out, listing);
  } else {
    const CatalogSnapshot snapshot = TRY(list_catalog_blocking(state_of(c), args.request));
    reserve(snapshot);
    write_json(out, snapshot);
  }
  // The writer is moved, so a large listing is not copied on its way out.
  return prewritten(std::move(out));
}

// The handler's return type is plain Json, which says nothing of the answer's shape, so the shape
// is declared here. What write_json puts out has to keep matching kCatalogListing.
constexpr auto kListCatalogAnswer = written_as(kCatalogListing);

// Takes no arguments and answers a plain string, so its table entry names the handler alone, with
// no reader or answer description.
Result<std::string> ensure_default_project(Call& c) {
  return ensure_default_project_blocking(state_of(c));
}

// Like the other forwarding handlers below, this adds no checks of its own: a rule about names,
// folders or ids belongs in the blocking function, whose Result is returned untouched, error text
// included.
Result<ProjectRecord> create_project(Call& c, const CreateProjectRequest& args) {
  return projects::create_project_blocking(state_of(c), args);
}

Result<SessionRecord> create_session(Call& c, const CreateSessionRequest& args) {
  return projects::create_session_blocking(state_of(c), args);
}

Result<ProjectRecord> rename_project(Call& c, const RenameProjectRequest& args) {
  return projects::rename_project_blocking(state_of(c), args);
}

Result<ProjectRecord> move_project_folder(Call& c, const MoveProjectRequest& args) {
  return projects::move_project_folder_blocking(state_of(c), args);
}

Result<ProjectRecord> set_project_archived(Call& c, const ProjectArchived& a) {
  return projects::set_project_archived_blocking(state_of(c), a.project_id, a.archived);
}

// Status carries success or an error and no value, so the caller is not given the deleted record
// back.
Status delete_project_record(Call& c, const ProjectId& a) {
  return projects::delete_project_record_blocking(state_of(c), a.project_id);
}

Result<SessionRecord> rename_session(Call& c, const RenameSessionRequest& args) {
  return sessions::rename_session_blocking(state_of(c), args);
}

Result<SessionRecord> set_session_archived(Call& c, const SessionArchived& a) {
  return sessions::set_session_archived_blocking(state_of(c), a.session_id, a.archived);
}

Status delete_session_record(Call& c, const SessionId& a) {
  return sessions::delete_session_record_blocking(state_of(c), a.session_id);
}

Result<SessionRecord> clone_session_record(Call& c, const CloneSessionRequest& args) {
  return sessions::clone_session_record_blocking(state_of(c), args);
}

Status save_session_runtime(Call& c, const SaveRuntimeRequest& args) {
  return sessions::save_session_runtime_blocking(state_of(c), args);
}

Status mark_session_opened(Call& c, const MarkSessionOpenedRequest& args) {
  return sessions::mark_session_opened_blocking(state_of(c), args);
}

// The conversation is written message by message as the answer's text, the
// bytes the whole tree would make: a long one is never held as one tree. A
// message that cannot be written (a string that is not UTF-8) takes the
// tree's way, which answers its error as it always did.
Result<Json> load_session_messages(Call& c, const MessagesArgs& a) {
  const std::string& id = a.session_id;
  const MessageWindow window{.last = a.last, .all_but_last = a.all_but_last};
  const bool with_revision = a.with_revision.value_or(false);
  // The opening depends on the form asked for: a lone bracket, or an object with its messages
  // array begun. The closing steps at the end of the function must match it.
  std::string text = with_revision ? "{\"messages\":[" : "[";
  // Length of the opening, 1 or 13 bytes. It must be taken before any message is added, because
  // take compares against it to tell the first message from the later ones.
  const size_t opened = text.size();
  bool written = true;
  const auto take = [&](const Json& message) {
    // Text longer than the opening means a message is already there. Two messages so give [a,b],
    // and a conversation with none gives [].
    if (text.size() > opened) text += ',';
    try {
      // -1 writes the message compactly, false keeps non-ASCII characters as UTF-8, and strict
      // throws on invalid UTF-8 instead of replacing it. The throw is caught here so that it does
      // not pass through the reader that called take.
      text += message.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const std::exception&) {
      written = false;
    }
    // False tells the reader that the message could not be written. The flag is never set back to
    // true, so the failure is still seen after the reading ends.
    return written;
  };
  std::string revision;
  if (with_revision) {
    // The revision comes out of the same call that hands over the messages. Fetching it separately
    // could pair these messages with the revision of a later save.
    revision = TRY(each_conversation_message(state_of(c), id, take, window));
  } else {
    TRYV(each_session_message(state_of(c), id, take, window));
  }
  // Checked before the text is closed: after a failed message it may end in a comma with nothing
  // behind it, so it is dropped, not sent.
  if (!written) return load_session_messages_blocking(state_of(c), id);
  text += ']';
  // The revision goes through Json to be quoted and escaped. One message {"a":1} with revision 7
  // ends as {"messages":[{"a":1}],"revision":"7"}.
  if (with_revision) text += ",\"revision\":" + Json(revision).dump() + "}";
  // Handed on as finished text, so the brackets and commas placed above must already form valid
  // JSON.
  return prewritten_dump(std::move(text));
}

constexpr auto kSessionMessages = open_value<Json>(
    "the page's own chat messages, stored and given back as it wrote them (with `withRevision`, as `messages` beside "
    "the conversation's `revision`)");
constexpr auto kSessionMessagesAnswer = written_as(kSessionMessages);

// The revision stored once saved, for a save that named one; a caller that
// names none (or only a count) is answered nothing, as before revisions.
Result<std::optional<std::string>> save_session_messages(Call& c, const SaveMessagesRequest& args) {
  // Tests whether a revision was given, not what it holds: an empty text still counts as named.
  const bool named = args.loaded_revision.has_value();
  // A failed save leaves here with its error, whether or not a revision was named, so an empty
  // answer still means that the save succeeded.
  std::string revision = TRY(save_session_messages_blocking(state_of(c), args));
  if (!named) return std::nullopt;
  return revision;
}

Result<ClientSpace> create_client_space(Call& c, const SpaceNameRequest& args) {
  return spaces::create_client_space_blocking(state_of(c), args);
}

Result<ClientSpace> rename_client_space(Call& c, const SpaceNameRequest& args) {
  return spaces::rename_client_space_blocking(state_of(c), args);
}

Status delete_client_space(Call& c, const SpaceId& a) {
  return spaces::delete_client_space_blocking(state_of(c), a.space_id);
}

Status set_project_client_space(Call& c, const ProjectSpaceRequest& args) {
  return spaces::set_project_client_space_blocking(state_of(c), args);
}

Status set_session_client_space(Call& c, const SessionSpaceRequest& args) {
  return spaces::set_session_client_space_blocking(state_of(c), args);
}

Status save_client_space_memberships(Call& c, const SpaceMembershipsRequest& args) {
  return spaces::save_client_space_memberships_blocking(state_of(c), args);
}

// By the time a path is answered, the copy has been checked, synced and renamed into place, so the
// call lasts as long as the whole backup.
Result<std::string> backup_catalog(Call& c, const Destination& a) {
  return backup::backup_catalog_blocking(state_of(c), a.destination);
}

// Once the backup is staged, the restore closes the change watch. The next watch opened raises the
// count at the front of the version text, say from 1 to 2, so a version taken before the restore
// does not match one taken after it.
Result<std::string> restore_catalog(Call& c, const Source& a) {
  return backup::restore_catalog_blocking(state_of(c), a.source);
}

// A wire lists the handler, then the argument reader if it takes arguments, then the answer
// description if it returns a record or finished text. Every entry must name StateId::catalog,
// because state_of asks the call for a CatalogState. Reads share the exec class of writes, in
// keeping with catalog operations running one at a time. A new handler cannot be called by name
// until it has an entry here.
const Command kCommands[] = {
    {.name = "list_catalog",
     .wire = wire<list_catalog, kListCatalogArgs, kListCatalogAnswer>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog},
    {.name = "ensure_default_project",
     .wire = wire<ensure_default_project>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog},
    {.name = "create_project",
     .wire = wire<create_project, kCreateProjectRequest, kProjectRecord>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog},
    {.name = "create_session",
     .wire = wire<create_session, kCreateSessionRequest, kSessionRecord>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog},
    {.name = "rename_project",
     .wire = wire<rename_project, kRenameProjectRequest, kProjectRecord>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog},
    {.name = "move_project_folder",
     .wire = wire<move_project_folder, kMoveProjectRequest, kProjectRecord>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog},
    {.name = "set_project_archived",
     .wire = wire<set_project_archived, kProjectArchived, kProjectRecord>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog},
    {.name = "delete_project_record",
     .wire = wire<delete_project_record, kProjectId>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog},
    {.name = "rename_session",
     .wire = wire<rename_session, kRenameSessionRequest, kSessionRecord>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog},
    {.name = "set_session_archived",
     .wire = wire<set_session_archived, kSessionArchived, kSessionRecord>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog},
    {.name = "delete_session_record",
     .wire = wire<delete_session_record, kSessionId>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog},
    {.name = "clone_session_record",
     .wire = wire<clone_session_record, kCloneSessionRequest, kSessionRecord>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog},
    {.name = "save_session_runtime",
     .wire = wire<save_session_runtime, kSaveRuntimeRequest>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog},
    {.name = "mark_session_opened",
     .wire = wire<mark_session_opened, kMarkSessionOpenedRequest>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog},
    {.name = "load_session_messages",
     .wire = wire<load_session_messages, kMessagesArgs, kSessionMessagesAnswer>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog},
    {.name = "save_session_messages",
     .wire = wire<save_session_messages, kSaveMessagesRequest>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog},
    {.name = "create_client_space",
     .wire = wire<create_client_space, kSpaceNameRequest, kClientSpace>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog},
    {.name = "rename_client_space",
     .wire = wire<rename_client_space, kSpaceNameRequest, kClientSpace>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog},
    {.name = "delete_client_space",
     .wire = wire<delete_client_space, kSpaceId>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog},
    {.name = "set_project_client_space",
     .wire = wire<set_project_client_space, kProjectSpaceRequest>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog},
    {.name = "set_session_client_space",
     .wire = wire<set_session_client_space, kSessionSpaceRequest>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog},
    {.name = "save_client_space_memberships",
     .wire = wire<save_client_space_memberships, kSpaceMembershipsRequest>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog},
    {.name = "backup_catalog",
     .wire = wire<backup_catalog, kDestination>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog},
    {.name = "restore_catalog",
     .wire = wire<restore_catalog, kSource>,
     .exec = ExecClass::catalog,
     .state = StateId::catalog},
};

}  // namespace

// The span points into the constant array above, which lives as long as the program, so callers
// may keep it without copying the entries.
std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::catalog
