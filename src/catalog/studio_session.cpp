/*
 * Creates the default project with its first session, and holds the INSERT for sessions born in
 * the application. ensure_default_project_blocking makes the folder, turns it into canonical text,
 * then looks for a project with that text and inserts the missing rows in one write transaction.
 * It can run at every start: once the project exists it writes no rows and only answers the
 * folder.
 */
#include "catalog/studio_session.h"

#include "catalog/database.h"
#include "catalog/util.h"
#include "support/fs.h"
#include "support/hash.h"

namespace tarvo::catalog {

Status insert_studio_session(sqlite::Db& db, const StudioSession& s) {
  auto stmt = TRY(db.cached(
      "INSERT INTO sessions (id, project_id, title, vund_session_id, vund_session_file, vund_title, vund_origin, "
      "forked_from_id, created_at, updated_at, last_opened_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, NULL, 'studio', ?6, ?7, ?7, ?7)"));
  stmt.bind(1, s.id).bind(2, s.project_id).bind(3, s.title);
  stmt.bind(4, s.vund_session_id).bind(5, s.vund_session_file).bind(6, s.forked_from_id);
  stmt.bind(7, s.time);
  return stmt.run();
}

Result<std::string> ensure_default_project_blocking(const CatalogState& state) {
  if (auto made = fs::make_dirs(state.default_project_folder); !made) {
    return fail("não foi possível criar a pasta de trabalho padrão: " + made.error());
  }
  // Needs the folder made above; the resulting text is both what the lookup compares and what the
  // row stores.
  auto canonical = fs::canonicalize(state.default_project_folder);
  if (!canonical) return fail("não foi possível abrir a pasta de trabalho padrão: " + canonical.error());
  const std::string folder = display_path(*canonical);

  auto db = TRY(open(state));
  // The look and the insert in one write transaction: instances that start
  // together on a new data folder each wait for the one before and then
  // find its project, instead of all inserting it.
  auto tx = TRY(sqlite::Transaction::begin(db));
  {
    auto existing = TRY(db.prepare("SELECT 1 FROM projects WHERE lower(folder_path) = lower(?1) LIMIT 1"));
    existing.bind(1, folder);
    // Nothing is written yet, so leaving without a commit loses nothing.
    if (TRY(existing.step())) return folder;
  }

  const int64_t now = state.now_ms();
  const std::string project_id = hash::uuid_v4();
  const std::string session_id = hash::uuid_v4();
  auto insert = TRY(db.prepare(
      "INSERT INTO projects (id, name, folder_path, created_at, updated_at, last_opened_at) "
      "VALUES (?1, 'Ambiente local', ?2, ?3, ?3, ?3)"));
  insert.bind(1, project_id).bind(2, folder).bind(3, now);
  TRYV(insert.run());
  // The project row goes first because the session names its id; the single commit makes both
  // visible together.
  TRYV(insert_studio_session(db, {.id = session_id, .project_id = project_id, .title = "Sessão rápida", .time = now}));
  TRYV(tx.commit());
  return folder;
}

}  // namespace tarvo::catalog
