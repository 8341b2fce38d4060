// A library preloaded (LD_PRELOAD) into the durability tests and every
// program they start, standing between the program and the C library's file
// calls under one folder. It can:
//
// - record what a power cut would keep: at every fsync or fdatasync of a
//   file or folder below TARVO_FAULTS_ROOT it copies the file's bytes, or
//   the folder's entries, into the journal folder TARVO_FAULTS_JOURNAL and
//   appends one line to its "events" file. Creations are recorded too, so a
//   reader can tell a file from a later one that reuses its inode number.
//   Writes and renames that no fsync followed leave no trace: a reader of the
//   journal keeps exactly what was synced (tests/durability/durable_image.h).
//   A syncfs on the root's file system records every file and folder below
//   the root, files before the folder that holds them, as that many syncs.
// - fail syncs: an fsync or fdatasync of a path that contains
//   TARVO_FAULTS_FAIL_SYNC fails with EIO and records nothing (a syncfs
//   counts as a sync of the folder it is given, and of every file below the
//   root that this process created or wrote since that file was last
//   synced, as the kernel's syncfs answers the failed write-back of any
//   file it flushes)
//   (TARVO_FAULTS_FAIL_SYNC_KIND "file" or "folder" narrows it to one kind;
//   with TARVO_FAULTS_FAIL_SYNC_ONCE set, only the first such sync fails for
//   each value it takes, as the kernel reports a lost write-back once).
//   The bytes journaled are those the file holds when it is synced, however
//   they were written (write, pwrite, writev, sendfile, copy_file_range).
// - kill: the TARVO_FAULTS_KILL_AT-th change below the root (a create, write
//   of any kind, a copy by sendfile or copy_file_range into a file there
//   included, truncate, rename, link, removal, folder creation or sync) is
//   not made; the process kills itself with SIGKILL in its place. The count
//   runs while one of these two is set, over the whole process, and starts
//   afresh at tarvo_syscall_faults_reset() (each test's start).
// - fail changes: the TARVO_FAULTS_FAIL_AT-th change, counted the same way
//   (or each of several numbers, separated by commas), is not made and
//   fails with the errno TARVO_FAULTS_FAIL_ERRNO (EIO when unset), as a
//   failing or full disk would fail it.
// - refuse space: while TARVO_FAULTS_NO_SPACE is set, every write fault
//   taken ahead on a mapping (madvise MADV_POPULATE_WRITE) fails with
//   EFAULT, as one into a file on a full disk does.
// - refuse exchanges: while TARVO_FAULTS_NO_EXCHANGE is set, a renameat2
//   that would swap two entries (RENAME_EXCHANGE) fails with EINVAL and
//   counts as no change, as on a file system that knows no such swap.
//
// Journal lines (names and link targets in hex):
//   N <dev> <ino>                       a new file or folder
//   F <dev> <ino> <blob>                a file's bytes, in <blob>
//   D <dev> <ino> <blob>                a folder's entries, in <blob>, one a line:
//                                       <f|d|l|o> <dev> <ino> <name> [<target>]
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <string>
#include <utility>

namespace {

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);
using SyncFn = int (*)(int);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);
using WritevFn = ssize_t (*)(int, const struct iovec*, int);
using SendfileFn = ssize_t (*)(int, int, off_t*, size_t);
using CopyRangeFn = ssize_t (*)(int, loff_t*, int, loff_t*, size_t, unsigned int);
using TruncateFn = int (*)(int, off_t);
using AdviseFn = int (*)(void*, size_t, int);
using MkdirFn = int (*)(const char*, mode_t);
using MkdiratFn = int (*)(int, const char*, mode_t);
using RenameFn = int (*)(const char*, const char*);
using RenameatFn = int (*)(int, const char*, int, const char*);
using Renameat2Fn = int (*)(int, const char*, int, const char*, unsigned);
using LinkFn = int (*)(const char*, const char*);
using LinkatFn = int (*)(int, const char*, int, const char*, int);
using UnlinkFn = int (*)(const char*);
using UnlinkatFn = int (*)(int, const char*, int);

