/*
 * Renames without replacing, first by the kernel's RENAME_NOREPLACE and, where that is refused as
 * unsupported, by a hard link or a checked plain rename.
 */
#include "support/rename_no_replace.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tarvo::fs {

int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  return rename_no_replace_at(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
}

int rename_no_replace_at(int from_dir, const char* from, int to_dir, const char* to) {
  if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return 0;
  // ENOSYS means a kernel without renameat2, EINVAL possibly a file system without the flag. Other
  // errors, EEXIST included, are final.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  return rename_no_replace_fallback(from_dir, from, to_dir, to);
}

int rename_no_replace_fallback(int from_dir, const char* from, int to_dir, const char* to) {
  // Not following a link: a link is moved as itself, as rename moves it.
  if (::linkat(from_dir, from, to_dir, to, 0) == 0) {
    ::unlinkat(from_dir, from, 0);
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return errno;
  struct stat st;
  if (::fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  // Only ENOENT shows the name to be free; after another error the rename could replace something
  // unseen.
  if (errno != ENOENT) return errno;
  return ::renameat(from_dir, from, to_dir, to) == 0 ? 0 : errno;
}

}  // namespace tarvo::fs
