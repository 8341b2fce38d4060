#include "catalog/vund_import/folder_listing.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string_view>

namespace tarvo::catalog::vund_import {

namespace {

std::optional<EntryKind> kind_of(int dir_fd, const dirent* entry) {
  switch (entry->d_type) {
    case DT_REG: return EntryKind::file;
    case DT_DIR: return EntryKind::folder;
    case DT_UNKNOWN: break;
    default: return EntryKind::other;
  }
  struct stat st {};
  if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (S_ISREG(st.st_mode)) return EntryKind::file;
  if (S_ISDIR(st.st_mode)) return EntryKind::folder;
  return EntryKind::other;
}

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

FolderListing list_folder(const std::filesystem::path& folder) {
  FolderListing out;
  std::unique_ptr<DIR, CloseDir> dir(::opendir(folder.c_str()));
  if (!dir) {
    (errno == ENOENT ? out.missing : out.failed) = true;
    return out;
  }
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) ++out.unreadable;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const auto kind = kind_of(::dirfd(dir.get()), entry);
    if (!kind) {
      ++out.unreadable;
      continue;
    }
    out.entries.push_back({std::string(name), *kind});
  }
  return out;
}

}  // namespace tarvo::catalog::vund_import