// The library's own file work goes straight to the C library, and calls
// made while it runs are passed through untouched.
thread_local bool busy = false;
pthread_mutex_t journal_lock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<long> changes{0};
std::atomic<long> blobs{0};

struct Busy {
  bool was;
  Busy() : was(busy) { busy = true; }
  ~Busy() { busy = was; }
};

const char* setting(const char* name) {
  const char* value = ::getenv(name);
  return value && *value ? value : nullptr;
}

bool counting() { return setting("TARVO_FAULTS_KILL_AT") || setting("TARVO_FAULTS_FAIL_AT"); }

bool active() { return !busy && (setting("TARVO_FAULTS_JOURNAL") || setting("TARVO_FAULTS_FAIL_SYNC") || counting()); }

bool under_root(const char* path) {
  const char* root = setting("TARVO_FAULTS_ROOT");
  if (!root) return false;
  const size_t n = ::strlen(root);
  return ::strncmp(path, root, n) == 0 && (path[n] == '\0' || path[n] == '/');
}

// The path an open descriptor names; false when it has none (a pipe).
bool fd_path(int fd, char* out, size_t size) {
  char link[64];
  ::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, out, size - 1);
  if (n <= 0 || out[0] != '/') return false;
  out[n] = '\0';
  return true;
}

// The absolute path of `name` taken relative to `dir_fd`.
bool at_path(int dir_fd, const char* name, char* out, size_t size) {
  if (!name) return false;
  if (name[0] == '/') {
    ::snprintf(out, size, "%s", name);
    return true;
  }
  char base[PATH_MAX];
  if (dir_fd == AT_FDCWD) {
    if (!::getcwd(base, sizeof base)) return false;
  } else if (!fd_path(dir_fd, base, sizeof base)) {
    return false;
  }
  ::snprintf(out, size, "%s/%s", base, name);
  return true;
}

bool path_under_root(int dir_fd, const char* name) {
  char path[PATH_MAX];
  return at_path(dir_fd, name, path, sizeof path) && under_root(path);
}

bool fd_under_root(int fd) {
  char path[PATH_MAX];
  struct stat st;
  return ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && fd_path(fd, path, sizeof path) &&
         under_root(path);
}

// Whether `n` is one of the comma-separated numbers of `list`.
bool listed(const char* list, long n) {
  for (const char* at = list; *at;) {
    char* end;
    const long value = ::strtol(at, &end, 10);
    if (end == at) return false;
    if (value == n) return true;
    if (*end != ',') return false;
    at = end + 1;
  }
  return false;
}

// Counts one change below the root; the one named by TARVO_FAULTS_KILL_AT
// never happens, nor do those named by TARVO_FAULTS_FAIL_AT, whose errno is
// answered (0: the change goes on).
int count_change() {
  if (!counting()) return 0;
  const long n = changes.fetch_add(1) + 1;
  const char* kill_at = setting("TARVO_FAULTS_KILL_AT");
  if (kill_at && n == ::atol(kill_at)) {
    ::kill(::getpid(), SIGKILL);
    for (;;) ::pause();
  }
  const char* fail_at = setting("TARVO_FAULTS_FAIL_AT");
  if (!fail_at || !listed(fail_at, n)) return 0;
  const char* err = setting("TARVO_FAULTS_FAIL_ERRNO");
  return err ? ::atoi(err) : EIO;
}

// A call that fails with `err` without being made.
int refused(int err) {
  errno = err;
  return -1;
}

