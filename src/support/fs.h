// File helpers: durable atomic whole-file writes through a unique temporary
// sibling, bounded reads, and checks that do not follow links. Appending and
// flag writes in place live in support/append.h.
#pragma once

#include <limits.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/fd.h"
#include "support/result.h"

namespace tarvo::fs {

namespace stdfs = std::filesystem;

struct WriteOptions {
  // fsync the file before the rename and its folder after it, so that what
  // the caller then calls saved survives a power cut. Off only for files
  // that are made again anyway (build outputs).
  bool fsync = true;
  std::optional<mode_t> mode{};  // exactly these permission bits (the umask does not apply)
  mode_t create_mode = 0644;     // without `mode`: these bits less the umask
  bool backup = false;           // keep the previous file as "<name>.bak"
  bool create_parents = false;   // through make_dirs (durable with fsync)
  // The temporary file, where a file format fixes its name (default: a
  // unique temp_sibling). What an interrupted write left under that name is
  // removed first, never written through.
  std::optional<stdfs::path> temporary{};
};

// The step of an atomic write that failed, so each caller can word it.
enum class WriteStep {
  prepare,  // the parent folders, the temporary file or its mode
  write,    // writing, syncing or closing the temporary file
  replace,  // keeping the backup, renaming over the target or syncing the folder
};
struct WriteError {
  WriteStep step;
  int err;  // the errno behind it
  // Renamed over the target, but its folder could not be synced (twice):
  // the new file is in place yet not known to be on the disk.
  bool in_place = false;
  // Its OS wording ("Permission denied (os error 13)"); in place, that
  // wording after kInPlaceNotDurable.
  std::string text() const;
};

// Said of a save whose new version was put in place but whose folder the
// disk did not confirm: neither done nor undone.
inline constexpr std::string_view kInPlaceNotDurable =
    "a nova versão já está no lugar, mas o disco não confirmou a gravação e ela pode não sobreviver a uma queda de "
    "energia";

// Writes `bytes` to a temporary sibling and renames it over `path` (through
// rename_durable's steps when syncing). The target never appears
// half-written; the temporary is removed on error. A failed sync is an
// error, never success: a new file whose folder sync fails is taken back,
// one that replaced another stays in place (WriteError::in_place).
//
//   auto written = fs::write_atomic(file, text);
//   if (!written && written.error().step == fs::WriteStep::replace) ...
std::expected<void, WriteError> write_atomic(const stdfs::path& path, std::string_view bytes,
                                             const WriteOptions& options = {});

// A write's outcome in the OS wording alone, for callers that name no step:
//   TRYV(fs::as_status(fs::write_atomic(file, text)));
Status as_status(const std::expected<void, WriteError>& written);

// Writes all of `bytes` to an open descriptor, going on after short writes
// and EINTR (OS-worded errors).
Status write_all(int fd, std::string_view bytes);

// Flushes a folder's entries (names created, renamed or removed in it) to
// the disk: what makes a rename in it survive a power cut (OS-worded
// errors; an empty path is the working folder).
Status fsync_dir(const stdfs::path& dir);

struct RenameOptions {
  // Whether an entry already at the destination may be replaced; refused,
  // a taken name fails with EEXIST (rename_no_replace).
  bool replace = true;
  // Whether a rename whose folder sync fails is taken back where it replaced
  // nothing, so that the caller's failure leaves things as they were. Off
  // where a rename taken back could do harm (a receipt whose loss would let
  // a task run twice).
  bool undo = true;
};

struct RenameError {
  int err;  // the errno of the rename, or of the folder sync that failed
  // Renamed, but a folder could not be synced, even on a second try, and
  // the rename was not taken back (it replaced an entry, or undo is off).
  bool in_place = false;
  std::string text() const;  // as WriteError::text
};

// Renames `from` to `to` and syncs the folder that holds `to` and, when it
// is another, the one `from` left, so that a rename answered as done
// survives a power cut. A failed folder sync is tried once more; when it
// fails again the rename is taken back where that is possible (see
// RenameOptions::undo) and the error says whether it stands (in_place).
// Every rename that the system answers as done goes through here.
//
//   if (auto moved = fs::rename_durable(staged, target); !moved)
//     return fail("não foi possível ativar: " + moved.error().text());
std::expected<void, RenameError> rename_durable(const stdfs::path& from, const stdfs::path& to,
                                                const RenameOptions& options = {});
// The same with names relative to folders open as descriptors (O_PATH will
// do; AT_FDCWD for the working folder), for renames inside a project.
std::expected<void, RenameError> rename_durable_at(int from_dir, const char* from, int to_dir, const char* to,
                                                   const RenameOptions& options = {});
// A rename's outcome in its wording alone, as as_status words a write's.
Status as_status(const std::expected<void, RenameError>& moved);

// Moves a damaged file of ours out of the way of the save that will take
// its name, its bytes kept: renamed durably to "<name>.damaged-<ms>" beside
// it ("-<n>" added where that is taken), never over another entry.
//
//   TRYV(fs::as_status(fs::set_aside_damaged(file)));
std::expected<void, RenameError> set_aside_damaged(const stdfs::path& file);
// The same for `file` relative to the folder open as `dir_fd` (O_PATH will
// do), for a file inside a project reached through its folder.
std::expected<void, RenameError> set_aside_damaged_at(int dir_fd, const stdfs::path& file);

// Whether make_dirs syncs each folder it creates into the folder holding it.
enum class Durability {
  durable,  // survives a power cut with what is then saved in it
  scratch,  // a throw-away copy or work folder, made again after a crash
};

// Creates `dir` and its missing parents; a folder (or a link to one) already
// there is fine. Durable by default: every folder we create holds files we
// then write durably, and a synced file in a folder that a power cut
// forgets is lost with it. OS-worded errors (EEXIST where a file is in the
// way). Folders inside a project are made through the descriptor walk of
// support/beneath.h instead. The folders it makes get `mode` less the umask
// (0700 for those that will hold secrets); those already there keep theirs.
//
//   TRYV_CONTEXT(fs::make_dirs(folder), "não foi possível preparar a pasta: ");
Status make_dirs(const stdfs::path& dir, Durability durability = Durability::durable, mode_t mode = 0777);

struct BoundedRead {
  std::string bytes;       // at most limit bytes
  bool truncated = false;  // the file held more than limit bytes
  uint64_t size = 0;       // size reported by fstat
};

// How an entry that is there but is no regular file (a FIFO, a device, a
// socket) is named to the user, by every reader that refuses one.
inline constexpr std::string_view kNotRegularFile = "não é um arquivo comum";

// The step of a bounded read that failed, so each caller can word it.
enum class ReadStep {
  open,         // the file could not be opened (ELOOP: a link, under Links::refuse;
                // EINVAL: a path that holds a NUL byte)
  inspect,      // fstat failed
  not_regular,  // a folder (EISDIR) or another kind of file (EINVAL)
  read,         // EFBIG: read_capped met more than its limit
};
struct ReadError {
  ReadStep step;
  int err;                   // the errno behind it
  std::string text() const;  // its OS wording
  // Nothing at the path (a link that leads nowhere included).
  bool absent() const { return step == ReadStep::open && err == ENOENT; }
};

enum class Links { follow, refuse };

// Opens once (never blocking: a FIFO or device is refused, not waited on),
// checks through the open handle that it is a regular file, and reads at
// most limit + 1 bytes, so a file that grows meanwhile still ends the read.
std::expected<BoundedRead, ReadError> read_bounded(const stdfs::path& path, uint64_t limit,
                                                   Links links = Links::follow);
// The same read of `name` in the folder open as `dir_fd`, for walks that
// hold their folders open instead of resolving long paths again.
std::expected<BoundedRead, ReadError> read_bounded_at(int dir_fd, const char* name, uint64_t limit,
                                                      Links links = Links::follow);

// The whole file through read_bounded, for a caller that has no use for a
// part of it: a file of more than `limit` bytes fails at the read step with
// EFBIG ("File too large"). Every file that the system does not write itself
// is read this way or through read_bounded, with a limit that fits it.
//
//   auto text = fs::read_capped(project / "package.json", kMaxPackageJsonBytes);
//   if (!text && text.error().absent()) ...
std::expected<std::string, ReadError> read_capped(const stdfs::path& path, uint64_t limit,
                                                  Links links = Links::follow);

// Opens the folder that `relative` names below the folder open as `dir_fd`
// (an empty path: that folder again), one name at a time and following no
// link, so a link swapped in anywhere on the way fails (ELOOP or ENOTDIR)
// instead of leading elsewhere. A ".." in `relative` fails with EXDEV.
// The errno on failure.
std::expected<Fd, int> open_folder_beneath(int dir_fd, const stdfs::path& relative);
// The same walk from "/" to the folder at `canonical` (an absolute path that
// holds no link, as canonicalize gives): a link swapped in on the way since
// the path was resolved fails instead of leading elsewhere.
std::expected<Fd, int> open_canonical_folder(const stdfs::path& canonical);

// Where an entry is seen: its file system and the mount that shows it (0
// where the kernel does not tell). A folder mounted again elsewhere (a bind
// mount) keeps its file system but is shown by another mount.
struct MountPlace {
  dev_t dev = 0;
  uint64_t mount_id = 0;
  bool operator==(const MountPlace&) const = default;
};
// The place of the entry `name` of the folder open as `dir_fd`, a link
// itself rather than its target ("" names that folder). The errno on failure.
std::expected<MountPlace, int> mount_place(int dir_fd, const char* name);

// Removes the entry `name` of the folder open as `dir_fd` and, for a folder,
// everything below it, through descriptors: links are removed as links and
// a folder swapped for a link meanwhile is never entered. With `stay_on`, a
// folder seen at another place (a mount point) is never entered either: the
// removal stops there with EXDEV, and nothing in that folder is removed.
// 0 or the errno; with `removed_some`, set once anything is removed, so a
// removal that fails part-way can say that not all is as it was.
int remove_tree_at(int dir_fd, const char* name, const MountPlace* stay_on = nullptr, bool* removed_some = nullptr);

// True when `entry` exists (a link included) and does not resolve to a path
// strictly inside the canonical folder `root`: a link that dangles or leads
// out of it. The rule for the application's own folders inside a project
// (`.vund`, `.tarvo`), whose links a cloned repository may carry.
bool leaves_folder(const stdfs::path& entry, const stdfs::path& root);

// True when `path` itself (not its target) is a symbolic link.
bool is_symlink(const stdfs::path& path);

// What is at `path`: a folder, or a regular file. A link is neither unless
// Links::follow is asked for, when its target is looked at; a path that
// holds a NUL names nothing (see has_nul). Errors read as false.
//
//   if (!fs::is_dir(project, fs::Links::follow)) return fail(kNotAFolder);
bool is_dir(const stdfs::path& path, Links links = Links::refuse);
bool is_file(const stdfs::path& path, Links links = Links::refuse);

// Whether anything is at `path`. Links::follow looks at a link's target (a
// link that leads nowhere is not there); Links::refuse at the entry itself
// (a link is there whatever it leads to). A path holding a NUL names
// nothing; errors read as false. Every caller says which it means.
//
//   if (fs::exists(cancel_marker, fs::Links::refuse)) ...
bool exists(const stdfs::path& path, Links links);
// The same for the entry `name` of the folder open as `dir_fd`.
bool exists_at(int dir_fd, const char* name, Links links);

// True when a path text holds U+0000. The operating system reads a name only
// up to its first NUL, so such a text names another file than the one shown:
// every command that takes a path refuses it with its own invalid-path text,
// and the helpers that turn a text into a file (canonicalize, the readers,
// the process runner) refuse it with kNulInPath where no command did.
inline bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }
inline constexpr std::string_view kNulInPath = "file name contained an unexpected NUL byte";

