#include "catalog/backup/backup.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>

#include "catalog/database.h"
#include "catalog/file_lock.h"
#include "support/os_error.h"
#include "support/sqlite.h"
#include "catalog/util.h"
#include "support/fd.h"
#include "support/fs.h"
#include "support/hash.h"
#include "support/plain_path.h"
#include "support/second_name.h"
#include "support/temporary_lock.h"
#include "support/test_hooks.h"
#include "support/text.h"

namespace tarvo::catalog::backup {

namespace {

constexpr const char* kSameAsLive = "O backup precisa ser um arquivo separado do catálogo ativo.";

struct FileId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> file_id(const stdfs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

stdfs::path with_suffix(const stdfs::path& path, const char* suffix) {
  return stdfs::path(path.native() + suffix);
}

// The live catalog file and the companions SQLite keeps beside it: a backup
// written at one of those names would be taken for a stale journal and
// removed at the next open.
std::array<stdfs::path, 4> live_files(const CatalogState& state) {
  return {state.database_path, with_suffix(state.database_path, "-wal"), with_suffix(state.database_path, "-shm"),
          with_suffix(state.database_path, "-journal")};
}

// Canonical parent folder plus file name; nothing when the parent cannot be
// resolved or the name is not a plain file name.
std::optional<stdfs::path> resolved_name(stdfs::path path) {
  while (path.filename().empty() && path.has_relative_path()) path = path.parent_path();  // trailing "/"
  const stdfs::path name = path.filename();
  if (!plain_name(name.native(), NameRule::entry)) return std::nullopt;
  const stdfs::path parent = path.has_parent_path() ? path.parent_path() : stdfs::path(".");
  auto canonical = fs::canonicalize(parent);
  if (!canonical) return std::nullopt;
  return *canonical / name;
}

// Where a link at the path points, followed link by link even when the
// final target does not exist yet: the copy would be written there. A live
// "-wal" is absent between operations, so a dangling link can name it.
stdfs::path link_target(stdfs::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!stdfs::is_symlink(path, ec)) break;
    const stdfs::path target = stdfs::read_symlink(path, ec);
    if (ec) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

// Whether `destination` reaches the live catalog or its companions through
// any spelling: a canonical parent plus name, or the same file on disk.
bool aliases_live_catalog(const CatalogState& state, const stdfs::path& given) {
  // The file system and SQLite read a name only up to its first NUL.
  const stdfs::path destination(given.native().substr(0, given.native().find('\0')));
  const auto dest_name = resolved_name(link_target(destination));
  // Folders that do not exist yet cannot be resolved; read lexically, a
  // "missing/.." names the folder it would be made in.
  const auto lexical_name = resolved_name(destination.lexically_normal());
  const auto dest_id = file_id(destination);
  for (const auto& live : live_files(state)) {
    if (same_path(destination, live)) return true;
    const auto live_name = resolved_name(live);
    for (const auto& name : {dest_name, lexical_name}) {
      if (name && live_name && same_path(*name, *live_name)) return true;
    }
    if (dest_id && file_id(live) == dest_id) return true;
  }
  return false;
}

constexpr const char* kCannotReplace = "não foi possível substituir o backup anterior: ";
constexpr const char* kCannotBackUp = "não foi possível criar o backup do catálogo: ";

// Only an earlier backup, a regular file, is ever replaced: a folder, a
// FIFO, a device or a socket at the destination (or where a link there
// leads) is refused, never swapped for the copy.
Status refuse_other_than_file(const stdfs::path& destination) {
  struct stat st {};
  if (::stat(destination.c_str(), &st) != 0) return {};  // nothing there yet
  if (S_ISDIR(st.st_mode)) return fail(kCannotReplace + os_error(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(kCannotReplace + std::string(fs::kNotRegularFile));
  return {};
}

// The names SQLite may give a copy's companions, the copy's own first.
constexpr std::array<const char*, 4> kCompanions = {"", "-journal", "-wal", "-shm"};

// Removes the copies (with their companions) named `prefix` + a UUID +
// ".tmp" that a backup or restore killed midway left in `folder`.
void remove_leftover_copies(const stdfs::path& folder, const std::string& prefix) {
  fs::remove_leftovers(folder, [&prefix](std::string_view name) {
    return std::any_of(kCompanions.begin(), kCompanions.end(), [&](std::string_view suffix) {
      return name.ends_with(suffix) &&
             fs::is_uuid_named(name.substr(0, name.size() - suffix.size()), prefix, ".tmp");
    });
  });
}

// Whether the file open as `fd` (a regular one) starts as SQLite starts a
// write-ahead log or a live rollback journal; its offset is left alone.
bool starts_as_sqlite_log(int fd) {
  std::array<unsigned char, 8> head{};
  if (::pread(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size())) return false;
  constexpr std::array<unsigned char, 8> kJournal = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
  const bool wal = head[0] == 0x37 && head[1] == 0x7f && head[2] == 0x06 && (head[3] == 0x82 || head[3] == 0x83);
  return wal || head == kJournal;
}

// The log or journal at `path` open for reading, when there is one: never
// through a link, never a FIFO or a device.
Fd open_sqlite_log(const stdfs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !starts_as_sqlite_log(fd.get())) return Fd();
  return fd;
}

// Whether there is a log or journal at `path`: a file of the user's own
// that only shares such a name is never removed.
bool is_sqlite_log(const stdfs::path& path) { return static_cast<bool>(open_sqlite_log(path)); }

// The copy is made, checked and synced under a name of its own beside the
// destination, and only then renamed over it and the folder synced: a
// backup that fails (a full disk) leaves the earlier one whole and no
// partial file behind, and one answered as made survives a power cut.
Status write_checked_copy(const CatalogState& state, const stdfs::path& destination) {
  const stdfs::path folder = destination.has_parent_path() ? destination.parent_path() : stdfs::path(".");
  const stdfs::path temporary = folder / ("." + destination.filename().string() + "." + hash::uuid_v4() + ".tmp");
  auto attempt = [&]() -> Status {
    {
      auto db = TRY(open(state));
      auto vacuum = TRY_CONTEXT(db.prepare("VACUUM INTO ?1"), kCannotBackUp);
      vacuum.bind(1, sqlite::sqlite_file_name(temporary));
      TRYV_CONTEXT(vacuum.run(), kCannotBackUp);
    }
    TRYV(integrity_ok(temporary));
    TRYV_CONTEXT(fs::sync_file(temporary), kCannotBackUp);
    return {};
  };
  const auto discard = [&] {
    for (const char* suffix : kCompanions) ::unlink(with_suffix(temporary, suffix).c_str());
  };
  remove_leftover_copies(folder, "." + destination.filename().string() + ".");
  // Created empty here (VACUUM INTO fills an empty file) and locked until
  // it is renamed or removed: another window's backup of the same file then
  // takes it for a killed backup's leftover only once this one is gone.
  // Every chat is in it: its owner's alone from the start.
  const Fd created(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  if (!created) return fail(kCannotBackUp + os_error(errno));
  const auto held = fs::hold_temporary(created.get());
  if (!held) {
    ::unlink(temporary.c_str());
    return fail(kCannotBackUp + os_error(held.error()));
  }
  if (Status done = attempt(); !done) {
    discard();
    return done;
  }
  // Looked at again: the copy took a while, and the rename replaces
  // whatever then stands at the name.
  if (Status kind = refuse_other_than_file(destination); !kind) {
    discard();
    return kind;
  }
  // SQLite reads a log or journal at the destination's companion names as
  // the file's own: one that a program which had the earlier backup open
  // left behind would be played over the copy. The folder sync of the
  // rename below makes their removal durable with it.
  for (const char* suffix : {"-wal", "-journal"}) {
    const stdfs::path companion = with_suffix(destination, suffix);
    if (is_sqlite_log(companion)) ::unlink(companion.c_str());
  }
  test_hooks::race_point(test_hooks::Race::backup_rename);
  // Not answered as made until it is known to be on the disk.
  auto moved = fs::rename_durable(temporary, destination);
  if (!moved && !moved.error().in_place) discard();
  TRYV_CONTEXT(fs::as_status(moved), kCannotReplace);
  return {};
}

// A log the fold left with frames in it (the fold failed, on a full disk
// or a damaged file) holds commits the file alone lacks, and after a fold
// cut short the file is only whole together with it: it goes beside the
// pre-restore copy, under the name SQLite reads as that copy's log.
Status keep_log_aside(const stdfs::path& live, const stdfs::path& aside) {
  struct stat st {};
  const stdfs::path log = with_suffix(live, "-wal");
  if (::lstat(log.c_str(), &st) != 0) return errno == ENOENT ? Status{} : fail(os_error(errno));
  if (!S_ISREG(st.st_mode) || st.st_size == 0) return {};
  return fs::keep_second_name(log, with_suffix(aside, "-wal"));
}

// Folds committed changes from the WAL into the file, so that the copy set
// aside before a restore holds them. Only another process holding the file
// stops the restore; a live file that SQLite cannot read has nothing to fold.
Status checkpoint_live(const CatalogState& state) {
  struct stat st {};
  if (::stat(state.database_path.c_str(), &st) != 0) return {};
  auto db = sqlite::Db::open_file(state.database_path, {.create = false});
  if (!db || !db->exec("PRAGMA busy_timeout = 5000;")) return {};
  auto stmt = db->prepare("PRAGMA wal_checkpoint(TRUNCATE)");
  if (!stmt) return {};
  auto row = stmt->first_row();
  if (!row) {
    return sqlite::is_busy_or_locked(stmt->error_code()) ? fail(row.error()) : Status{};
  }
  if (stmt->integer(0).value_or(0) != 0) return fail("database is locked");
  return {};
}

constexpr const char* kCannotRestore = "não foi possível restaurar o catálogo: ";

// Copies what `in` holds to a new file at `to`, its owner's alone whatever
// the bits of the file read: it becomes the catalog, which holds every chat.
Status copy_private(const Fd& in, const stdfs::path& to) {
  const Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!out) return fail(kCannotRestore + os_error(errno));
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(kCannotRestore + os_error(errno));
    if (n == 0) return {};
    TRYV_CONTEXT(fs::write_all(out.get(), std::string_view(buffer.data(), static_cast<size_t>(n))), kCannotRestore);
  }
}

// Copies the log or journal at `from`, if there is one, to a new file at `to`.
Status copy_log(const stdfs::path& from, const stdfs::path& to) {
  const Fd in = open_sqlite_log(from);
  if (!in) return {};
  return copy_private(in, to);
}

// The backup and the log or hot journal beside it (which SQLite reads as
// part of it) are copied beside the catalog, and only the copy is ever
// opened: opening the picked file would fold its log into it or roll its
// journal back, changing a file the user chose to keep.
Status stage_backup(const stdfs::path& source, const stdfs::path& staged) {
  const Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (!in || ::fstat(in.get(), &st) != 0) return fail(kCannotRestore + os_error(errno));
  if (!S_ISREG(st.st_mode)) return fail(kCannotRestore + std::string(fs::kNotRegularFile));
  TRYV(copy_private(in, staged));
  for (const char* suffix : {"-wal", "-journal"}) {
    TRYV(copy_log(with_suffix(source, suffix), with_suffix(staged, suffix)));
  }
  return integrity_ok(staged);
}

// Brings the staged copy of a backup up to this version's schema.
Status migrate_staged(const stdfs::path& staged) {
  auto db = TRY_CONTEXT(sqlite::Db::open_file(staged), "não foi possível reabrir o catálogo restaurado: ");
  const int32_t version = TRY_CONTEXT(db.user_version(), "não foi possível ler o schema restaurado: ");
  // A backup made by another program may lack our indexes (without them
  // every listing walks whole tables) and our triggers.
  auto ok = migrate_connection(db, version);
  if (ok) ok = ensure_indexes(db);
  // A copy in WAL mode was migrated through a log of its own, which the
  // rename would leave behind: the log is folded in here, and a fold that
  // fails (a full disk) fails the restore instead of leaving its close to
  // fold it in part, without a word.
  if (ok) ok = db.exec("PRAGMA journal_mode = DELETE;");
  db.close();
  if (!ok) return fail("não foi possível migrar o catálogo restaurado: " + ok.error());
  return {};
}

}  // namespace

Status integrity_ok(const stdfs::path& path) {
  constexpr const char* kCannotValidate = "não foi possível validar o backup do catálogo: ";
  constexpr const char* kCannotValidateTables = "não foi possível validar as tabelas do backup: ";
  auto db = TRY_CONTEXT(sqlite::Db::open_file(path), "não foi possível abrir o backup do catálogo: ");
  {
    auto check = TRY_CONTEXT(db.prepare("PRAGMA integrity_check"), kCannotValidate);
    TRYV_CONTEXT(check.first_row(), kCannotValidate);
    const std::string result = TRY_CONTEXT(check.text(0), kCannotValidate);
    if (text::to_lower(result) != "ok") return fail("o catálogo falhou no integrity_check: " + result);
  }
  const int32_t version = TRY_CONTEXT(db.user_version(), "não foi possível ler a versão do backup: ");
  if (version > kSchemaVersion) {
    return fail("o backup usa schema " + std::to_string(version) + ", mas esta versão suporta até " +
                std::to_string(kSchemaVersion));
  }
  {
    auto count = TRY_CONTEXT(
        db.prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('projects','sessions','messages')"),
        kCannotValidateTables);
    TRYV_CONTEXT(count.first_row(), kCannotValidateTables);
    if (TRY_CONTEXT(count.integer(0), kCannotValidateTables) != 3) {
      return fail("o backup não contém as tabelas obrigatórias do catálogo");
    }
  }
  db.close();
  return {};
}

Result<std::string> backup_catalog_blocking(const CatalogState& state, std::string destination_text) {
  const std::string trimmed = text::trim(destination_text);
  if (trimmed.empty() || fs::has_nul(trimmed)) return fail("Informe o caminho do backup.");
  const stdfs::path destination(trimmed);
  if (same_path(destination, state.database_path)) return fail(kSameAsLive);
  // Other spellings of the live files (a ".." component, a relative path, a
  // linked folder) are caught before anything is created or removed.
  if (aliases_live_catalog(state, destination)) return fail(kSameAsLive);

  if (destination.has_parent_path()) {
    TRYV_CONTEXT(fs::make_dirs(destination.parent_path()), "não foi possível preparar a pasta do backup: ");
  }
  if (aliases_live_catalog(state, destination)) return fail(kSameAsLive);
  TRYV(refuse_other_than_file(destination));
  TRYV(write_checked_copy(state, destination));
  return display_path(destination);
}

Result<std::string> restore_catalog_blocking(const CatalogState& state, std::string source_text) {
  const std::string trimmed = text::trim(source_text);
  if (trimmed.empty() || !fs::is_file(trimmed, fs::Links::follow)) {
    return fail("O arquivo de backup não existe.");
  }
  const stdfs::path source = TRY_CONTEXT(fs::canonicalize(stdfs::path(trimmed)), "não foi possível localizar o backup: ");
  const auto live_canonical = fs::canonicalize(state.database_path);
  if (same_path(source, state.database_path) || (live_canonical && same_path(source, *live_canonical))) {
    return fail("Escolha um backup diferente do catálogo ativo.");
  }
  // No other process may have the live file open from here on, nor a
  // restore of its own staging beside it.
  const CatalogUse owned = TRY(own_catalog(state));
  const stdfs::path pre_restore = with_suffix(state.database_path, (".pre-restore-" + hash::uuid_v4() + ".bak").c_str());
  const stdfs::path staged = with_suffix(state.database_path, (".restoring-" + hash::uuid_v4() + ".tmp").c_str());
  auto discard = [&](std::string message) -> Result<std::string> {
    for (const char* suffix : kCompanions) ::unlink(with_suffix(staged, suffix).c_str());
    return fail(std::move(message));
  };
  // Pre-restore copies are kept for good; only staged copies are leftovers.
  const stdfs::path folder = state.database_path.parent_path();
  remove_leftover_copies(folder, state.database_path.filename().string() + ".restoring-");
  // The backup is copied, checked, migrated and synced beside the catalog,
  // so that the catalog's name holds a whole catalog, the earlier one or the
  // restored one, at every moment, also after a power cut.
  if (auto ok = stage_backup(source, staged); !ok) return discard(ok.error());

  // Whatever happens next, the file under the catalog's name may change.
  if (state.changes) state.changes->forget();
  if (auto kept = checkpoint_live(state); !kept) {
    return discard("não foi possível preservar o catálogo atual: " + kept.error());
  }
  if (auto migrated = migrate_staged(staged); !migrated) return discard(migrated.error());
  if (auto synced = fs::sync_file(staged); !synced) return discard(kCannotRestore + synced.error());

  // The earlier catalog gets its second name, on the disk, before the
  // restored one takes the first.
  struct stat st {};
  const bool had_live = ::lstat(state.database_path.c_str(), &st) == 0;
  if (had_live) {
    auto kept = fs::keep_second_name(state.database_path, pre_restore);
    if (kept) kept = keep_log_aside(state.database_path, pre_restore);
    if (!kept) {
      for (const char* suffix : {"", "-wal"}) ::unlink(with_suffix(pre_restore, suffix).c_str());
      return discard("não foi possível preservar o catálogo atual: " + kept.error());
    }
  }
  for (const char* suffix : {"-wal", "-shm"}) ::unlink(with_suffix(state.database_path, suffix).c_str());
  auto moved = fs::rename_durable(staged, state.database_path);
  if (moved) return display_path(pre_restore);
  const std::string failed = kCannotRestore + os_error(moved.error().err);
  // A log set aside goes back beside the earlier catalog with it.
  const auto log_back = [&] {
    ::rename(with_suffix(pre_restore, "-wal").c_str(), with_suffix(state.database_path, "-wal").c_str());
  };
  if (!moved.error().in_place) {
    if (had_live) {
      log_back();
      ::unlink(pre_restore.c_str());
    }
    return discard(failed);
  }
  if (!had_live) return fail(kCannotRestore + moved.error().text());
  // Not known to be on the disk: the earlier catalog goes back under its
  // name, so that the answer and the catalog agree.
  ::rename(pre_restore.c_str(), state.database_path.c_str());
  log_back();
  return fail(failed);
}

}  // namespace tarvo::catalog::backup
