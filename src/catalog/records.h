// The three records the front end sees (ProjectRecord, SessionRecord,
// ClientSpace) and the readers that build them from the database.
//
// JSON keys are written in their fixed order, every key present (null for
// an absent value).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/record.h"
#include "support/json.h"
#include "support/json_text.h"
#include "support/result.h"
#include "support/sqlite.h"

namespace tarvo::catalog {

struct SessionRecord {
  std::string id;
  std::string project_id;
  std::string title;
  std::optional<std::string> vund_session_id;
  std::optional<std::string> vund_session_file;
  std::string vund_origin;
  std::optional<std::string> forked_from_id;
  int64_t created_at = 0;
  int64_t updated_at = 0;
  int64_t last_opened_at = 0;
  int64_t message_count = 0;
  std::optional<int64_t> archived_at;
  std::optional<std::string> space_id;
  bool space_override = false;
};

struct ProjectRecord {
  std::string id;
  std::string name;
  std::string folder_path;  // display text of the stored folder
  bool folder_available = false;
  int64_t created_at = 0;
  int64_t updated_at = 0;
  int64_t last_opened_at = 0;
  std::optional<int64_t> archived_at;
  std::optional<std::string> space_id;
  std::vector<SessionRecord> sessions;
};

struct ClientSpace {
  std::string id;
  std::string name;
  int64_t created_at = 0;
};

constexpr auto kSessionRecord = record<SessionRecord>(
    "SessionRecord", field("id", &SessionRecord::id), field("projectId", &SessionRecord::project_id),
    field("title", &SessionRecord::title), field("vundSessionId", &SessionRecord::vund_session_id),
    field("vundSessionFile", &SessionRecord::vund_session_file), field("vundOrigin", &SessionRecord::vund_origin),
    field("forkedFromId", &SessionRecord::forked_from_id), field("createdAt", &SessionRecord::created_at),
    field("updatedAt", &SessionRecord::updated_at), field("lastOpenedAt", &SessionRecord::last_opened_at),
    field("messageCount", &SessionRecord::message_count), field("archivedAt", &SessionRecord::archived_at),
    field("spaceId", &SessionRecord::space_id), field("spaceOverride", &SessionRecord::space_override));

constexpr auto kProjectRecord = record<ProjectRecord>(
    "ProjectRecord", field("id", &ProjectRecord::id), field("name", &ProjectRecord::name),
    field("folderPath", &ProjectRecord::folder_path), field("folderAvailable", &ProjectRecord::folder_available),
    field("createdAt", &ProjectRecord::created_at), field("updatedAt", &ProjectRecord::updated_at),
    field("lastOpenedAt", &ProjectRecord::last_opened_at), field("archivedAt", &ProjectRecord::archived_at),
    field("spaceId", &ProjectRecord::space_id), field("sessions", &ProjectRecord::sessions, kSessionRecord));

constexpr auto kClientSpace =
    record<ClientSpace>("ClientSpace", field("id", &ClientSpace::id), field("name", &ClientSpace::name),
                        field("createdAt", &ClientSpace::created_at));

// The same records written straight to text: the bytes of their
// declarations' encode.
void write_json(json::TextWriter& out, const SessionRecord& session);
void write_json(json::TextWriter& out, const ProjectRecord& project);
void write_json(json::TextWriter& out, const ClientSpace& space);

// The one read of `sessions` that every SessionRecord comes from.
inline constexpr std::string_view kSessionQuery =
    "SELECT s.id, s.project_id, s.title, s.vund_session_id, s.vund_session_file, s.vund_origin, "
    "s.forked_from_id, s.created_at, s.updated_at, s.last_opened_at, "
    "(SELECT COUNT(*) FROM messages m WHERE m.session_id = s.id), s.archived_at, s.space_id, "
    "s.space_override FROM sessions s";

// The projects row every ProjectRecord is built from.
inline constexpr std::string_view kProjectColumns =
    "SELECT id, name, folder_path, created_at, updated_at, last_opened_at, archived_at, space_id FROM projects";

// The session query with each message count read from the counts the
// catalog keeps beside the messages (message_index.h): the same numbers,
// without walking the message index.
inline constexpr std::string_view kSessionQueryKeptCounts =
    "SELECT s.id, s.project_id, s.title, s.vund_session_id, s.vund_session_file, s.vund_origin, "
    "s.forked_from_id, s.created_at, s.updated_at, s.last_opened_at, "
    "COALESCE(c.message_count, 0), s.archived_at, s.space_id, s.space_override FROM sessions s "
    "LEFT JOIN session_message_counts c ON c.session_id = s.id";

Result<SessionRecord> row_to_session(const sqlite::Stmt& row);
// Every session of a project, archived ones included, in no particular order.
Result<std::vector<SessionRecord>> fetch_sessions(sqlite::Db& db, std::string_view project_id);
// The same with the kept counts; only where has_message_index says they are.
Result<std::vector<SessionRecord>> fetch_sessions_kept_counts(sqlite::Db& db, std::string_view project_id);
// One session by id; "Query returned no rows" when there is none.
Result<SessionRecord> fetch_session(sqlite::Db& db, std::string_view session_id);

// The project fields of one projects row (kProjectColumns order); sessions
// stay empty and folder_available false.
Result<ProjectRecord> row_to_project(const sqlite::Stmt& row);
// Whether the folder text names an existing directory right now.
bool folder_available(std::string_view folder_path);
// The project read back by id with all its sessions (for the answers of the
// project commands).
Result<ProjectRecord> fetch_project(sqlite::Db& db, std::string_view project_id);

}  // namespace tarvo::catalog
