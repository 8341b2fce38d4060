/*
 * Carries out the writes that concern one session, each function on a connection it opens from the
 * catalog state. Updates and deletes aimed at one existing session go through write_one, which
 * turns a wrong row count into the message its caller chose. Rename, archive and clone then read
 * the session back with fetch_session, so the answer holds the stored row and its current message
 * count. Clone wraps its read and its inserts in one transaction, so that a new session is never
 * stored without its messages.
 */
#include "catalog/sessions/sessions.h"

#include "catalog/database.h"
#include "catalog/messages.h"
#include "catalog/studio_session.h"
#include "support/hash.h"
#include "support/text.h"

namespace tarvo::catalog::sessions {

namespace {

constexpr const char* kSessionNotFound = "Sessão não encontrada.";
constexpr const char* kSessionGone = "A sessão não existe mais no catálogo.";

// Runs a one-row write; `missing` when it changed anything but one row.
template <class Bind>
Status write_one(sqlite::Db& db, std::string_view sql, Bind bind, const char* missing) {
  {
    auto stmt = TRY(db.prepare(sql));
    bind(stmt);
    TRYV(stmt.run());
  }
  // SQLite counts rows matched by WHERE even when the new value equals the old, so renaming to the
  // same title still counts one. Zero means that the id matched nothing.
  if (db.changes() != 1) return fail(missing);
  return {};
}

}  // namespace

Result<SessionRecord> rename_session_blocking(const CatalogState& state, RenameSessionRequest request) {
  // Trimming comes before the check, so a title of spaces alone is refused before the database is
  // opened.
  const std::string title = text::trim(request.title);
  if (title.empty()) return fail("Informe um título para a sessão.");
  auto db = TRY(open(state));
  TRYV(write_one(
      db, "UPDATE sessions SET title = ?2 WHERE id = ?1",
      [&](sqlite::Stmt& s) { s.bind(1, request.session_id).bind(2, title); }, kSessionNotFound));
  return fetch_session(db, request.session_id);
}

Result<SessionRecord> set_session_archived_blocking(const CatalogState& state, std::string session_id, bool archived) {
  auto db = TRY(open(state));
  // No value is bound as NULL, which clears the archive mark. Archiving a session that is archived
  // already replaces its time with the current one.
  const std::optional<int64_t> value = archived ? std::optional<int64_t>(state.now_ms()) : std::nullopt;
  TRYV(write_one(
      db, "UPDATE sessions SET archived_at = ?2 WHERE id = ?1",
      [&](sqlite::Stmt& s) { s.bind(1, session_id).bind(2, value); }, kSessionNotFound));
  return fetch_session(db, session_id);
}

Status delete_session_record_blocking(const CatalogState& state, std::string session_id) {
  auto db = TRY(open(state));
  return write_one(
      db, "DELETE FROM sessions WHERE id = ?1", [&](sqlite::Stmt& s) { s.bind(1, session_id); }, kSessionNotFound);
}

Result<SessionRecord> clone_session_record_blocking(const CatalogState& state, CloneSessionRequest request) {
  auto db = TRY(open(state));
  const std::string id = hash::uuid_v4();
  const int64_t t = state.now_ms();
  const std::string title = text::trim(request.title);

  // The payload texts are built before the transaction begins, so that it spans database work
  // only.
  std::vector<std::string> payloads;
  payloads.reserve(request.messages.size());
  for (const auto& m : request.messages) payloads.push_back(payload_text(m));

  {
    // The source is read inside the write transaction: one another window
    // deletes meanwhile is not found, rather than refused by the database's
    // foreign keys.
    auto tx = TRY(sqlite::Transaction::begin(db));
    const SessionRecord source = TRY(fetch_session(db, request.source_session_id));
    // The source lends its project and, when lineage is kept, its id. The agent link, title and
    // messages come from the request.
    TRYV(insert_studio_session(db, {.id = id,
                                    .project_id = source.project_id,
                                    .title = title,
                                    .vund_session_id = request.vund_session_id,
                                    .vund_session_file = request.vund_session_file,
                                    .forked_from_id = request.preserve_lineage ? std::optional(source.id) : std::nullopt,
                                    .time = t}));
    // The message rows carry the new session's id, so the session has to be inserted first.
    TRYV(insert_payloads(db, id, payloads, 0, t));
    TRYV(tx.commit());
  }
  return fetch_session(db, id);
}

Status save_session_runtime_blocking(const CatalogState& state, SaveRuntimeRequest request) {
  // Absent values keep what is stored, and a blank title counts as absent. With "  Plan " the
  // title becomes "Plan", and vund_title follows only if the request or the row holds a link.
  auto db = TRY(open(state));
  // Every expression sees the row as it was before the statement.
  return write_one(
      db,
      "UPDATE sessions SET "
      "vund_session_id = COALESCE(?2, vund_session_id), "
      "vund_session_file = COALESCE(?3, vund_session_file), "
      "title = COALESCE(NULLIF(TRIM(?4), ''), title), "
      "vund_title = CASE WHEN NULLIF(TRIM(?4), '') IS NOT NULL "
      "AND (COALESCE(?2, vund_session_id) IS NOT NULL OR COALESCE(?3, vund_session_file) IS NOT NULL) "
      "THEN TRIM(?4) ELSE vund_title END "
      "WHERE id = ?1",
      [&](sqlite::Stmt& s) {
        s.bind(1, request.session_id).bind(2, request.vund_session_id).bind(3, request.vund_session_file);
        s.bind(4, request.title);
      },
      kSessionGone);
}

Status mark_session_opened_blocking(const CatalogState& state, MarkSessionOpenedRequest request) {
  auto db = TRY(open(state));
  const int64_t t = state.now_ms();
  TRYV(write_one(
      db, "UPDATE sessions SET last_opened_at = ?2 WHERE id = ?1",
      [&](sqlite::Stmt& s) { s.bind(1, request.session_id).bind(2, t); }, kSessionGone));
  // The project is reached through the session and gets the same time. A missing session has
  // already returned above, leaving the project untouched.
  auto stmt = TRY(db.prepare(
      "UPDATE projects SET last_opened_at = ?2 WHERE id = (SELECT project_id FROM sessions WHERE id = ?1)"));
  stmt.bind(1, request.session_id).bind(2, t);
  return stmt.run();
}

}  // namespace tarvo::catalog::sessions