// True when a text is longer than any path the system takes (PATH_MAX):
// it names nothing. Commands check it before they trim the text or build
// paths from it, which for a text of megabytes would take seconds.
inline bool too_long_for_a_path(std::string_view text) { return text.size() > PATH_MAX; }

// Canonical absolute path (resolves links); OS-worded error, or kNulInPath.
Result<stdfs::path> canonicalize(const stdfs::path& path);

// A unique sibling name "<name>.<suffix>.tmp" for temporary files; a name
// too long for that to fit a folder entry is shortened in it.
stdfs::path temp_sibling(const stdfs::path& path);

// Whether `entry` is a name that temp_sibling gives for `target`'s file
// name ("<target>.<pid>.<16 hex digits>.tmp").
bool is_temp_sibling(std::string_view entry, std::string_view target);
// Whether `entry` is `prefix`, a UUID in its lower-case hyphenated form and
// `suffix` ("record-" + UUID + ".tmp").
bool is_uuid_named(std::string_view entry, std::string_view prefix, std::string_view suffix);

// How long a temporary may stand beside its target before a later write of
// the same writer looks whether a write that was killed left it (no live
// writer holds its lock): longer than a write usually takes from creating
// its temporary to renaming it.
inline constexpr std::chrono::seconds kLeftoverAge{5};