void write_fully(int fd, const char* bytes, size_t size) {
  static const auto real_write = next<WriteFn>("write");
  while (size > 0) {
    const ssize_t n = real_write(fd, bytes, size);
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

void append_event(const char* line) {
  static const auto real_open = next<OpenFn>("open");
  char events[PATH_MAX];
  ::snprintf(events, sizeof events, "%s/events", setting("TARVO_FAULTS_JOURNAL"));
  const int fd = real_open(events, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  write_fully(fd, line, ::strlen(line));
  ::close(fd);
}

// A new blob file in the journal; its name in `name`.
int new_blob(char* name, size_t size) {
  static const auto real_open = next<OpenFn>("open");
  ::snprintf(name, size, "b%d-%ld", static_cast<int>(::getpid()), blobs.fetch_add(1));
  char path[PATH_MAX];
  ::snprintf(path, sizeof path, "%s/%s", setting("TARVO_FAULTS_JOURNAL"), name);
  return real_open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

void hex(const char* text, char* out, size_t size) {
  size_t j = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p && j + 3 < size; ++p) {
    ::snprintf(out + j, 3, "%02x", *p);
    j += 2;
  }
  out[j] = '\0';
}

void record_file(int fd, const struct stat& st) {
  static const auto real_open = next<OpenFn>("open");
  char link[64];
  ::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const int in = real_open(link, O_RDONLY | O_CLOEXEC);
  if (in < 0) return;
  char name[64];
  const int out = new_blob(name, sizeof name);
  if (out >= 0) {
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(in, buffer, sizeof buffer)) > 0) write_fully(out, buffer, static_cast<size_t>(n));
    ::close(out);
    char line[256];
    ::snprintf(line, sizeof line, "F %lu %lu %s\n", static_cast<unsigned long>(st.st_dev),
               static_cast<unsigned long>(st.st_ino), name);
    append_event(line);
  }
  ::close(in);
}

void record_folder(int fd, const struct stat& st) {
  static const auto real_open = next<OpenFn>("open");
  char link[64];
  ::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const int listing = real_open(link, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    ::close(listing);
    return;
  }
  char name[64];
  const int out = new_blob(name, sizeof name);
  if (out >= 0) {
    while (const dirent* entry = ::readdir(dir)) {
      if (!::strcmp(entry->d_name, ".") || !::strcmp(entry->d_name, "..")) continue;
      struct stat child;
      if (::fstatat(::dirfd(dir), entry->d_name, &child, AT_SYMLINK_NOFOLLOW) != 0) continue;
      const char kind = S_ISREG(child.st_mode) ? 'f' : S_ISDIR(child.st_mode) ? 'd' : S_ISLNK(child.st_mode) ? 'l' : 'o';
      char named[2 * NAME_MAX + 3];
      hex(entry->d_name, named, sizeof named);
      char target[PATH_MAX] = "";
      char target_hex[2 * PATH_MAX + 3] = "";
      if (kind == 'l') {
        const ssize_t n = ::readlinkat(::dirfd(dir), entry->d_name, target, sizeof target - 1);
        if (n > 0) target[n] = '\0';
        hex(target, target_hex, sizeof target_hex);
      }
      char line[sizeof named + sizeof target_hex + 64];
      const int length = ::snprintf(line, sizeof line, "%c %lu %lu %s%s%s\n", kind,
                                    static_cast<unsigned long>(child.st_dev), static_cast<unsigned long>(child.st_ino),
                                    named, kind == 'l' ? " " : "", target_hex);
      write_fully(out, line, static_cast<size_t>(length));
    }
    ::close(out);
    char line[256];
    ::snprintf(line, sizeof line, "D %lu %lu %s\n", static_cast<unsigned long>(st.st_dev),
               static_cast<unsigned long>(st.st_ino), name);
    append_event(line);
  }
  ::closedir(dir);
}

// A file or folder just made at `path`: recorded so that its inode number
// starts a new life in the journal.
void record_creation(int dir_fd, const char* name) {
  if (!setting("TARVO_FAULTS_JOURNAL")) return;
  struct stat st;
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  char line[128];
  ::snprintf(line, sizeof line, "N %lu %lu\n", static_cast<unsigned long>(st.st_dev),
             static_cast<unsigned long>(st.st_ino));
  append_event(line);
}

// Files below the root that this process created or wrote and has not
// synced since, kept while syncs are told to fail (under journal_lock),
// forgotten at each test's start.
std::set<std::pair<dev_t, ino_t>>& unsynced_files() {
  static auto* files = new std::set<std::pair<dev_t, ino_t>>();
  return *files;
}

void note_unsynced(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return;
  pthread_mutex_lock(&journal_lock);
  unsynced_files().insert({st.st_dev, st.st_ino});
  pthread_mutex_unlock(&journal_lock);
}

// Notes the file open as `fd` as written, when syncs are told to fail.
void note_written(int fd) {
  if (busy || !setting("TARVO_FAULTS_FAIL_SYNC")) return;
  Busy guard;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fd_under_root(fd)) note_unsynced(st);
}

