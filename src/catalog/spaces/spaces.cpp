/*
 * Keeps client spaces and decides which projects and sessions belong to them. A session with
 * space_override 0 follows its project's space; with 1 its own space_id counts, and NULL there
 * means no space at all. The _blocking functions open a connection and hand over to the _in
 * functions, which do the work. Writes that check a space or touch several rows run in a
 * transaction, and a failed step returns before the commit. Saving memberships is the longest
 * path: it compares the members the caller loaded, then rewrites projects and sessions in a fixed
 * order.
 */
#include "catalog/spaces/spaces.h"

#include <algorithm>

#include "catalog/database.h"
#include "support/hash.h"
#include "support/text.h"

namespace tarvo::catalog::spaces {

namespace {

// The limit is also spelled out in the text of kNameRule, so the two have to change together.
constexpr size_t kMaxNameChars = 80;
constexpr const char* kNameRule = "Informe um nome de espaço com até 80 caracteres.";
constexpr const char* kNameTaken = "Já existe um espaço com esse nome.";
constexpr const char* kSpaceMissing = "Espaço ausente";
constexpr const char* kSpaceNotFound = "Espaço não encontrado.";
constexpr const char* kProjectNotFound = "Projeto não encontrado.";
constexpr const char* kSessionNotFound = "Sessão não encontrada.";
constexpr const char* kProjectGone = "Um dos projetos selecionados não existe mais.";
constexpr const char* kSessionGone = "Uma das sessões selecionadas não existe mais.";

Result<std::string> valid_name(std::string_view name) {
  std::string trimmed = text::trim(name);
  // The length is taken after trimming and in characters, not bytes: 80 characters between two
  // spaces pass, 81 without spaces do not.
  const size_t chars = text::char_count(trimmed);
  if (chars < 1 || chars > kMaxNameChars) return fail(kNameRule);
  return trimmed;
}

// A uniqueness failure is reported as a taken name, which fits both callers: create uses a fresh
// UUID as id, and rename leaves the id alone. Other errors pass through unchanged.
Status name_write(sqlite::Stmt& stmt) {
  if (auto ok = stmt.run(); !ok) {
    if (sqlite::is_unique_violation(stmt.error_code())) return fail(kNameTaken);
    return ok;
  }
  return {};
}

bool listed(const std::vector<std::string>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Runs a prepared write and answers how many rows it changed.
template <class Bind>
Result<int64_t> write(sqlite::Db& db, std::string_view sql, Bind bind) {
  auto stmt = TRY(db.prepare(sql));
  bind(stmt);
  TRYV(stmt.run());
  // The count belongs to the latest write on the connection, so it is read before anything else
  // runs. Rows changed by foreign key actions are not in it.
  return db.changes();
}

}  // namespace

Result<ClientSpace> create_client_space_in(sqlite::Db& db, std::string_view name, int64_t now) {
  // Statement expressions inside a braced initializer leak on early return:
  // every member is computed first.
  std::string trimmed = TRY(valid_name(name));
  ClientSpace space{hash::uuid_v4(), std::move(trimmed), now};
  auto stmt = TRY(db.prepare("INSERT INTO client_spaces (id, name, created_at) VALUES (?1, ?2, ?3)"));
  stmt.bind(1, space.id).bind(2, space.name).bind(3, space.created_at);
  TRYV(name_write(stmt));
  return space;
}

Result<ClientSpace> rename_client_space_in(sqlite::Db& db, std::string_view space_id, std::string_view name) {
  const std::string trimmed = TRY(valid_name(name));
  {
    auto stmt = TRY(db.prepare("UPDATE client_spaces SET name = ?1 WHERE id = ?2"));
    stmt.bind(1, trimmed).bind(2, space_id);
    TRYV(name_write(stmt));
  }
  // An unknown id matches no row and so cannot clash on the name either: it ends here even when
  // the name is in use.
  if (db.changes() == 0) return fail(kSpaceNotFound);
  auto stmt = TRY(db.prepare("SELECT created_at FROM client_spaces WHERE id = ?1"));
  stmt.bind(1, space_id);
  TRYV(stmt.first_row());
  const int64_t created_at = TRY(stmt.integer(0));
  return ClientSpace{std::string(space_id), trimmed, created_at};
}

Status delete_client_space_in(sqlite::Db& db, std::string_view space_id) {
  auto tx = TRY(sqlite::Transaction::begin(db));
  // Sessions assigned to the space go back to following their project, which may place them in
  // another space. This runs before the delete, while space_id still tells which sessions they
  // are.
  TRY(write(db, "UPDATE sessions SET space_id = NULL, space_override = 0 WHERE space_id = ?1",
            [&](sqlite::Stmt& s) { s.bind(1, space_id); }));
  // ON DELETE SET NULL takes the space's projects out of it.
  const int64_t deleted =
      TRY(write(db, "DELETE FROM client_spaces WHERE id = ?1", [&](sqlite::Stmt& s) { s.bind(1, space_id); }));
  // An unknown space is noticed only now, and returning before the commit keeps the update above
  // from being stored.
  if (deleted == 0) return fail(kSpaceNotFound);
  return tx.commit();
}

namespace {

Status require_space(sqlite::Db& db, std::string_view space_id) {
  // EXISTS yields one row with 0 or 1 in either case, so a missing space shows as 0 and not as an
  // empty result.
  auto stmt = TRY(db.prepare("SELECT EXISTS(SELECT 1 FROM client_spaces WHERE id = ?1)"));
  stmt.bind(1, space_id);
  TRYV(stmt.first_row());
  if (TRY(stmt.integer(0)) == 0) return fail(kSpaceNotFound);
  return {};
}

// A space given must exist when the write lands: looked for inside the
// write's own transaction, so that a removal in another window cannot fall
// between the look and the write.
Status require_space_if_given(sqlite::Db& db, const std::optional<std::string>& space_id) {
  return space_id ? require_space(db, *space_id) : Status{};
}

}  // namespace

Status set_project_client_space_in(sqlite::Db& db, std::string_view project_id,
                                   const std::optional<std::string>& space_id) {
  auto tx = TRY(sqlite::Transaction::begin(db));
  TRYV(require_space_if_given(db, space_id));
  // No session row needs a change: those with space_override 0 move along with the project, and
  // those with 1 stay where they are.
  const int64_t changed = TRY(write(db, "UPDATE projects SET space_id = ?1 WHERE id = ?2",
                                    [&](sqlite::Stmt& s) { s.bind(1, space_id).bind(2, project_id); }));
  if (changed == 0) return fail(kProjectNotFound);
  return tx.commit();
}

Status set_session_client_space_in(sqlite::Db& db, std::string_view session_id,
                                   const std::optional<std::string>& space_id, bool inherit) {
  // Inheriting wins over a given space, which is then neither stored nor looked up. The pair
  // written is (NULL, 0) to follow the project, (A, 1) for space A, and (NULL, 1) to stay out of
  // every space.
  const std::optional<std::string> new_space = inherit ? std::nullopt : space_id;
  const int64_t override_flag = inherit ? 0 : 1;
  auto tx = TRY(sqlite::Transaction::begin(db));
  TRYV(require_space_if_given(db, new_space));
  const int64_t changed =
      TRY(write(db, "UPDATE sessions SET space_id = ?1, space_override = ?2 WHERE id = ?3",
                [&](sqlite::Stmt& s) { s.bind(1, new_space).bind(2, override_flag).bind(3, session_id); }));
  if (changed == 0) return fail(kSessionNotFound);
  return tx.commit();
}

namespace {

using Ids = std::vector<std::string>;

// The space holds exactly the given projects.
Status assign_projects(sqlite::Db& db, std::string_view space_id, const Ids& project_ids) {
  // The space is emptied first, so projects left out of the list drop out without being compared.
  // A listed project that was in another space is moved here, and an id listed twice is just
  // written twice.
  TRY(write(db, "UPDATE projects SET space_id = NULL WHERE space_id = ?1",
            [&](sqlite::Stmt& s) { s.bind(1, space_id); }));
  for (const auto& project_id : project_ids) {
    const int64_t changed = TRY(write(db, "UPDATE projects SET space_id = ?1 WHERE id = ?2",
                                      [&](sqlite::Stmt& s) { s.bind(1, space_id).bind(2, project_id); }));
    if (changed == 0) return fail(kProjectGone);
  }
  return {};
}

// Sessions assigned to the space by their own assignment and not given:
// out of the space that their project now has, or back to following it.
Status release_unlisted_sessions(sqlite::Db& db, std::string_view space_id, const Ids& project_ids,
                                 const Ids& session_ids) {
  // The rows are collected before any is changed, because the loop below updates the very column
  // this query filters on, and SQLite does not define what a running SELECT sees of such changes.
  std::vector<std::pair<std::string, std::string>> assigned;
  {
    auto stmt = TRY(db.prepare("SELECT id, project_id FROM sessions WHERE space_id = ?1"));
    stmt.bind(1, space_id);
    while (TRY(stmt.step())) {
      std::string session_id = TRY(stmt.text(0));
      std::string project_id = TRY(stmt.text(1));
      assigned.emplace_back(std::move(session_id), std::move(project_id));
    }
  }
  for (const auto& [session_id, project_id] : assigned) {
    if (listed(session_ids, session_id)) continue;
    // Take an unlisted session assigned to the space. If its project is listed, following it would
    // bring the session back in, so it gets (NULL, 1). If the project is not listed, (NULL, 0)
    // lets it follow the project again.
    const int64_t override_flag = listed(project_ids, project_id) ? 1 : 0;
    TRY(write(db, "UPDATE sessions SET space_id = NULL, space_override = ?1 WHERE id = ?2",
              [&](sqlite::Stmt& s) { s.bind(1, override_flag).bind(2, session_id); }));
  }
  return {};
}

// Sessions that follow a given project would follow it into the space;
// those not given stay out by an override of their own.
Status keep_unlisted_followers_out(sqlite::Db& db, const Ids& project_ids, const Ids& session_ids) {
  for (const auto& project_id : project_ids) {
    Ids following;
    {
      // Archived sessions are not filtered out, so one that is missing from the list gets an
      // override too. The ids are read to the end first, since the update flips the flag tested
      // here.
      auto stmt = TRY(db.prepare("SELECT id FROM sessions WHERE project_id = ?1 AND space_override = 0"));
      stmt.bind(1, project_id);
      while (TRY(stmt.step())) following.push_back(TRY(stmt.text(0)));
    }
    for (const auto& session_id : following) {
      if (listed(session_ids, session_id)) continue;
      TRY(write(db, "UPDATE sessions SET space_id = NULL, space_override = 1 WHERE id = ?1",
                [&](sqlite::Stmt& s) { s.bind(1, session_id); }));
    }
  }
  return {};
}

// Given sessions join the space: by following their project when it is
// given too, else by an assignment of their own.
Status assign_sessions(sqlite::Db& db, std::string_view space_id, const Ids& project_ids, const Ids& session_ids) {
  for (const auto& session_id : session_ids) {
    std::string project_id;
    {
      auto stmt = TRY(db.prepare("SELECT project_id FROM sessions WHERE id = ?1"));
      stmt.bind(1, session_id);
      if (!TRY(stmt.step())) return fail(kSessionGone);
      project_id = TRY(stmt.text(0));
    }
    // With the project listed the session stores (NULL, 0) and will later leave the space together
    // with it. Otherwise it stores (space_id, 1) and stays when its project moves.
    const bool follows = listed(project_ids, project_id);
    const std::optional<std::string> own_space = follows ? std::nullopt : std::optional<std::string>(space_id);
    const int64_t changed =
        TRY(write(db, "UPDATE sessions SET space_id = ?1, space_override = ?2 WHERE id = ?3", [&](sqlite::Stmt& s) {
          s.bind(1, own_space).bind(2, int64_t{follows ? 0 : 1}).bind(3, session_id);
        }));
    if (changed == 0) return fail(kSessionGone);
  }
  return {};
}

Result<Ids> sorted_ids(sqlite::Db& db, std::string_view sql, std::string_view space_id) {
  Ids ids;
  auto stmt = TRY(db.prepare(sql));
  stmt.bind(1, space_id);
  while (TRY(stmt.step())) ids.push_back(TRY(stmt.text(0)));
  // Sorted here and not in SQL, so that the order is the same std::string order that sorted()
  // gives the caller's lists; the comparison between them depends on it.
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Order and repeats in the caller's list do not matter: b, a, b becomes a, b and equals the stored
// members a and b.
Ids sorted(Ids ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// The save replaces the space's members whole: one made from a listing that
// another window has changed since would undo that window's changes
// unseen, so the members read then must still be the members now.
Status require_loaded_members(sqlite::Db& db, const SpaceMembershipsRequest& request) {
  // A caller that sends neither list gets no check, and its save replaces whatever members are
  // there.
  if (!request.loaded_project_ids && !request.loaded_session_ids) return {};
  const Ids projects = TRY(sorted_ids(db, "SELECT id FROM projects WHERE space_id = ?1", request.space_id));
  // Computes the space each session is effectively in, by the override rule. A session kept out
  // yields NULL, which equals no id and so is not listed.
  const Ids sessions = TRY(sorted_ids(db,
                                      "SELECT s.id FROM sessions s JOIN projects p ON p.id = s.project_id WHERE "
                                      "(CASE WHEN s.space_override = 1 THEN s.space_id ELSE p.space_id END) = ?1",
                                      request.space_id));
  // Each list is compared only if it was given, so a caller may guard projects alone or sessions
  // alone.
  if (request.loaded_project_ids && sorted(*request.loaded_project_ids) != projects) {
    return fail(std::string(kMembershipsChangedSinceRead));
  }
  if (request.loaded_session_ids && sorted(*request.loaded_session_ids) != sessions) {
    return fail(std::string(kMembershipsChangedSinceRead));
  }
  return {};
}

}  // namespace

Status save_client_space_memberships_in(sqlite::Db& db, const SpaceMembershipsRequest& request) {
  const std::string& space_id = request.space_id;
  const Ids& project_ids = request.project_ids;
  const Ids& session_ids = request.session_ids;
  // The check of the loaded members and the rewrite share this transaction, so no other window's
  // change can land between them.
  auto tx = TRY(sqlite::Transaction::begin(db));
  TRYV(require_space(db, space_id));
  TRYV(require_loaded_members(db, request));
  // The order matters, as each step relies on the one before. Say project P with sessions s1 and
  // s2 is saved with only s1 listed: P joins the space, s2 is found following P and gets (NULL,
  // 1), and s1 ends as (NULL, 0), in the space through P.
  TRYV(assign_projects(db, space_id, project_ids));
  TRYV(release_unlisted_sessions(db, space_id, project_ids, session_ids));
  TRYV(keep_unlisted_followers_out(db, project_ids, session_ids));
  TRYV(assign_sessions(db, space_id, project_ids, session_ids));
  return tx.commit();
}

Result<ClientSpace> create_client_space_blocking(const CatalogState& state, SpaceNameRequest request) {
  auto db = TRY(open(state));
  return create_client_space_in(db, request.name, state.now_ms());
}

Result<ClientSpace> rename_client_space_blocking(const CatalogState& state, SpaceNameRequest request) {
  if (!request.space_id) return fail(kSpaceMissing);
  // Only the verdict is used: a bad name is refused before a connection is opened, and
  // rename_client_space_in trims and checks the name again for itself.
  TRY(valid_name(request.name));
  auto db = TRY(open(state));
  return rename_client_space_in(db, *request.space_id, request.name);
}

Status delete_client_space_blocking(const CatalogState& state, std::string space_id) {
  auto db = TRY(open(state));
  return delete_client_space_in(db, space_id);
}

Status set_project_client_space_blocking(const CatalogState& state, ProjectSpaceRequest request) {
  auto db = TRY(open(state));
  return set_project_client_space_in(db, request.project_id, request.space_id);
}

Status set_session_client_space_blocking(const CatalogState& state, SessionSpaceRequest request) {
  auto db = TRY(open(state));
  return set_session_client_space_in(db, request.session_id, request.space_id, request.inherit_project_space);
}

Status save_client_space_memberships_blocking(const CatalogState& state, SpaceMembershipsRequest request) {
  auto db = TRY(open(state));
  return save_client_space_memberships_in(db, request);
}

}  // namespace tarvo::catalog::spaces
