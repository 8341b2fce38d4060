/*
 * Turns the session files found from the home folder and the extra roots into session rows. Both
 * entry points take the import lock, open the database, collect the files and hand them to one
 * Importer; they differ in the scope. The Importer groups the files into families, newest first,
 * lets at most one member stand for each and deletes the rows of hidden files at the end. A cache
 * of size and modification time spares unchanged files the full read, though their link lines are
 * read every run. Rows of origin 'studio' are not deleted here.
 */
#include "catalog/vund_import/import.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "catalog/database.h"
#include "catalog/util.h"
#include "catalog/vund_import/families.h"
#include "catalog/vund_import/header.h"
#include "catalog/vund_import/paths.h"
#include "catalog/vund_import/run_lock.h"
#include "catalog/vund_import/session_files.h"
#include "support/dirs.h"
#include "support/hash.h"

namespace tarvo::catalog::vund_import {

namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kNanosPerMilli = 1'000'000;

// ---- file metadata ------------------------------------------------------------

// What the cache compares: size and modification time in nanoseconds.
struct FileStamp {
  int64_t size = 0;
  int64_t modified_ns = 0;
};

// No stamp for a file that is gone, dated before 1970 or too far ahead for 64-bit nanoseconds; the
// import counts it as skipped.
std::optional<FileStamp> file_stamp(const stdfs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return std::nullopt;
  int64_t ns = 0;
  if (__builtin_mul_overflow(static_cast<int64_t>(st.st_mtim.tv_sec), kNanosPerSecond, &ns) ||
      __builtin_add_overflow(ns, static_cast<int64_t>(st.st_mtim.tv_nsec), &ns)) {
    return std::nullopt;
  }
  return FileStamp{static_cast<int64_t>(st.st_size), ns};
}

std::optional<int64_t> unix_ms(int64_t seconds, uint32_t nanos) {
  int64_t ms = 0;
  if (seconds < 0 || __builtin_mul_overflow(seconds, int64_t{1000}, &ms)) return std::nullopt;
  // 2 s and 345,678,901 ns give 2,345 ms: the rest is cut off, not rounded.
  return ms + nanos / kNanosPerMilli;
}

struct FileTimes {
  int64_t modified_ms = 0;
  std::optional<int64_t> created_ms;  // where the file system keeps one
};

std::optional<FileTimes> file_times(const stdfs::path& path) {
  struct statx sx {};
  // Flags of 0 follow symbolic links, as stat does. The mask tells which of the requested times
  // were filled in: a missing creation time is accepted, a missing modification time is not.
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MTIME | STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_MTIME)) {
    return std::nullopt;
  }
  auto modified = unix_ms(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  if (!modified) return std::nullopt;
  FileTimes out{*modified, std::nullopt};
  if (sx.stx_mask & STATX_BTIME) out.created_ms = unix_ms(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
  return out;
}

// Modification time for ordering a family, newest first; none sorts last.
std::optional<std::pair<int64_t, int64_t>> sort_time(const stdfs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::pair<int64_t, int64_t>(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

// ---- families ---------------------------------------------------------------------

struct Member {
  stdfs::path path;
  std::string text;  // the path's display text: what the catalog stores
};

using SessionFamily = std::vector<Member>;

std::vector<SessionFamily> group_session_families(const std::vector<stdfs::path>& files) {
  std::vector<std::string> texts;
  std::vector<std::optional<SessionLink>> links;
  texts.reserve(files.size());
  links.reserve(files.size());
  for (const auto& file : files) {
    texts.push_back(display_path(file));
    links.push_back(session_link(file));
  }
  std::vector<SessionFamily> families;
  for (const auto& group : family_groups(texts, links)) {
    std::vector<std::pair<size_t, std::optional<std::pair<int64_t, int64_t>>>> timed;
    for (size_t i : group) timed.emplace_back(i, sort_time(files[i]));
    std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) {
      // Members with a time come before those without; two without one compare equal and keep
      // their order.
      if (!a.second || !b.second) return a.second.has_value() && !b.second.has_value();
      return *a.second > *b.second;
    });
    SessionFamily family;
    for (const auto& [i, time] : timed) family.push_back({files[i], texts[i]});
    families.push_back(std::move(family));
  }
  return families;
}

std::string project_name(const std::string& folder) {
  const size_t slash = folder.rfind('/');
  const std::string last = slash == std::string::npos ? folder : folder.substr(slash + 1);
  // "/srv/app" gives "app"; for "/" nothing follows the slash, so the folder's whole text is the
  // name.
  if (last.empty() || last == "." || last == "..") return folder;
  return last;
}

// ---- the run ------------------------------------------------------------------------

struct StoredSession {
  std::string id;
  std::string title;
  // The file's title as the import last wrote it; title_to_store compares it with title to tell a
  // rename.
  std::optional<std::string> vund_title;
};

// Carries out one run: counters, hidden files and known files build up in its fields, so an
// instance serves a single call of run().
class Importer {
 public:
  Importer(sqlite::Db& db, const CatalogState& state, const std::optional<ImportScope>& scope, uint64_t skipped)
      : db_(db), state_(state), scope_(scope) {
    result_.skipped = skipped;
  }

  Result<ImportResult> run(const std::vector<stdfs::path>& files) {
    // Goes first, because it also notes which files have rows before the run changes any.
    TRYV(remove_imported_subagent_sessions());
    for (const auto& family : group_session_families(files)) {
      // A family holding the file of a chat made in the application is left alone and adds to no
      // counter.
      if (TRY(family_owned_by_studio(family))) continue;
      TRYV(import_family(family));
    }
    // Comes last: by now a family's existing row may have moved from an older file to the shown
    // one. Deleting by the older file first would remove that row, with its id and any title the
    // user gave.
    TRYV(remove_hidden_sessions());
    return result_;
  }

 private:
  Status delete_session(const std::string& id) {
    // Should the second DELETE fail, what is left is a session without a cache entry, not an entry
    // for a missing session.
    auto cache = TRY(db_.cached("DELETE FROM vund_session_import_cache WHERE session_id = ?1"));
    cache.bind(1, id);
    TRYV(cache.run());
    auto session = TRY(db_.cached("DELETE FROM sessions WHERE id = ?1"));
    session.bind(1, id);
    return session.run();
  }

  // Sessions of sub-agent transcripts never stand on their own. Chats the
  // application created are spared, like everywhere else in the import.
  Status remove_imported_subagent_sessions() {
    std::vector<std::string> ids;
    {
      auto rows = TRY(db_.prepare(
          "SELECT id, vund_session_file FROM sessions WHERE vund_session_file IS NOT NULL AND vund_origin != 'studio'"));
      // Sessions share few folders: each folder is looked at once.
      std::unordered_map<std::string, bool> subagent_folders;
      while (true) {
        auto more = rows.step();
        // A failed step does not fail the run, but known_files_ may then lack some files; the flag
        // makes remove_hidden_sessions ask the database instead.
        if (!more) known_files_complete_ = false;
        if (!more || !*more) break;
        auto id = rows.text(0);
        auto file = rows.text(1);
        if (file) known_files_.insert(*file);
        if (!id || !file) continue;
        const stdfs::path folder = stdfs::path(*file).parent_path();
        auto [it, fresh] = subagent_folders.try_emplace(folder.native(), false);
        if (fresh) it->second = is_subagent_folder(folder);
        if (it->second) ids.push_back(std::move(*id));
      }
    }
    for (const auto& id : ids) TRYV(delete_session(id));
    return {};
  }

  Result<bool> family_owned_by_studio(const SessionFamily& family) {
    auto st = TRY(db_.cached("SELECT 1 FROM sessions WHERE vund_session_file = ?1 AND vund_origin = 'studio' LIMIT 1"));
    for (const auto& member : family) {
      st.reset();
      st.bind(1, member.text);
      if (TRY(st.step())) return true;
    }
    return false;
  }

  Result<std::optional<std::string>> cached_session_project(const std::string& text, const FileStamp& stamp) {
    // Path, size and time must all match: a file grown from 4,000 to 4,200 bytes finds nothing and
    // is read again. The join ignores entries whose session is gone and supplies the project that
    // a scoped run counts by.
    auto st = TRY(db_.cached(
        "SELECT s.project_id FROM vund_session_import_cache c JOIN sessions s ON s.id = c.session_id "
        "WHERE c.file_path = ?1 AND c.file_size = ?2 AND c.modified_at = ?3"));
    st.bind(1, text).bind(2, stamp.size).bind(3, stamp.modified_ns);
    if (!TRY(st.step())) return std::optional<std::string>();
    return std::optional<std::string>(TRY(st.text(0)));
  }

  // One family, newest member first: the first usable member is shown and
  // every member after it is hidden.
  Status import_family(const SessionFamily& family) {
    bool shown = false;
    // With members c, b, a from newest to oldest and no user message in c, c and a are hidden and
    // b is shown.
    for (const auto& member : family) {
      if (shown) {
        hidden_.push_back(member.text);
        continue;
      }
      // Taken before the file is read: if the file grows meanwhile, the cache keeps the older
      // stamp and the next run reads it again. A stamp taken afterwards would hide the new lines.
      const auto stamp = file_stamp(member.path);
      if (!stamp) {
        // shown stays false, so the next member gets its turn.
        ++result_.skipped;
        continue;
      }
      if (auto project = TRY(cached_session_project(member.text, *stamp))) {
        // A scoped run does not count a session of another project, yet that session still hides
        // the members after it.
        if (!scope_ || *project == scope_->project_id) ++result_.matched;
        shown = true;
        continue;
      }
      const auto times = file_times(member.path);
      if (!times) {
        ++result_.skipped;
        continue;
      }
      const auto header = session_header(member.path, times->modified_ms, times->created_ms);
      if (!header) {
        ++result_.skipped;
        continue;
      }
      result_.malformed += header->malformed_lines;
      if (header->user_messages == 0) {
        hidden_.push_back(member.text);
        continue;
      }
      // Set before the checks below, so a file with no usable folder, outside the scope or held as
      // a duplicate still hides the members after it, though it is not imported itself.
      shown = true;
      const auto folder = normalized_path(header->cwd);
      if (!folder) {
        ++result_.skipped;
        continue;
      }
      // Both sides went through normalized_path, so they compare as text. A mismatch means another
      // project and is not counted as skipped.
      if (scope_ && *folder != scope_->folder) continue;
      if (TRY(held_by_another_file(header->session_id, member.text, family))) {
        ++result_.duplicates;
        continue;
      }
      std::string project_id;
      if (scope_) {
        project_id = scope_->project_id;
      } else {
        project_id = TRY(target_project(*folder, header->updated_at));
      }
      const auto [session_id, inserted] = TRY(upsert_imported_session(*header, member.text, family, project_id));
      // Follows the upsert, which supplies the id; a failed upsert thus leaves no entry that would
      // make the next run pass over the file.
      TRYV(record_cache(session_id, member.text, *stamp));
      auto touch = TRY(db_.cached("UPDATE projects SET updated_at = MAX(updated_at, ?2) WHERE id = ?1"));
      // MAX keeps the project's time from going back: with 900 stored, a session of 700 leaves 900
      // and one of 950 makes it 950.
      touch.bind(1, project_id).bind(2, header->updated_at);
      TRYV(touch.run());
      ++result_.matched;
      if (inserted) ++result_.imported;
    }
    return {};
  }

  // A row of this session id keeps the file it has while that file exists
  // and lies outside the family: a second file with the id (a byte copy of
  // a chat's file, say) is a duplicate and changes nothing, or the chat
  // would follow the stale copy and two files would take turns every run.
  Result<bool> held_by_another_file(const std::string& session_id, const std::string& text,
                                    const SessionFamily& family) {
    auto st = TRY(db_.cached(
        "SELECT vund_session_file FROM sessions WHERE vund_session_id = ?1 AND vund_session_file IS NOT NULL "
        "AND vund_session_file != ?2"));
    st.bind(1, session_id).bind(2, text);
    while (TRY(st.step())) {
      const std::string file = TRY(st.text(0));
      // A file inside the family is no rival: its row may move on to the shown member.
      const bool in_family =
          std::any_of(family.begin(), family.end(), [&](const Member& m) { return m.text == file; });
      struct stat info {};
      if (!in_family && ::stat(file.c_str(), &info) == 0) return true;
    }
    return false;
  }

  Result<std::string> target_project(const std::string& folder, int64_t updated_at) {
    {
      auto st = TRY(db_.cached("SELECT id FROM projects WHERE lower(folder_path) = lower(?1) LIMIT 1"));
      st.bind(1, folder);
      if (TRY(st.step())) return TRY(st.text(0));
    }
    const std::string id = hash::uuid_v4();
    auto insert = TRY(db_.cached(
        "INSERT INTO projects (id, name, folder_path, created_at, updated_at, last_opened_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 0)"));
    // created_at is the moment of the import, updated_at the session's own time.
    insert.bind(1, id).bind(2, project_name(folder)).bind(3, folder).bind(4, state_.now_ms()).bind(5, updated_at);
    TRYV(insert.run());
    return id;
  }

  static Result<StoredSession> stored_session(sqlite::Stmt& st) {
    // Both queries of existing_session must select id, title and vund_title in this order.
    return StoredSession{TRY(st.text(0)), TRY(st.text(1)), TRY(st.opt_text(2))};
  }

  Result<std::optional<StoredSession>> existing_session(const VundSessionHeader& header, const std::string& text,
                                                        const SessionFamily& family) {
    {
      // Studio rows count here too: a chat whose recorded file no longer exists is found by its
      // session id and moves to this file.
      auto st = TRY(db_.cached(
          "SELECT id, title, vund_title FROM sessions WHERE vund_session_file = ?1 OR vund_session_id = ?2 LIMIT 1"));
      st.bind(1, text).bind(2, header.session_id);
      if (TRY(st.step())) return std::optional<StoredSession>(TRY(stored_session(st)));
    }
    auto st = TRY(db_.cached(
        "SELECT id, title, vund_title FROM sessions WHERE vund_session_file = ?1 AND vund_origin != ?2 LIMIT 1"));
    // A continued session can have a new id and file, which the query above misses. If the row
    // names a.jsonl and the shown member is b.jsonl, a.jsonl finds the row, which then moves to
    // b.jsonl.
    for (const auto& member : family) {
      st.reset();
      st.bind(1, member.text).bind(2, "studio");
      if (TRY(st.step())) return std::optional<StoredSession>(TRY(stored_session(st)));
    }
    return std::optional<StoredSession>();
  }

  // A title the user gave survives; one the import gave follows the file.
  static std::string title_to_store(const StoredSession& row, const VundSessionHeader& header) {
    // With vund_title "Fix", a row titled "Fix" takes the file's new title and one titled "Mine"
    // keeps its own. Without a vund_title, a title the file has ever carried counts as the
    // import's.
    const bool from_import =
        row.title == kImportedSessionTitle ||
        (!row.vund_title && std::find(header.titles.begin(), header.titles.end(), row.title) != header.titles.end()) ||
        (row.vund_title && row.title == *row.vund_title);
    return from_import ? header.title : row.title;
  }

  Result<std::pair<std::string, bool>> upsert_imported_session(const VundSessionHeader& header, const std::string& text,
                                                               const SessionFamily& family,
                                                               const std::string& project_id) {
    if (auto row = TRY(existing_session(header, text, family))) {
      // project_id is not updated: a known session stays in the project it has.
      auto update = TRY(db_.cached(
          "UPDATE sessions SET title = ?2, vund_title = ?3, vund_session_id = ?4, vund_session_file = ?5, "
          "vund_origin = CASE WHEN vund_origin = 'unknown' THEN 'vund' ELSE vund_origin END, updated_at = ?6 "
          "WHERE id = ?1"));
      // vund_title takes the file's title even when the user's title stays, so the next run
      // compares with the latest one.
      update.bind(1, row->id).bind(2, title_to_store(*row, header)).bind(3, header.title);
      update.bind(4, header.session_id).bind(5, text).bind(6, header.updated_at);
      TRYV(update.run());
      return std::pair<std::string, bool>(row->id, false);
    }
    const std::string id = hash::uuid_v4();
    // title and vund_title start equal, which is how title_to_store later knows an untouched
    // title.
    auto insert = TRY(db_.cached(
        "INSERT INTO sessions (id, project_id, title, vund_session_id, vund_session_file, vund_title, vund_origin, "
        "created_at, updated_at, last_opened_at) VALUES (?1, ?2, ?3, ?4, ?5, ?3, 'vund', ?6, ?7, 0)"));
    insert.bind(1, id).bind(2, project_id).bind(3, header.title).bind(4, header.session_id).bind(5, text);
    insert.bind(6, header.created_at).bind(7, header.updated_at);
    TRYV(insert.run());
    return std::pair<std::string, bool>(id, true);
  }

  Status record_cache(const std::string& session_id, const std::string& text, const FileStamp& stamp) {
    // One entry per session: when the session moves to another file, its entry is overwritten.
    auto st = TRY(db_.cached(
        "INSERT INTO vund_session_import_cache (session_id, file_path, file_size, modified_at) "
        "VALUES (?1, ?2, ?3, ?4) ON CONFLICT(session_id) DO UPDATE SET file_path = excluded.file_path, "
        "file_size = excluded.file_size, modified_at = excluded.modified_at"));
    st.bind(1, session_id).bind(2, text).bind(3, stamp.size).bind(4, stamp.modified_ns);
    return st.run();
  }

  Status remove_hidden_sessions() {
    for (const auto& text : hidden_) {
      // The run only ever points a row at a file it shows, so a hidden file
      // can only have a row that was there at the start of the run.
      if (known_files_complete_ && !known_files_.contains(text)) continue;
      std::vector<std::string> ids;
      {
        auto st = TRY(db_.cached("SELECT id FROM sessions WHERE vund_session_file = ?1 AND vund_origin != 'studio'"));
        st.bind(1, text);
        while (TRY(st.step())) ids.push_back(TRY(st.text(0)));
      }
      for (const auto& id : ids) TRYV(delete_session(id));
    }
    return {};
  }

  // References, so the database, the state and the scope must outlive the run.
  sqlite::Db& db_;
  const CatalogState& state_;
  const std::optional<ImportScope>& scope_;
  ImportResult result_;
  std::vector<std::string> hidden_;
  // The files of the non-studio rows when the run started.
  std::unordered_set<std::string> known_files_;
  bool known_files_complete_ = true;
};

}  // namespace