void note_synced(const struct stat& st) {
  pthread_mutex_lock(&journal_lock);
  unsynced_files().erase({st.st_dev, st.st_ino});
  pthread_mutex_unlock(&journal_lock);
}

bool sync_fails(const char* path, bool folder) {
  const char* pattern = setting("TARVO_FAULTS_FAIL_SYNC");
  if (!pattern || !::strstr(path, pattern)) return false;
  const char* kind = setting("TARVO_FAULTS_FAIL_SYNC_KIND");
  if (kind && ::strcmp(kind, folder ? "folder" : "file") != 0) return false;
  const char* once = setting("TARVO_FAULTS_FAIL_SYNC_ONCE");
  if (!once) return true;
  // Its own lock: a syncfs asks with journal_lock held.
  static pthread_mutex_t reported_lock = PTHREAD_MUTEX_INITIALIZER;
  static char reported[128];
  pthread_mutex_lock(&reported_lock);
  const bool first = ::strncmp(reported, once, sizeof reported - 1) != 0;
  if (first) ::snprintf(reported, sizeof reported, "%s", once);
  pthread_mutex_unlock(&reported_lock);
  return first;
}

// The error a sync of `path` answers: a counted change that fails or a sync
// told to fail (EIO); 0 lets it run.
int sync_fault(const char* path, bool folder) {
  if (const int err = count_change()) return err;
  return sync_fails(path, folder) ? EIO : 0;
}

int synced(int fd, SyncFn real) {
  if (!active()) return real(fd);
  Busy guard;
  char path[PATH_MAX];
  struct stat st;
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) || !fd_path(fd, path, sizeof path) ||
      !under_root(path)) {
    return real(fd);
  }
  if (const int err = sync_fault(path, S_ISDIR(st.st_mode))) return refused(err);
  const int result = real(fd);
  if (result == 0 && S_ISREG(st.st_mode)) note_synced(st);
  if (result == 0 && setting("TARVO_FAULTS_JOURNAL")) {
    pthread_mutex_lock(&journal_lock);
    if (S_ISDIR(st.st_mode)) {
      record_folder(fd, st);
    } else {
      record_file(fd, st);
    }
    pthread_mutex_unlock(&journal_lock);
  }
  return result;
}

