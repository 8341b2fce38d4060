#include "support/sqlite_vfs.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "support/fd.h"

namespace tarvo::sqlite {

namespace {

sqlite3_vfs* base_vfs = nullptr;
sqlite3_vfs durable_vfs;

// Our file, with SQLite's own right behind it in the same allocation.
struct File {
  sqlite3_file file;
  sqlite3_file* base;
  const char* name;              // valid until xClose (SQLite's promise)
  bool log;                      // the write-ahead log
  bool folder_pending;           // made by this open: its folder is synced with it
  sqlite3_int64 unsynced_from;   // the log's lowest offset written since its last good sync; -1: none
};

constexpr size_t kFileSize = (sizeof(File) + 7) & ~size_t{7};

File* as_file(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
sqlite3_file* base_of(sqlite3_file* f) { return as_file(f)->base; }

bool sync_folder_of(const char* name) {
  std::string folder(name);
  const size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  const Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd && ::fsync(fd.get()) == 0;
}

int file_close(sqlite3_file* f) {
  sqlite3_file* base = base_of(f);
  return base->pMethods ? base->pMethods->xClose(base) : SQLITE_OK;
}

int file_read(sqlite3_file* f, void* out, int amount, sqlite3_int64 at) {
  return base_of(f)->pMethods->xRead(base_of(f), out, amount, at);
}

int file_write(sqlite3_file* f, const void* bytes, int amount, sqlite3_int64 at) {
  File* file = as_file(f);
  if (file->log && (file->unsynced_from < 0 || at < file->unsynced_from)) file->unsynced_from = at;
  return file->base->pMethods->xWrite(file->base, bytes, amount, at);
}

int file_truncate(sqlite3_file* f, sqlite3_int64 size) {
  File* file = as_file(f);
  const int rc = file->base->pMethods->xTruncate(file->base, size);
  if (rc == SQLITE_OK && file->unsynced_from >= size) file->unsynced_from = -1;
  return rc;
}

int file_sync(sqlite3_file* f, int flags) {
  File* file = as_file(f);
  int rc = file->base->pMethods->xSync(file->base, flags);
  if (rc == SQLITE_OK && file->folder_pending) {
    if (!sync_folder_of(file->name)) rc = SQLITE_IOERR_DIR_FSYNC;
    file->folder_pending = rc != SQLITE_OK;
  }
  if (rc == SQLITE_OK) {
    file->unsynced_from = -1;
  } else if (file->log && file->unsynced_from >= 0) {
    // The commit is answered as failed: its frames must not outlive it.
    // Best effort; the error is the one that goes up.
    if (file->base->pMethods->xTruncate(file->base, file->unsynced_from) == SQLITE_OK) {
      file->base->pMethods->xSync(file->base, flags);
    }
    file->unsynced_from = -1;
  }
  return rc;
}

int file_size(sqlite3_file* f, sqlite3_int64* size) { return base_of(f)->pMethods->xFileSize(base_of(f), size); }
int file_lock(sqlite3_file* f, int level) { return base_of(f)->pMethods->xLock(base_of(f), level); }
int file_unlock(sqlite3_file* f, int level) { return base_of(f)->pMethods->xUnlock(base_of(f), level); }
int file_reserved(sqlite3_file* f, int* out) { return base_of(f)->pMethods->xCheckReservedLock(base_of(f), out); }
int file_control(sqlite3_file* f, int op, void* arg) { return base_of(f)->pMethods->xFileControl(base_of(f), op, arg); }
int file_sector(sqlite3_file* f) { return base_of(f)->pMethods->xSectorSize(base_of(f)); }
int file_traits(sqlite3_file* f) { return base_of(f)->pMethods->xDeviceCharacteristics(base_of(f)); }
// Reserves the blocks behind one mapped region of the WAL index ("-shm"
// beside the database). SQLite extends that file by one byte a page, which
// on a file system of small blocks leaves holes, and a store into a hole
// of the mapping on a full disk raises SIGBUS. A write fault taken ahead
// (MADV_POPULATE_WRITE) allocates them, or answers an error instead of the
// signal. The file itself is never opened here: closing any descriptor of
// it would drop the POSIX locks SQLite holds on it.
bool reserve_index_region(void volatile* region, int size) {
  static const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto at = reinterpret_cast<uintptr_t>(region);
  const uintptr_t start = at & ~(page - 1);
  const uintptr_t end = (at + static_cast<uintptr_t>(size) + page - 1) & ~(page - 1);
  if (::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE) == 0) return true;
  return errno == EINVAL;  // a kernel without it: nothing more can be done here
}

// The region is reserved after SQLite's own map and before SQLite is
// given it, so before any store; a region that cannot be is an I/O error.
int shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  const int rc = base_of(f)->pMethods->xShmMap(base_of(f), region, size, extend, out);
  if (rc != SQLITE_OK || *out == nullptr) return rc;
  if (!reserve_index_region(*out, size)) {
    *out = nullptr;
    return SQLITE_IOERR_SHMSIZE;
  }
  return SQLITE_OK;
}
int shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return base_of(f)->pMethods->xShmLock(base_of(f), offset, n, flags);
}
void shm_barrier(sqlite3_file* f) { base_of(f)->pMethods->xShmBarrier(base_of(f)); }
int shm_unmap(sqlite3_file* f, int remove) { return base_of(f)->pMethods->xShmUnmap(base_of(f), remove); }
int fetch(sqlite3_file* f, sqlite3_int64 at, int amount, void** out) {
  return base_of(f)->pMethods->xFetch(base_of(f), at, amount, out);
}
int unfetch(sqlite3_file* f, sqlite3_int64 at, void* page) { return base_of(f)->pMethods->xUnfetch(base_of(f), at, page); }

