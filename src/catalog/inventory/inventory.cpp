/*
 * Runs the sources in a fixed order, each adding to one ProjectMap, and groups the result at the
 * end. The catalog rows go in first and record their files in SeenFiles; the Vund, Claude Code and
 * Codex scans share that set, so a file the catalog already holds keeps its catalog entry and is
 * not listed again. Antigravity takes no part in that set. Overrides are checked before the lock
 * is taken or a source is scanned.
 */
#include "catalog/inventory/inventory.h"

#include <mutex>

#include "catalog/inventory/antigravity_source.h"
#include "catalog/inventory/grouping.h"
#include "catalog/vund_import/session_files.h"
#include "support/env.h"
#include "support/sqlite.h"
#include "support/text.h"

namespace tarvo::catalog::inventory {

namespace {

constexpr const char* kCatalogLabel = "Tarvo / Vund";

// One relative path rejects the whole request. Blank text passes as no override, and surrounding
// white space is ignored: " /data " passes, "data" fails.
Status check_overrides(const InventoryRoots& roots) {
  for (const auto* value : {&roots.vund, &roots.claude, &roots.codex, &roots.antigravity, &roots.antigravity_state}) {
    if (!*value) continue;
    const std::string trimmed = text::trim(**value);
    if (!trimmed.empty() && !stdfs::path(trimmed).is_absolute()) return fail(kRelativeOverride);
  }
  return {};
}

Result<std::vector<CatalogRow>> query_catalog_rows(const CatalogState& state) {
  auto db = TRY(sqlite::Db::open_file(state.database_path, sqlite::OpenOptions{.create = false, .read_only = true}));
  // Lets SQLite wait up to five seconds for another connection's lock before a read fails as busy.
  TRYV(db.exec("PRAGMA busy_timeout = 5000;"));
  // The LEFT JOIN keeps projects without sessions; their session columns come back null, which is
  // why two fields of the row are optional.
  auto st = TRY(db.prepare(
      "SELECT p.folder_path, s.id, s.vund_session_file FROM projects p LEFT JOIN sessions s ON s.project_id = p.id"));
  std::vector<CatalogRow> rows;
  while (TRY(st.step())) rows.push_back({TRY(st.text(0)), TRY(st.opt_text(1)), TRY(st.opt_text(2))});
  return rows;
}

void add_catalog_sessions(const std::vector<CatalogRow>& rows, ProjectMap& map, SeenFiles& seen) {
  for (const auto& row : rows) {
    map.add_project(row.folder_path, false);
    if (!row.session_id) continue;
    // The key takes the same form that add_file computes, which is what lets the later scans
    // recognise this file.
    if (row.session_file) seen.insert(folder_key(*row.session_file));
    map.add_session(row.folder_path, InventorySession{kCatalogLabel, *row.session_id, row.session_file});
  }
}

SourceStatus vund_source(const stdfs::path& home, const std::optional<std::string>& value, ProjectMap& map,
                         SeenFiles& seen) {
  std::vector<std::string> extra;
  // Blank text is not an absolute path, so it adds no root. The value is passed on untrimmed.
  if (value && stdfs::path(*value).is_absolute()) extra.push_back(*value);
  SourceStatus status;
  status.agent = kVundLabel;
  status.note = kVundNote;
  const auto found = vund_import::collect_vund_session_files(home, extra);
  // This assigns the counter that add_file increments, so it has to come before the loop.
  status.skipped = found.unreadable;
  for (const auto& file : found.files) add_file(file, map, seen, status);
  const auto roots = vund_import::vund_session_roots(home, extra);
  status.roots = root_texts(roots);
  status.missing_roots = missing_roots(roots);
  return status;
}

}  // namespace

Result<std::vector<CatalogRow>> read_catalog_rows(const CatalogState& state) {
  if (!state.open_error.empty()) return fail(state.open_error);
  auto& lock = *state.catalog_lock;
  std::unique_lock guard(lock.mutex());
  // Checked with the mutex held, because the flag is also set under it by the handler below.
  if (lock.poisoned()) return fail(std::string(lock.unavailable_text()));
  try {
    // The connection, the statement and the rows live and die inside the lock.
    return query_catalog_rows(state);
  } catch (...) {
    // The guard is declared outside the try block, so the mutex is still held here. Only an
    // exception poisons the lock; an error returned as a Result does not.
    lock.poison();
    throw;
  }
}

Result<ProjectInventory> inventory(const CatalogState& state, const stdfs::path& home, const InventoryRoots& roots) {
  TRYV(check_overrides(roots));
  const auto rows = TRY(read_catalog_rows(state));

  ProjectMap map;
  SeenFiles seen;
  add_catalog_sessions(rows, map, seen);

  ProjectInventory out;
  out.sources.push_back(vund_source(home, roots.vund, map, seen));
  const stdfs::path claude = env::path("CLAUDE_CONFIG_DIR").value_or(home / ".claude");
  // The override replaces the complete path, "projects" included, whereas CLAUDE_CONFIG_DIR
  // replaces only the part before it.
  out.sources.push_back(add_source(kClaudeLabel, {root_override(roots.claude, claude / "projects")}, kClaudeNote, map,
                                   seen));
  const stdfs::path codex = env::path("CODEX_HOME").value_or(home / ".codex");
  // The empty fallback makes an empty path mean "no override". A given override replaces both the
  // live and the archived folder.
  const stdfs::path codex_override = root_override(roots.codex, {});
  const std::vector<stdfs::path> codex_roots = codex_override.empty()
                                                   ? std::vector<stdfs::path>{codex / "sessions", codex / "archived_sessions"}
                                                   : std::vector<stdfs::path>{codex_override};
  out.sources.push_back(add_source(kCodexLabel, codex_roots, kCodexNote, map, seen));
  out.sources.push_back(antigravity_source(home, {roots.antigravity, roots.antigravity_state}, map));
  // Has to come last: the groups hold copies of the projects, so sessions added to the map
  // afterwards would not appear in them.
  out.groups = group_projects(map);
  return out;
}

}  // namespace tarvo::catalog::inventory