// Removes from the folder open as `dir_fd` (O_PATH will do) the entries
// that `is_leftover` names and that were last changed more than
// kLeftoverAge ago: the temporaries of an earlier write of the same writer
// that was killed before it renamed or removed them. A regular file goes
// only while no writer holds its lock (support/temporary_lock.h), so a
// write that is slow however long keeps its temporary. Through the
// descriptor, never by path; a folder is never removed, nor followed if it
// is a link. Failures are ignored: a leftover that stays harms nothing.
//
//   fs::remove_leftovers_at(folder, [](std::string_view n) { return fs::is_uuid_named(n, ".mcp-", ".tmp"); });
void remove_leftovers_at(int dir_fd, const std::function<bool(std::string_view)>& is_leftover);
// The same in the folder at `dir`, for the application's own folders.
void remove_leftovers(const stdfs::path& dir, const std::function<bool(std::string_view)>& is_leftover);

// RAII temporary folder removed on scope exit.
class TempDir {
 public:
  static Result<TempDir> create(const stdfs::path& parent, std::string_view prefix);
  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&&) = delete;
  TempDir(const TempDir&) = delete;
  ~TempDir();
  const stdfs::path& path() const { return path_; }
  stdfs::path release();

 private:
  explicit TempDir(stdfs::path p) : path_(std::move(p)) {}
  stdfs::path path_;
};

// The system temporary folder: $TMPDIR when set, else /tmp.
stdfs::path system_temp_dir();

// What sync_tree_at flushes below a folder.
enum class TreeSync {
  everything,    // every file and every folder: a tree another program made
  folders_only,  // the folders alone, for a program that synced its files but not their names
};
// Flushes the entry `name` of the folder open as `dir_fd` (O_PATH will do)
// and, for a folder, everything below it, children before the folder that
// holds them, through descriptors and following no link; the folder holding
// `name` is the caller's to sync. What a durable rename of a tree made by
// another program (git init) needs first, since that program left its
// files and names unsynced. 0 or the errno of the first failure.
int sync_tree_at(int dir_fd, const char* name, TreeSync what = TreeSync::everything);

}  // namespace tarvo::fs