Result<ImportResult> import_session_files(sqlite::Db& db, const CatalogState& state,
                                          const std::vector<stdfs::path>& files, uint64_t skipped,
                                          const std::optional<ImportScope>& scope) {
  // Every statement commits on its own; what it writes can be derived
  // again from the session files, so a commit need not wait for the disk
  // (the log is still synced at each checkpoint, and nothing can tear).
  TRYV(db.exec("PRAGMA synchronous = NORMAL;"));
  return Importer(db, state, scope, skipped).run(files);
}

Result<ImportResult> import_vund_sessions_blocking(const CatalogState& state, const std::string& project_id,
                                                   const std::vector<std::string>& extra_roots) {
  // Taken before the database is opened and, being declared first, released after db is destroyed.
  const auto held = TRY(lock_imports(state.database_path.parent_path(), kImportLockWait));
  auto db = TRY(open(state));
  std::string folder_path;
  {
    auto st = db.prepare("SELECT folder_path FROM projects WHERE id = ?1");
    // Whatever goes wrong in this lookup is answered as a project not found.
    if (!st) return fail(kProjectNotFound);
    st->bind(1, project_id);
    if (!st->first_row()) return fail(kProjectNotFound);
    auto text = st->text(0);
    if (!text) return fail(kProjectNotFound);
    folder_path = std::move(*text);
  }
  // Normalized as each session's cwd will be, since import_family compares the two.
  auto folder = normalized_path(folder_path);
  if (!folder) return fail(kProjectFolderGone);
  const auto home = dirs::profile_home();
  if (!home) return fail(kNoHomeFolder);
  const auto found = collect_vund_session_files(*home, extra_roots);
  // The scope is a temporary that lives until the call returns, long enough for the Importer's
  // reference to it.
  return import_session_files(db, state, found.files, found.unreadable, ImportScope{project_id, std::move(*folder)});
}

Result<ImportResult> sync_all_vund_sessions_blocking(const CatalogState& state,
                                                     const std::vector<std::string>& extra_roots) {
  const auto held = TRY(lock_imports(state.database_path.parent_path(), kImportLockWait));
  auto db = TRY(open(state));
  const auto home = dirs::profile_home();
  if (!home) return fail(kNoHomeFolder);
  const auto found = collect_vund_session_files(*home, extra_roots);
  // Without a scope each session goes to the project of its own folder, which target_project
  // creates when there is none.
  return import_session_files(db, state, found.files, found.unreadable, std::nullopt);
}

}  // namespace tarvo::catalog::vund_import
