#include "support/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <system_error>

#include "support/env.h"
#include "support/fd.h"
#include "support/folder.h"
#include "support/hash.h"
#include "support/os_error.h"
#include "support/rename_no_replace.h"
#include "support/temporary_lock.h"

namespace tarvo::fs {

namespace {

std::string unique_suffix() {
  static std::atomic<uint64_t> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}() ^
                                   static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
  const uint64_t n = counter.fetch_add(1) ^ rng();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d.%016llx", static_cast<int>(::getpid()), static_cast<unsigned long long>(n));
  return buf;
}

// 0, or the errno of the write that failed; short writes and EINTR go on.
int write_bytes(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

std::unexpected<WriteError> write_failed(WriteStep step, int err) { return std::unexpected(WriteError{step, err}); }

// The temporary file, created afresh with O_EXCL: never an existing entry
// reused or followed.
std::expected<Fd, WriteError> create_temporary(const stdfs::path& path, const WriteOptions& options, stdfs::path& tmp) {
  const mode_t mode = options.mode.value_or(options.create_mode);
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
  if (options.temporary) {
    tmp = *options.temporary;
    // A folder is not removed: the open below then fails on it.
    if (::unlink(tmp.c_str()) != 0 && errno != ENOENT && errno != EISDIR)
      return write_failed(WriteStep::prepare, errno);
    Fd fd(::open(tmp.c_str(), flags, mode));
    if (!fd) return write_failed(WriteStep::prepare, errno);
    return fd;
  }
  Fd fd;
  for (int attempt = 0; attempt < 16; ++attempt) {
    tmp = temp_sibling(path);
    fd = Fd(::open(tmp.c_str(), flags, mode));
    if (fd || errno != EEXIST) break;
  }
  if (!fd) return write_failed(WriteStep::prepare, errno);
  return fd;
}

// Sets the exact mode, writes, syncs where asked and closes.
std::expected<void, WriteError> fill(Fd fd, std::string_view bytes, const WriteOptions& options) {
  if (options.mode && ::fchmod(fd.get(), *options.mode) != 0) return write_failed(WriteStep::prepare, errno);
  if (const int err = write_bytes(fd.get(), bytes); err != 0) return write_failed(WriteStep::write, err);
  if (options.fsync && ::fsync(fd.get()) != 0) return write_failed(WriteStep::write, errno);
  if (fd.close() != 0) return write_failed(WriteStep::write, errno);
  return {};
}

// A hard link keeps the old file whole under ".bak" while the rename
// replaces the name; a copy where links are not possible.
std::expected<void, WriteError> keep_backup(const stdfs::path& path) {
  stdfs::path bak = path;
  bak += ".bak";
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  ::unlink(bak.c_str());
  if (::link(path.c_str(), bak.c_str()) == 0) return {};
  std::error_code ec;
  stdfs::copy_file(path, bak, stdfs::copy_options::overwrite_existing, ec);
  if (ec) return write_failed(WriteStep::replace, ec.value());
  return {};
}

// Renames the temporary over the target, syncing both folders where asked;
// the temporary is left only where the rename stands.
std::expected<void, WriteError> replace(const stdfs::path& tmp, const stdfs::path& path, const WriteOptions& options) {
  if (options.backup) {
    auto kept = keep_backup(path);
    if (!kept) return kept;
  }
  if (!options.fsync) {
    if (::rename(tmp.c_str(), path.c_str()) == 0) return {};
    return write_failed(WriteStep::replace, errno);
  }
  auto moved = rename_durable(tmp, path);
  if (moved) return {};
  return std::unexpected(WriteError{WriteStep::replace, moved.error().err, moved.error().in_place});
}

// 0 or the errno of opening or syncing the folder.
int sync_folder(const stdfs::path& dir) {
  const Fd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return errno;
  return ::fsync(fd.get()) == 0 ? 0 : errno;
}

// The folder that holds the entry `name` of the folder open as `dir_fd`,
// opened for syncing.
Fd holding_folder(int dir_fd, std::string_view name) {
  const size_t slash = name.rfind('/');
  const std::string parent = slash == std::string_view::npos ? "."
                             : slash == 0                    ? "/"
                                                             : std::string(name.substr(0, slash));
  return Fd(::openat(dir_fd, parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// 0, or the errno of a sync that failed twice: an error the device reports
// once (a path briefly lost) need not fail a save that is otherwise done.
int sync_retried(int fd) {
  if (::fsync(fd) == 0) return 0;
  return ::fsync(fd) == 0 ? 0 : errno;
}

// Renames; `replaced` says whether an entry that stood at `to` went. A name
// found free is taken only while it stays free, so a rename that replaced
// nothing can be taken back without losing anything.
int move_entry(int from_dir, const char* from, int to_dir, const char* to, bool replace, bool& replaced) {
  struct stat there;
  replaced = false;
  if (!replace || ::fstatat(to_dir, to, &there, AT_SYMLINK_NOFOLLOW) != 0) {
    const int err = rename_no_replace_at(from_dir, from, to_dir, to);
    if (err != EEXIST || !replace) return err;
  }
  replaced = true;
  return ::renameat(from_dir, from, to_dir, to) == 0 ? 0 : errno;
}

// 0 or the errno of creating a missing folder (mkdir's own: EEXIST where
// a file is in the way) or of syncing the folder that holds it. A folder
// whose sync failed is removed again: found there by the next save, it
// would be taken for one on the disk, and the disk reports a lost
// write-back only once.
int make_dirs_at(stdfs::path dir, Durability durability, mode_t mode = 0777) {
  if (!dir.has_filename()) dir = dir.parent_path();  // a trailing separator
  if (dir.empty()) return 0;
  const auto made = [&] {
    if (durability == Durability::scratch) return 0;
    const int err = sync_folder(dir.parent_path());
    if (err != 0) ::rmdir(dir.c_str());
    return err;
  };
  if (::mkdir(dir.c_str(), mode) == 0) return made();
  int err = errno;
  if (err == ENOENT && dir.has_parent_path() && dir.parent_path() != dir) {
    if (const int up = make_dirs_at(dir.parent_path(), durability, mode); up != 0) return up;
    if (::mkdir(dir.c_str(), mode) == 0) return made();
    err = errno;
  }
  return is_dir(dir, Links::follow) ? 0 : err;
}

}  // namespace

Status fsync_dir(const stdfs::path& dir) {
  if (const int err = sync_folder(dir); err != 0) return fail(os_error(err));
  return {};
}

Status make_dirs(const stdfs::path& dir, Durability durability, mode_t mode) {
  if (has_nul(dir.native())) return fail(kNulInPath);
  if (const int err = make_dirs_at(dir, durability, mode); err != 0) return fail(os_error(err));
  return {};
}

Status write_all(int fd, std::string_view bytes) {
  if (const int err = write_bytes(fd, bytes); err != 0) return fail(os_error(err));
  return {};
}

namespace {

// The part of a file's name its temporaries begin with: the name, or as much
// of it as leaves room, within the 255 bytes of a folder entry, for the
// suffix and the dot that hides a temporary in a project. Cut at a
// character's edge, so the temporary's name stays text.
std::string_view temp_stem(std::string_view name) {
  // "." + name + "." + pid (at most 10 digits) + "." + 16 hex digits + ".tmp"
  constexpr size_t kRoom = NAME_MAX - (1 + 1 + 10 + 1 + 16 + 4);
  if (name.size() <= kRoom) return name;
  size_t cut = kRoom;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

}  // namespace

stdfs::path temp_sibling(const stdfs::path& path) {
  return path.parent_path() / (std::string(temp_stem(path.filename().native())) + "." + unique_suffix() + ".tmp");
}

namespace {

// The part of `entry` between `prefix` and `suffix`, when it has both.
std::optional<std::string_view> part_between(std::string_view entry, std::string_view prefix, std::string_view suffix) {
  if (entry.size() < prefix.size() + suffix.size() || !entry.starts_with(prefix) || !entry.ends_with(suffix)) {
    return std::nullopt;
  }
  return entry.substr(prefix.size(), entry.size() - prefix.size() - suffix.size());
}

bool only_of(std::string_view text, int (*in_class)(int)) {
  const auto in = [in_class](char c) { return in_class(static_cast<unsigned char>(c)) != 0; };
  return !text.empty() && std::all_of(text.begin(), text.end(), in);
}

}  // namespace

bool is_temp_sibling(std::string_view entry, std::string_view target) {
  const auto middle = part_between(entry, std::string(temp_stem(target)) + ".", ".tmp");
  if (!middle) return false;
  const size_t dot = middle->find('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view hex = middle->substr(dot + 1);
  return only_of(middle->substr(0, dot), ::isdigit) && hex.size() == 16 && only_of(hex, ::isxdigit);
}

bool is_uuid_named(std::string_view entry, std::string_view prefix, std::string_view suffix) {
  const auto id = part_between(entry, prefix, suffix);
  if (!id || id->size() != 36) return false;
  const auto parsed = hash::parse_uuid(*id);
  return parsed && *parsed == *id;
}

void remove_leftovers_at(int dir_fd, const std::function<bool(std::string_view)>& is_leftover) {
  auto folder = Folder::open_at(dir_fd, ".", Links::refuse);
  if (!folder) return;
  auto entries = folder->entries();
  if (!entries) return;
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  for (const auto& entry : *entries) {
    if (!is_leftover(entry.name)) continue;
    struct stat st;
    if (::fstatat(dir_fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
    if (now.tv_sec - st.st_mtim.tv_sec <= kLeftoverAge.count()) continue;
    // No writer makes a link or a FIFO (temporaries are created with
    // O_EXCL): such an entry goes unopened. A file goes only while no live
    // writer holds it, its lock kept until it is gone.
    if (!S_ISREG(st.st_mode)) {
      ::unlinkat(dir_fd, entry.name.c_str(), 0);
      continue;
    }
    if (const Fd unheld = lock_unheld_at(dir_fd, entry.name.c_str(), st)) ::unlinkat(dir_fd, entry.name.c_str(), 0);
  }
}

void remove_leftovers(const stdfs::path& dir, const std::function<bool(std::string_view)>& is_leftover) {
  const Fd folder(::open(dir.empty() ? "." : dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder) remove_leftovers_at(folder.get(), is_leftover);
}

namespace {

std::string error_text(int err, bool in_place) {
  if (!in_place) return os_error(err);
  return std::string(kInPlaceNotDurable) + ": " + os_error(err);
}

}  // namespace

std::string WriteError::text() const { return error_text(err, in_place); }
std::string RenameError::text() const { return error_text(err, in_place); }

std::expected<void, RenameError> rename_durable_at(int from_dir, const char* from, int to_dir, const char* to,
                                                   const RenameOptions& options) {
  const auto failed = [](int err, bool in_place = false) { return std::unexpected(RenameError{err, in_place}); };
  // Both folders are opened before anything moves, so that a rename that
  // could not be synced is never made.
  const Fd to_folder = holding_folder(to_dir, to);
  if (!to_folder) return failed(errno);
  Fd from_folder = holding_folder(from_dir, from);
  if (!from_folder) return failed(errno);
  struct stat moved, to_st, from_st;
  if (::fstatat(from_dir, from, &moved, AT_SYMLINK_NOFOLLOW) != 0) return failed(errno);
  if (::fstat(to_folder.get(), &to_st) != 0 || ::fstat(from_folder.get(), &from_st) != 0) return failed(errno);
  if (same_inode(to_st, from_st)) from_folder.reset();

  bool replaced = false;
  if (const int err = move_entry(from_dir, from, to_dir, to, options.replace, replaced)) return failed(err);
  int err = sync_retried(to_folder.get());
  if (err == 0 && from_folder) err = sync_retried(from_folder.get());
  if (err == 0) return {};
  // Not known to be on the disk: taken back while it is still ours and
  // nothing was replaced, else left standing and said so.
  struct stat now;
  const bool ours = ::fstatat(to_dir, to, &now, AT_SYMLINK_NOFOLLOW) == 0 && same_inode(now, moved);
  if (options.undo && !replaced && ours && rename_no_replace_at(to_dir, to, from_dir, from) == 0) return failed(err);
  return failed(err, true);
}

std::expected<void, RenameError> rename_durable(const stdfs::path& from, const stdfs::path& to,
                                                const RenameOptions& options) {
  if (has_nul(from.native()) || has_nul(to.native())) return std::unexpected(RenameError{EINVAL});
  return rename_durable_at(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), options);
}

Status as_status(const std::expected<void, WriteError>& written) {
  if (!written) return fail(written.error().text());
  return {};
}

Status as_status(const std::expected<void, RenameError>& moved) {
  if (!moved) return fail(moved.error().text());
  return {};
}

std::expected<void, RenameError> set_aside_damaged_at(int dir_fd, const stdfs::path& file) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  const std::string stem = file.filename().native() + ".damaged-" + std::to_string(ms);
  for (int n = 0;; ++n) {
    const auto aside = file.parent_path() / (n == 0 ? stem : stem + "-" + std::to_string(n));
    auto moved = rename_durable_at(dir_fd, file.c_str(), dir_fd, aside.c_str(), {.replace = false});
    if (moved || moved.error().err != EEXIST || n >= 100) return moved;
  }
}

std::expected<void, RenameError> set_aside_damaged(const stdfs::path& file) {
  if (has_nul(file.native())) return std::unexpected(RenameError{EINVAL});
  return set_aside_damaged_at(AT_FDCWD, file);
}

std::expected<void, WriteError> write_atomic(const stdfs::path& path, std::string_view bytes,
                                             const WriteOptions& options) {
  const stdfs::path parent = path.parent_path();
  if (options.create_parents && !parent.empty()) {
    const auto durability = options.fsync ? Durability::durable : Durability::scratch;
    if (const int err = make_dirs_at(parent, durability); err != 0) return write_failed(WriteStep::prepare, err);
  }
  stdfs::path tmp;
  auto fd = create_temporary(path, options, tmp);
  if (!fd) return std::unexpected(fd.error());
  // Held until the temporary is renamed or removed, so that another
  // process's write never takes it for a leftover (support/temporary_lock.h).
  const auto held = hold_temporary(fd->get());
  if (!held) {
    ::unlink(tmp.c_str());
    return write_failed(WriteStep::prepare, held.error());
  }
  auto done = fill(std::move(*fd), bytes, options);
  if (done) done = replace(tmp, path, options);
  if (!done && !done.error().in_place) ::unlink(tmp.c_str());
  return done;
}

std::string ReadError::text() const { return os_error(err); }

std::expected<BoundedRead, ReadError> read_bounded(const stdfs::path& path, uint64_t limit, Links links) {
  if (has_nul(path.native())) return std::unexpected(ReadError{ReadStep::open, EINVAL});
  return read_bounded_at(AT_FDCWD, path.c_str(), limit, links);
}

std::expected<std::string, ReadError> read_capped(const stdfs::path& path, uint64_t limit, Links links) {
  auto read = read_bounded(path, limit, links);
  if (!read) return std::unexpected(read.error());
  if (read->truncated) return std::unexpected(ReadError{ReadStep::read, EFBIG});
  return std::move(read->bytes);
}

std::expected<BoundedRead, ReadError> read_bounded_at(int dir_fd, const char* name, uint64_t limit, Links links) {
  auto failed = [](ReadStep step, int err) { return std::unexpected(ReadError{step, err}); };
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == Links::refuse ? O_NOFOLLOW : 0);
  const Fd fd(::openat(dir_fd, name, flags));
  if (!fd) return failed(ReadStep::open, errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return failed(ReadStep::inspect, errno);
  if (!S_ISREG(st.st_mode)) return failed(ReadStep::not_regular, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  BoundedRead out;
  out.size = static_cast<uint64_t>(st.st_size);
  // One byte past the limit tells a file that grew apart from one that fits.
  const uint64_t want = limit + 1;
  out.bytes.reserve(static_cast<size_t>(std::min<uint64_t>(want, std::min<uint64_t>(out.size + 1, 1 << 26))));
  char buf[65536];
  while (out.bytes.size() < want) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(sizeof buf, want - out.bytes.size()));
    const ssize_t n = ::read(fd.get(), buf, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(ReadStep::read, errno);
    }
    if (n == 0) break;
    out.bytes.append(buf, static_cast<size_t>(n));
  }
  if (out.bytes.size() > limit) {
    out.bytes.resize(static_cast<size_t>(limit));
    out.truncated = true;
  }
  return out;
}

std::expected<Fd, int> open_folder_beneath(int dir_fd, const stdfs::path& relative) {
  constexpr int kFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  Fd current(::openat(dir_fd, ".", kFlags));
  if (!current) return std::unexpected(errno);
  for (const auto& part : relative) {
    const std::string& name = part.native();
    if (name.empty() || name == ".") continue;
    if (name == ".." || name == "/") return std::unexpected(EXDEV);
    Fd next(::openat(current.get(), name.c_str(), kFlags));
    if (!next) return std::unexpected(errno);
    struct stat st;
    if (::fstat(next.get(), &st) != 0) return std::unexpected(errno);
    if (!S_ISDIR(st.st_mode)) return std::unexpected(ENOTDIR);
    current = std::move(next);
  }
  return current;
}

std::expected<Fd, int> open_canonical_folder(const stdfs::path& canonical) {
  if (!canonical.is_absolute()) return std::unexpected(EINVAL);
  const Fd top(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!top) return std::unexpected(errno);
  return open_folder_beneath(top.get(), canonical.relative_path());
}

namespace {

// Calls `each` with the name of every entry of the folder open as `fd`
// (read with its own descriptor), stopping at the first errno it answers.
template <typename Each>
int for_each_child(int fd, Each each) {
  const int listing = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (listing < 0) return errno;
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    const int err = errno;
    ::close(listing);
    return err;
  }
  int err = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if ((err = each(entry->d_name)) != 0) break;
  }
  ::closedir(dir);
  return err;
}

// Empties the folder open as `fd`.
int remove_children(int fd, const MountPlace* stay_on, bool* removed_some) {
  return for_each_child(
      fd, [fd, stay_on, removed_some](const char* name) { return remove_tree_at(fd, name, stay_on, removed_some); });
}

// unlinkat, noting a removal in `removed_some`. 0 or the errno.
int unlink_noted(int dir_fd, const char* name, int flags, bool* removed_some) {
  if (::unlinkat(dir_fd, name, flags) != 0) return errno;
  if (removed_some) *removed_some = true;
  return 0;
}

}  // namespace

std::expected<MountPlace, int> mount_place(int dir_fd, const char* name) {
  struct statx stx {};
  const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name ? 0 : AT_EMPTY_PATH);
  if (::statx(dir_fd, name, flags, STATX_MNT_ID, &stx) != 0) return std::unexpected(errno);
  return MountPlace{.dev = makedev(stx.stx_dev_major, stx.stx_dev_minor),
                    .mount_id = (stx.stx_mask & STATX_MNT_ID) ? stx.stx_mnt_id : 0};
}

int remove_tree_at(int dir_fd, const char* name, const MountPlace* stay_on, bool* removed_some) {
  struct stat st;
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return unlink_noted(dir_fd, name, 0, removed_some);
  const Fd folder(::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) {
    // Swapped for something else since it was looked at: remove that, as it is.
    if (errno == ELOOP || errno == ENOTDIR) return unlink_noted(dir_fd, name, 0, removed_some);
    return errno;
  }
  if (stay_on) {
    // The folder as opened: one mounted there since it was looked at counts.
    const auto place = mount_place(folder.get(), "");
    if (!place) return place.error();
    if (*place != *stay_on) return EXDEV;
  }
  if (const int err = remove_children(folder.get(), stay_on, removed_some)) return err;
  return unlink_noted(dir_fd, name, AT_REMOVEDIR, removed_some);
}

bool leaves_folder(const stdfs::path& entry, const stdfs::path& root) {
  struct stat st;
  if (::lstat(entry.c_str(), &st) != 0) return false;
  auto resolved = canonicalize(entry);
  if (!resolved) return true;
  std::string prefix = root.string();
  if (!prefix.ends_with('/')) prefix.push_back('/');
  const std::string text = resolved->string();
  return text.size() <= prefix.size() || !text.starts_with(prefix);
}

bool is_symlink(const stdfs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

namespace {

std::optional<mode_t> kind_at(int dir_fd, const std::string& name, Links links) {
  if (has_nul(name)) return std::nullopt;
  struct stat st;
  const int flags = links == Links::follow ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::fstatat(dir_fd, name.c_str(), &st, flags) != 0) return std::nullopt;
  return st.st_mode & S_IFMT;
}

std::optional<mode_t> kind_at(const stdfs::path& path, Links links) { return kind_at(AT_FDCWD, path.native(), links); }

}  // namespace

bool is_dir(const stdfs::path& path, Links links) { return kind_at(path, links) == S_IFDIR; }
bool is_file(const stdfs::path& path, Links links) { return kind_at(path, links) == S_IFREG; }
bool exists(const stdfs::path& path, Links links) { return kind_at(path, links).has_value(); }
bool exists_at(int dir_fd, const char* name, Links links) { return kind_at(dir_fd, name, links).has_value(); }

Result<stdfs::path> canonicalize(const stdfs::path& path) {
  if (has_nul(path.native())) return fail(kNulInPath);
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return fail(os_error(errno));
  stdfs::path out(resolved);
  std::free(resolved);
  return out;
}

Result<TempDir> TempDir::create(const stdfs::path& parent, std::string_view prefix) {
  std::string templ = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (!::mkdtemp(templ.data())) return fail(os_error(errno));
  return TempDir(stdfs::path(templ));
}

TempDir::TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  stdfs::remove_all(path_, ec);
}

stdfs::path TempDir::release() {
  stdfs::path out = std::move(path_);
  path_.clear();
  return out;
}

stdfs::path system_temp_dir() { return env::path("TMPDIR").value_or("/tmp"); }

namespace {

int sync_children(int fd, TreeSync what) {
  return for_each_child(fd, [fd, what](const char* name) { return sync_tree_at(fd, name, what); });
}

}  // namespace

int sync_tree_at(int dir_fd, const char* name, TreeSync what) {
  struct stat st;
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  // A link is an entry of its folder, flushed with it; nothing else but
  // files and folders is ever part of a tree we put in place.
  if (S_ISLNK(st.st_mode) || (!S_ISDIR(st.st_mode) && (!S_ISREG(st.st_mode) || what == TreeSync::folders_only))) {
    return 0;
  }
  const int flags = S_ISDIR(st.st_mode) ? O_RDONLY | O_DIRECTORY : O_RDONLY | O_NONBLOCK;
  const Fd entry(::openat(dir_fd, name, flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (!entry) return errno;
  if (S_ISDIR(st.st_mode)) {
    if (const int err = sync_children(entry.get(), what)) return err;
  }
  return ::fsync(entry.get()) == 0 ? 0 : errno;
}

}  // namespace tarvo::fs