// Records what a sync of the whole file system keeps below the folder open
// as `dir_fd`: each file, each folder below, then the folder's entries.
void record_tree(int dir_fd) {
  static const auto real_openat = next<OpenatFn>("openat");
  const int listing = ::dup(dir_fd);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    ::close(listing);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (!::strcmp(entry->d_name, ".") || !::strcmp(entry->d_name, "..")) continue;
    struct stat child;
    if (::fstatat(dir_fd, entry->d_name, &child, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(child.st_mode) && !S_ISDIR(child.st_mode)) continue;
    const int flags = S_ISDIR(child.st_mode) ? O_RDONLY | O_DIRECTORY : O_RDONLY | O_NONBLOCK;
    const int fd = real_openat(dir_fd, entry->d_name, flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (S_ISDIR(child.st_mode)) {
      record_tree(fd);
    } else {
      record_file(fd, child);
    }
    ::close(fd);
  }
  ::closedir(dir);
  struct stat st;
  if (::fstat(dir_fd, &st) == 0) record_folder(dir_fd, st);
}

// Whether a file below the folder open as `dir_fd` (at `path`) that this
// process left unsynced is one whose sync is told to fail.
bool unsynced_file_fails(int dir_fd, const std::string& path) {
  static const auto real_openat = next<OpenatFn>("openat");
  const int listing = ::dup(dir_fd);
  if (listing < 0) return false;
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    ::close(listing);
    return false;
  }
  bool fails = false;
  while (const dirent* entry = ::readdir(dir)) {
    if (fails) break;
    if (!::strcmp(entry->d_name, ".") || !::strcmp(entry->d_name, "..")) continue;
    struct stat child;
    if (::fstatat(dir_fd, entry->d_name, &child, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::string child_path = path + "/" + entry->d_name;
    if (S_ISREG(child.st_mode)) {
      fails = unsynced_files().count({child.st_dev, child.st_ino}) > 0 && sync_fails(child_path.c_str(), false);
    } else if (S_ISDIR(child.st_mode)) {
      const int sub = real_openat(dir_fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) continue;
      fails = unsynced_file_fails(sub, child_path);
      ::close(sub);
    }
  }
  ::closedir(dir);
  return fails;
}

// Whether a syncfs meets a file whose sync is told to fail.
bool file_system_sync_fails(const char* root) {
  static const auto real_open = next<OpenFn>("open");
  pthread_mutex_lock(&journal_lock);
  bool fails = false;
  if (!unsynced_files().empty()) {
    const int tree = real_open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tree >= 0) {
      fails = unsynced_file_fails(tree, root);
      ::close(tree);
    }
  }
  pthread_mutex_unlock(&journal_lock);
  return fails;
}

int synced_file_system(int fd, SyncFn real) {
  if (!active()) return real(fd);
  Busy guard;
  static const auto real_open = next<OpenFn>("open");
  const char* root = setting("TARVO_FAULTS_ROOT");
  char path[PATH_MAX];
  struct stat st;
  struct stat top;
  if (!root || ::fstat(fd, &st) != 0 || ::stat(root, &top) != 0 || st.st_dev != top.st_dev) return real(fd);
  if (fd_path(fd, path, sizeof path) && under_root(path)) {
    if (const int err = sync_fault(path, S_ISDIR(st.st_mode))) return refused(err);
  }
  if (setting("TARVO_FAULTS_FAIL_SYNC") && file_system_sync_fails(root)) return refused(EIO);
  const int result = real(fd);
  if (result == 0) {
    pthread_mutex_lock(&journal_lock);
    unsynced_files().clear();
    pthread_mutex_unlock(&journal_lock);
  }
  if (result == 0 && setting("TARVO_FAULTS_JOURNAL")) {
    const int tree = real_open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tree >= 0) {
      pthread_mutex_lock(&journal_lock);
      record_tree(tree);
      pthread_mutex_unlock(&journal_lock);
      ::close(tree);
    }
  }
  return result;
}