const sqlite3_io_methods kMethods = {
    3,          file_close,  file_read,    file_write,  file_truncate, file_sync,   file_size,
    file_lock,  file_unlock, file_reserved, file_control, file_sector,  file_traits, shm_map,
    shm_lock,   shm_barrier, shm_unmap,   fetch,       unfetch,
};

int vfs_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  File* file = as_file(f);
  file->base = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + kFileSize);
  file->base->pMethods = nullptr;
  file->name = name;
  file->log = (flags & SQLITE_OPEN_WAL) != 0;
  file->folder_pending = name && (flags & SQLITE_OPEN_CREATE) &&
                         (flags & (SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL));
  file->unsynced_from = -1;
  const int rc = base_vfs->xOpen(base_vfs, name, file->base, flags, out_flags);
  // SQLite closes a file whose methods are set even when its open failed.
  f->pMethods = file->base->pMethods ? &kMethods : nullptr;
  return rc;
}

int vfs_delete(sqlite3_vfs*, const char* name, int sync) { return base_vfs->xDelete(base_vfs, name, sync); }
int vfs_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return base_vfs->xAccess(base_vfs, name, flags, out);
}
int vfs_full_path(sqlite3_vfs*, const char* name, int size, char* out) {
  return base_vfs->xFullPathname(base_vfs, name, size, out);
}
void* vfs_dl_open(sqlite3_vfs*, const char* name) { return base_vfs->xDlOpen(base_vfs, name); }
void vfs_dl_error(sqlite3_vfs*, int size, char* out) { base_vfs->xDlError(base_vfs, size, out); }
void (*vfs_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return base_vfs->xDlSym(base_vfs, handle, symbol);
}
void vfs_dl_close(sqlite3_vfs*, void* handle) { base_vfs->xDlClose(base_vfs, handle); }
int vfs_randomness(sqlite3_vfs*, int size, char* out) { return base_vfs->xRandomness(base_vfs, size, out); }
int vfs_sleep(sqlite3_vfs*, int micros) { return base_vfs->xSleep(base_vfs, micros); }
int vfs_time(sqlite3_vfs*, double* out) { return base_vfs->xCurrentTime(base_vfs, out); }
int vfs_last_error(sqlite3_vfs*, int size, char* out) { return base_vfs->xGetLastError(base_vfs, size, out); }
int vfs_time64(sqlite3_vfs*, sqlite3_int64* out) { return base_vfs->xCurrentTimeInt64(base_vfs, out); }
int vfs_set_call(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call) {
  return base_vfs->xSetSystemCall(base_vfs, name, call);
}
sqlite3_syscall_ptr vfs_get_call(sqlite3_vfs*, const char* name) { return base_vfs->xGetSystemCall(base_vfs, name); }
const char* vfs_next_call(sqlite3_vfs*, const char* name) { return base_vfs->xNextSystemCall(base_vfs, name); }

}  // namespace

void use_durable_vfs() {
  static std::once_flag once;
  std::call_once(once, [] {
    base_vfs = sqlite3_vfs_find("unix");
    if (!base_vfs || base_vfs->iVersion < 3) return;
    durable_vfs = sqlite3_vfs{
        3,
        static_cast<int>(kFileSize) + base_vfs->szOsFile,
        base_vfs->mxPathname,
        nullptr,
        "tarvo-durable",
        nullptr,
        vfs_open,
        vfs_delete,
        vfs_access,
        vfs_full_path,
        vfs_dl_open,
        vfs_dl_error,
        vfs_dl_sym,
        vfs_dl_close,
        vfs_randomness,
        vfs_sleep,
        vfs_time,
        vfs_last_error,
        vfs_time64,
        vfs_set_call,
        vfs_get_call,
        vfs_next_call,
    };
    sqlite3_vfs_register(&durable_vfs, 1);
  });
}

}  // namespace tarvo::sqlite
