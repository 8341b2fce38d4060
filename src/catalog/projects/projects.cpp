/*
 * Checks what was asked, opens a connection of its own with open(state), writes, and reads the
 * stored rows back for the answer; a deletion answers a status alone. A refused name or folder is
 * turned away before the connection is opened. Commands that take several steps on the database
 * (creating, moving) do them in one transaction, while renaming, archiving and deleting are one
 * statement each and learn from the change count whether the id existed. Folders are resolved to
 * one canonical text before they are stored or compared.
 */
#include "catalog/projects/projects.h"

#include "catalog/database.h"
#include "catalog/studio_session.h"
#include "catalog/util.h"
#include "support/fs.h"
#include "support/hash.h"
#include "support/text.h"

namespace tarvo::catalog::projects {

namespace {

constexpr const char* kNameRequired = "Informe um nome para o projeto.";
constexpr const char* kNotADirectory = "A pasta escolhida não existe ou não é um diretório.";
constexpr const char* kProjectNotFound = "Projeto não encontrado.";
constexpr const char* kFolderTaken = "Esta pasta já está cadastrada como outro projeto.";

// The stored form of a folder: canonical absolute path as display text.
Result<std::string> folder_text(const std::string& folder) {
  // Two spellings of one folder must give one text, or the unique index would take them for two
  // projects: /srv/x/../app and /srv/app are both stored as /srv/app.
  auto canonical = fs::canonicalize(stdfs::path(folder));
  if (!canonical) return fail("não foi possível abrir a pasta: " + canonical.error());
  return display_path(*canonical);
}

// The count belongs to the connection's last finished write, so this must be asked right after the
// statement it judges. An UPDATE of an unknown id succeeds with 0 changes, and this check is what
// makes it an error; writing the value a row already has still counts as 1.
Status expect_one_change(const sqlite::Db& db) {
  if (db.changes() != 1) return fail(kProjectNotFound);
  return {};
}

}  // namespace

Result<ProjectRecord> create_project_blocking(const CatalogState& state, CreateProjectRequest request) {
  const std::string name = text::trim(request.name);
  const std::string folder = text::trim(request.folder_path);
  // Comes before the folder is looked at, so that a request without a name never creates a
  // directory.
  if (name.empty()) return fail(kNameRequired);
  // System calls stop at a NUL, so they would look at a shorter path than the one asked for.
  if (fs::has_nul(folder)) return fail(kNotADirectory);
  if (!fs::is_dir(folder, fs::Links::follow)) {
    // An unset create_folder counts as no.
    if (!request.create_folder.value_or(false)) return fail(kNotADirectory);
    if (auto made = fs::make_dirs(folder); !made) return fail("não foi possível criar a pasta do projeto: " + made.error());
  }
  // Resolved only now, once the folder is known to exist or has just been made.
  const std::string folder_path = TRY(folder_text(folder));

  const std::string project_id = hash::uuid_v4();
  const int64_t now = state.now_ms();
  auto db = TRY(open(state));
  {
    // The project and its first session are committed together, so neither is stored without the
    // other.
    auto tx = TRY(sqlite::Transaction::begin(db));
    auto insert = TRY(db.prepare(
        "INSERT INTO projects (id, name, folder_path, created_at, updated_at, last_opened_at) "
        "VALUES (?1, ?2, ?3, ?4, ?4, ?4)"));
    insert.bind(1, project_id).bind(2, name).bind(3, folder_path).bind(4, now);
    if (auto ok = insert.run(); !ok) {
      // No look beforehand is needed: the id is a fresh UUID, so a clash here means the folder is
      // taken. Other failures keep their own text.
      if (sqlite::is_unique_violation(insert.error_code())) return fail("Esta pasta já está cadastrada como projeto.");
      return fail(ok.error());
    }
    const std::string session_id = hash::uuid_v4();
    TRYV(insert_studio_session(db, {.id = session_id, .project_id = project_id, .title = kNewSessionTitle, .time = now}));
    TRYV(tx.commit());
  }

  ProjectRecord project;
  project.id = project_id;
  project.name = name;
  project.folder_path = folder_path;
  project.folder_available = folder_available(folder_path);
  // The three times are equal, as in the row, where the one parameter ?4 fills all three columns.
  project.created_at = project.updated_at = project.last_opened_at = now;
  project.sessions = TRY(fetch_sessions(db, project_id));
  return project;
}

Result<SessionRecord> create_session_blocking(const CatalogState& state, CreateSessionRequest request) {
  auto db = TRY(open(state));
  const std::string session_id = hash::uuid_v4();
  const int64_t now = state.now_ms();
  std::string title = request.title ? text::trim(*request.title) : std::string();
  // A title that is missing, or blank once trimmed, gets the default one.
  if (title.empty()) title = kNewSessionTitle;
  {
    // The look and the insert in one write transaction: a project another
    // window deletes meanwhile is not found, rather than refused by the
    // database's foreign key.
    auto tx = TRY(sqlite::Transaction::begin(db));
    auto exists = TRY(db.prepare("SELECT 1 FROM projects WHERE id = ?1"));
    exists.bind(1, request.project_id);
    if (!TRY(exists.step())) return fail(kProjectNotFound);
    TRYV(insert_studio_session(db, {.id = session_id, .project_id = request.project_id, .title = title, .time = now}));
    TRYV(tx.commit());
  }
  return fetch_session(db, session_id);
}

Result<ProjectRecord> rename_project_blocking(const CatalogState& state, RenameProjectRequest request) {
  const std::string name = text::trim(request.name);
  if (name.empty()) return fail(kNameRequired);
  auto db = TRY(open(state));
  {
    auto update = TRY(db.prepare("UPDATE projects SET name = ?2 WHERE id = ?1"));
    update.bind(1, request.project_id).bind(2, name);
    // A lone statement is its own transaction in SQLite, so none is begun here.
    TRYV(update.run());
  }
  TRYV(expect_one_change(db));
  return fetch_project(db, request.project_id);
}

Result<ProjectRecord> move_project_folder_blocking(const CatalogState& state, MoveProjectRequest request) {
  const std::string folder = text::trim(request.folder_path);
  if (fs::has_nul(folder) || !fs::is_dir(folder, fs::Links::follow)) return fail(kNotADirectory);
  const std::string folder_path = TRY(folder_text(folder));
  auto db = TRY(open(state));
  {
    // The look and the move in one write transaction: another window moving
    // a project to the same folder meanwhile is found by the look, rather
    // than refused by the database's unique index. Folders are compared as
    // the index and the file system compare them, letter case included.
    auto tx = TRY(sqlite::Transaction::begin(db));
    // The project's own row is left out of the look, so moving a project to the folder it already
    // has succeeds instead of reporting the folder as taken.
    auto taken = TRY(db.prepare("SELECT id FROM projects WHERE folder_path = ?1 AND id <> ?2 LIMIT 1"));
    taken.bind(1, folder_path).bind(2, request.project_id);
    if (TRY(taken.step())) return fail(kFolderTaken);
    auto update = TRY(db.prepare("UPDATE projects SET folder_path = ?2 WHERE id = ?1"));
    update.bind(1, request.project_id).bind(2, folder_path);
    TRYV(update.run());
    // Asked before the commit, so an unknown project ends the command with nothing committed.
    TRYV(expect_one_change(db));
    TRYV(tx.commit());
  }
  return fetch_project(db, request.project_id);
}

Result<ProjectRecord> set_project_archived_blocking(const CatalogState& state, std::string project_id, bool archived) {
  auto db = TRY(open(state));
  const int64_t now = state.now_ms();
  {
    auto update = TRY(db.prepare("UPDATE projects SET archived_at = ?2 WHERE id = ?1"));
    // Archiving stores the present time, and doing it again replaces the earlier one; unarchiving
    // stores no value.
    update.bind(1, project_id).bind(2, archived ? std::optional<int64_t>(now) : std::nullopt);
    TRYV(update.run());
  }
  TRYV(expect_one_change(db));
  return fetch_project(db, project_id);
}

Status delete_project_record_blocking(const CatalogState& state, std::string project_id) {
  auto db = TRY(open(state));
  {
    // Names the projects row alone: what becomes of rows that refer to it is up to the schema's
    // foreign keys, and the folder on disk is not touched.
    auto remove = TRY(db.prepare("DELETE FROM projects WHERE id = ?1"));
    remove.bind(1, project_id);
    TRYV(remove.run());
  }
  return expect_one_change(db);
}

}  // namespace tarvo::catalog::projects
