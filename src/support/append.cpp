#include "support/append.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/beneath.h"
#include "support/fd.h"
#include "support/fs.h"
#include "support/os_error.h"

namespace tarvo::fs {

namespace {

// The regular file `path` (of the folder open as `dir_fd`, when relative),
// opened for writing with `flags` added; the errno otherwise.
std::expected<Fd, int> open_regular_for_writing(int dir_fd, const std::filesystem::path& path, int flags,
                                                mode_t mode) {
  if (has_nul(path.native())) return std::unexpected(EINVAL);
  // O_NONBLOCK: opening a FIFO that has no reader fails (ENXIO) instead of
  // waiting for one; one that has a reader opens and is refused below.
  Fd fd(::openat(dir_fd, path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | flags,
                 mode));
  if (!fd) return std::unexpected(errno == ENXIO ? EINVAL : errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
  if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
  return fd;
}

Status close_checked(Fd fd) {
  if (fd.close() != 0) return fail(os_error(errno));
  return {};
}

}  // namespace

Status append_to_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  auto fd = open_regular_for_writing(AT_FDCWD, path, O_APPEND, mode);
  if (!fd) return fail(os_error(fd.error()));
  TRYV(write_all(fd->get(), bytes));
  return close_checked(std::move(*fd));
}

Status append_durably_at(int dir_fd, const std::string& name, std::string_view bytes, mode_t mode) {
  auto fd = open_regular_for_writing(dir_fd, name, O_APPEND, mode);
  if (!fd) return fail(os_error(fd.error()));
  struct stat st;
  if (::fstat(fd->get(), &st) != 0) return fail(os_error(errno));
  if (st.st_nlink > 1) return fail(os_error(EMLINK));
  TRYV(write_all(fd->get(), bytes));
  if (::fsync(fd->get()) != 0) return fail(os_error(errno));
  TRYV(close_checked(std::move(*fd)));
  if (const int err = sync_folder_at(dir_fd)) return fail(os_error(err));
  return {};
}

Status write_in_place(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  // Truncated only once it is known to be a regular file.
  auto fd = open_regular_for_writing(AT_FDCWD, path, 0, mode);
  if (!fd) return fail(os_error(fd.error()));
  if (::ftruncate(fd->get(), 0) != 0) return fail(os_error(errno));
  TRYV(write_all(fd->get(), bytes));
  return close_checked(std::move(*fd));
}

}  // namespace tarvo::fs