// Whether open flags make a file (and so carry a mode). O_TMPFILE holds the
// bits of O_DIRECTORY, so a plain open of a folder must not pass for one.
bool makes_file(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

// An open that may create: counted, and a creation recorded.
template <typename Open>
int opened(int dir_fd, const char* name, int flags, mode_t mode, Open open) {
  const bool creating = makes_file(flags) || (flags & O_TRUNC) != 0;
  if (!active() || !creating || !path_under_root(dir_fd, name)) return open(mode);
  Busy guard;
  struct stat before;
  const bool existed = ::fstatat(dir_fd, name, &before, AT_SYMLINK_NOFOLLOW) == 0;
  if (const int err = count_change()) return refused(err);
  const int fd = open(mode);
  if (fd >= 0 && !existed) {
    pthread_mutex_lock(&journal_lock);
    record_creation(dir_fd, name);
    pthread_mutex_unlock(&journal_lock);
  }
  struct stat made;
  if (fd >= 0 && setting("TARVO_FAULTS_FAIL_SYNC") && ::fstatat(dir_fd, name, &made, AT_SYMLINK_NOFOLLOW) == 0) {
    note_unsynced(made);
  }
  return fd;
}

mode_t mode_argument(int flags, va_list args) {
  return makes_file(flags) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// A change named by path: counted when it is below the root. 0, or the
// errno the change fails with instead of being made.
int path_change(int dir_fd, const char* name) {
  if (!active() || !path_under_root(dir_fd, name)) return 0;
  Busy guard;
  return count_change();
}

int fd_change(int fd) {
  note_written(fd);
  if (!counting() || busy) return 0;
  Busy guard;
  return fd_under_root(fd) ? count_change() : 0;
}

}  // namespace

extern "C" {

// Found by the tests to know that the library is loaded.
int tarvo_syscall_faults_loaded() { return 1; }

// Called at the start of each test: the changes a test fails or cuts are
// numbered from its own start, whatever earlier tests of the same process
// counted, and the files an earlier test left unsynced are forgotten, since
// a later test's files may reuse their inode numbers.
void tarvo_syscall_faults_reset() {
  changes = 0;
  pthread_mutex_lock(&journal_lock);
  unsynced_files().clear();
  pthread_mutex_unlock(&journal_lock);
}

int open(const char* path, int flags, ...) {
  static const auto real = next<OpenFn>("open");
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return opened(AT_FDCWD, path, flags, mode, [&](mode_t m) { return real(path, flags, m); });
}

int open64(const char* path, int flags, ...) {
  static const auto real = next<OpenFn>("open64");
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return opened(AT_FDCWD, path, flags, mode, [&](mode_t m) { return real(path, flags, m); });
}

int openat(int dir_fd, const char* path, int flags, ...) {
  static const auto real = next<OpenatFn>("openat");
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return opened(dir_fd, path, flags, mode, [&](mode_t m) { return real(dir_fd, path, flags, m); });
}

int openat64(int dir_fd, const char* path, int flags, ...) {
  static const auto real = next<OpenatFn>("openat64");
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return opened(dir_fd, path, flags, mode, [&](mode_t m) { return real(dir_fd, path, flags, m); });
}

int creat(const char* path, mode_t mode) { return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode); }
int creat64(const char* path, mode_t mode) { return open64(path, O_WRONLY | O_CREAT | O_TRUNC, mode); }

int mkdir(const char* path, mode_t mode) {
  static const auto real = next<MkdirFn>("mkdir");
  return opened(AT_FDCWD, path, O_CREAT, mode, [&](mode_t m) { return real(path, m) == 0 ? 0 : -1; });
}

int mkdirat(int dir_fd, const char* path, mode_t mode) {
  static const auto real = next<MkdiratFn>("mkdirat");
  return opened(dir_fd, path, O_CREAT, mode, [&](mode_t m) { return real(dir_fd, path, m) == 0 ? 0 : -1; });
}

int fsync(int fd) { return synced(fd, next<SyncFn>("fsync")); }
int fdatasync(int fd) { return synced(fd, next<SyncFn>("fdatasync")); }
int syncfs(int fd) { return synced_file_system(fd, next<SyncFn>("syncfs")); }

ssize_t write(int fd, const void* bytes, size_t size) {
  static const auto real = next<WriteFn>("write");
  if (const int err = fd_change(fd)) return refused(err);
  return real(fd, bytes, size);
}

ssize_t pwrite(int fd, const void* bytes, size_t size, off_t at) {
  static const auto real = next<PwriteFn>("pwrite");
  if (const int err = fd_change(fd)) return refused(err);
  return real(fd, bytes, size, at);
}

ssize_t pwrite64(int fd, const void* bytes, size_t size, off_t at) {
  static const auto real = next<PwriteFn>("pwrite64");
  if (const int err = fd_change(fd)) return refused(err);
  return real(fd, bytes, size, at);
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
  static const auto real = next<WritevFn>("writev");
  if (const int err = fd_change(fd)) return refused(err);
  return real(fd, parts, count);
}

// Copies made in the kernel write into `out_fd` as a write would.
ssize_t sendfile(int out_fd, int in_fd, off_t* offset, size_t count) {
  static const auto real = next<SendfileFn>("sendfile");
  if (const int err = fd_change(out_fd)) return refused(err);
  return real(out_fd, in_fd, offset, count);
}

ssize_t sendfile64(int out_fd, int in_fd, off_t* offset, size_t count) {
  static const auto real = next<SendfileFn>("sendfile64");
  if (const int err = fd_change(out_fd)) return refused(err);
  return real(out_fd, in_fd, offset, count);
}

ssize_t copy_file_range(int in_fd, loff_t* in_offset, int out_fd, loff_t* out_offset, size_t count,
                        unsigned int flags) {
  static const auto real = next<CopyRangeFn>("copy_file_range");
  if (const int err = fd_change(out_fd)) return refused(err);
  return real(in_fd, in_offset, out_fd, out_offset, count, flags);
}

int madvise(void* at, size_t size, int advice) {
  static const auto real = next<AdviseFn>("madvise");
  if (advice == MADV_POPULATE_WRITE && setting("TARVO_FAULTS_NO_SPACE")) return refused(EFAULT);
  return real(at, size, advice);
}

int ftruncate(int fd, off_t size) {
  static const auto real = next<TruncateFn>("ftruncate");
  if (const int err = fd_change(fd)) return refused(err);
  return real(fd, size);
}

int ftruncate64(int fd, off_t size) {
  static const auto real = next<TruncateFn>("ftruncate64");
  if (const int err = fd_change(fd)) return refused(err);
  return real(fd, size);
}

int rename(const char* from, const char* to) {
  static const auto real = next<RenameFn>("rename");
  if (const int err = path_change(AT_FDCWD, to)) return refused(err);
  return real(from, to);
}

int renameat(int from_fd, const char* from, int to_fd, const char* to) {
  static const auto real = next<RenameatFn>("renameat");
  if (const int err = path_change(to_fd, to)) return refused(err);
  return real(from_fd, from, to_fd, to);
}

int renameat2(int from_fd, const char* from, int to_fd, const char* to, unsigned flags) {
  static const auto real = next<Renameat2Fn>("renameat2");
  if ((flags & RENAME_EXCHANGE) && setting("TARVO_FAULTS_NO_EXCHANGE")) return refused(EINVAL);
  if (const int err = path_change(to_fd, to)) return refused(err);
  return real(from_fd, from, to_fd, to, flags);
}

int link(const char* from, const char* to) {
  static const auto real = next<LinkFn>("link");
  if (const int err = path_change(AT_FDCWD, to)) return refused(err);
  return real(from, to);
}

int linkat(int from_fd, const char* from, int to_fd, const char* to, int flags) {
  static const auto real = next<LinkatFn>("linkat");
  if (const int err = path_change(to_fd, to)) return refused(err);
  return real(from_fd, from, to_fd, to, flags);
}

int unlink(const char* path) {
  static const auto real = next<UnlinkFn>("unlink");
  if (const int err = path_change(AT_FDCWD, path)) return refused(err);
  return real(path);
}

int unlinkat(int dir_fd, const char* path, int flags) {
  static const auto real = next<UnlinkatFn>("unlinkat");
  if (const int err = path_change(dir_fd, path)) return refused(err);
  return real(dir_fd, path, flags);
}

int rmdir(const char* path) {
  static const auto real = next<UnlinkFn>("rmdir");
  if (const int err = path_change(AT_FDCWD, path)) return refused(err);
  return real(path);
}

}  // extern "C"
