/*
 * Turns catalog rows into records, and records into JSON objects. The fetch functions add a WHERE
 * to a shared query text, and the row readers take the columns by position, so a change to a
 * query's column list must be matched in its reader. A project is put together in three steps: its
 * own row, its sessions, then a look at the disk for whether the folder is there, which is not
 * read from the catalog.
 */
#include "catalog/records.h"

#include "catalog/util.h"
#include "support/fs.h"
#include "support/text.h"

namespace tarvo::catalog {

// Written in the declarations' key order; records_test holds the two together.
void write_json(json::TextWriter& out, const SessionRecord& s) {
  out.begin_object();
  out.key("id").string(s.id);
  out.key("projectId").string(s.project_id);
  out.key("title").string(s.title);
  out.key("vundSessionId").opt_string(s.vund_session_id);
  out.key("vundSessionFile").opt_string(s.vund_session_file);
  out.key("vundOrigin").string(s.vund_origin);
  out.key("forkedFromId").opt_string(s.forked_from_id);
  out.key("createdAt").integer(s.created_at);
  out.key("updatedAt").integer(s.updated_at);
  out.key("lastOpenedAt").integer(s.last_opened_at);
  out.key("messageCount").integer(s.message_count);
  out.key("archivedAt").opt_integer(s.archived_at);
  out.key("spaceId").opt_string(s.space_id);
  out.key("spaceOverride").boolean(s.space_override);
  out.end_object();
}

void write_json(json::TextWriter& out, const ProjectRecord& p) {
  out.begin_object();
  out.key("id").string(p.id);
  out.key("name").string(p.name);
  out.key("folderPath").string(p.folder_path);
  out.key("folderAvailable").boolean(p.folder_available);
  out.key("createdAt").integer(p.created_at);
  out.key("updatedAt").integer(p.updated_at);
  out.key("lastOpenedAt").integer(p.last_opened_at);
  out.key("archivedAt").opt_integer(p.archived_at);
  out.key("spaceId").opt_string(p.space_id);
  out.key("sessions").begin_array();
  // Sessions are nested whole, in the order the record holds them; a project with none gets an
  // empty array.
  for (const auto& s : p.sessions) write_json(out, s);
  out.end_array();
  out.end_object();
}

void write_json(json::TextWriter& out, const ClientSpace& space) {
  out.begin_object();
  out.key("id").string(space.id);
  out.key("name").string(space.name);
  out.key("createdAt").integer(space.created_at);
  out.end_object();
}

// The numbers are positions in the query's column list: a column put in the middle shifts all
// those after it. The first column that fails to read ends the call with its error, so no
// half-filled record is given out.
Result<SessionRecord> row_to_session(const sqlite::Stmt& row) {
  SessionRecord s;
  s.id = TRY(row.text(0));
  s.project_id = TRY(row.text(1));
  // Names another program stored with invalid UTF-8 are shown, not failed.
  s.title = text::lossy_utf8(TRY(row.text(2)));
  s.vund_session_id = TRY(row.opt_text(3));
  s.vund_session_file = TRY(row.opt_text(4));
  s.vund_origin = TRY(row.text(5));
  s.forked_from_id = TRY(row.opt_text(6));
  s.created_at = TRY(row.integer(7));
  s.updated_at = TRY(row.integer(8));
  s.last_opened_at = TRY(row.integer(9));
  s.message_count = TRY(row.integer(10));
  s.archived_at = TRY(row.opt_integer(11));
  s.space_id = TRY(row.opt_text(12));
  // Kept as an integer: 0 is false, and any other value is true.
  s.space_override = TRY(row.integer(13)) != 0;
  return s;
}

namespace {

// No rows gives an empty list, while one unreadable row fails the whole list. The WHERE is added
// at the end of the query, so the outer query sets no order and a caller that needs one must sort.
Result<std::vector<SessionRecord>> sessions_where(sqlite::Db& db, const std::string& sql, std::string_view value) {
  auto stmt = TRY(db.cached(sql));
  stmt.bind(1, value);
  std::vector<SessionRecord> out;
  while (TRY(stmt.step())) out.push_back(TRY(row_to_session(stmt)));
  return out;
}

}  // namespace

Result<std::vector<SessionRecord>> fetch_sessions(sqlite::Db& db, std::string_view project_id) {
  // Built once, on the first call, and the same text is then handed to the statement cache each
  // time. The query must name the sessions table s.
  static const std::string sql = std::string(kSessionQuery) + " WHERE s.project_id = ?1";
  return sessions_where(db, sql, project_id);
}

Result<std::vector<SessionRecord>> fetch_sessions_kept_counts(sqlite::Db& db, std::string_view project_id) {
  // Differs from fetch_sessions in the query alone. Both go through row_to_session, so the two
  // queries must list the same columns in the same order, the message count at position 10.
  static const std::string sql = std::string(kSessionQueryKeptCounts) + " WHERE s.project_id = ?1";
  return sessions_where(db, sql, project_id);
}

Result<SessionRecord> fetch_session(sqlite::Db& db, std::string_view session_id) {
  static const std::string sql = std::string(kSessionQuery) + " WHERE s.id = ?1";
  auto stmt = TRY(db.prepare(sql));
  stmt.bind(1, session_id);
  TRYV(stmt.first_row());
  return row_to_session(stmt);
}

// Leaves sessions and folder_available at their defaults, since the row does not hold them;
// fetch_project fills them in afterwards.
Result<ProjectRecord> row_to_project(const sqlite::Stmt& row) {
  ProjectRecord p;
  p.id = TRY(row.text(0));
  p.name = text::lossy_utf8(TRY(row.text(1)));
  p.folder_path = display_path(stdfs::path(TRY(row.text(2))));
  p.created_at = TRY(row.integer(3));
  p.updated_at = TRY(row.integer(4));
  p.last_opened_at = TRY(row.integer(5));
  p.archived_at = TRY(row.opt_integer(6));
  p.space_id = TRY(row.opt_text(7));
  return p;
}

// A link to a directory counts as one. The disk is looked at on each call, so the answer can
// change between two reads of the same project, as when a drive is unmounted.
bool folder_available(std::string_view folder_path) { return fs::is_dir(stdfs::path(folder_path), fs::Links::follow); }

Result<ProjectRecord> fetch_project(sqlite::Db& db, std::string_view project_id) {
  static const std::string sql = std::string(kProjectColumns) + " WHERE id = ?1";
  ProjectRecord project;
  {
    // The block ends this statement before the sessions are queried on the same connection, which
    // is why the record is declared outside it.
    auto stmt = TRY(db.prepare(sql));
    stmt.bind(1, project_id);
    TRYV(stmt.first_row());
    project = TRY(row_to_project(stmt));
  }
  project.sessions = TRY(fetch_sessions(db, project.id));
  project.folder_available = folder_available(project.folder_path);
  return project;
}

}  // namespace tarvo::catalog
