#include "support/folder.h"

#include <fcntl.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "support/os_error.h"

namespace tarvo::fs {

namespace {

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::file;
  if (S_ISDIR(mode)) return EntryKind::folder;
  if (S_ISLNK(mode)) return EntryKind::link;
  return EntryKind::other;
}

}  // namespace

std::expected<Folder, int> Folder::open(const std::filesystem::path& path, Links links) {
  return open_at(AT_FDCWD, path.c_str(), links);
}

std::expected<Folder, int> Folder::open_at(int dir_fd, const char* name, Links links) {
  // Non-blocking as opendir opens: a FIFO planted at the name is refused by
  // O_DIRECTORY rather than waited on.
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | (links == Links::refuse ? O_NOFOLLOW : 0);
  Fd fd(::openat(dir_fd, name, flags));
  if (!fd) return std::unexpected(errno);
  return adopt(std::move(fd));
}

std::expected<Folder, int> Folder::adopt(Fd fd) {
  DIR* dir = ::fdopendir(fd.get());
  if (!dir) return std::unexpected(errno);
  fd.release();  // the listing owns it now
  return Folder(dir);
}

Folder::Folder(Folder&& other) noexcept : dir_(std::exchange(other.dir_, nullptr)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    if (dir_) ::closedir(dir_);
    dir_ = std::exchange(other.dir_, nullptr);
  }
  return *this;
}

Folder::~Folder() {
  if (dir_) ::closedir(dir_);
}

int Folder::fd() const { return ::dirfd(dir_); }

std::expected<std::optional<FolderEntry>, int> Folder::next() {
  while (true) {
    errno = 0;
    const dirent* item = ::readdir(dir_);
    if (!item) {
      if (errno != 0) return std::unexpected(errno);
      return std::nullopt;
    }
    const std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    return FolderEntry{std::string(name), item->d_type};
  }
}

std::expected<std::vector<FolderEntry>, int> Folder::entries() {
  std::vector<FolderEntry> out;
  while (true) {
    auto entry = next();
    if (!entry) return std::unexpected(entry.error());
    if (!*entry) return out;
    out.push_back(std::move(**entry));
  }
}

std::expected<struct stat, int> Folder::status(const FolderEntry& entry) const {
  struct stat st {};
  if (::fstatat(fd(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
  return st;
}

std::expected<EntryKind, int> Folder::kind(const FolderEntry& entry) const {
  switch (entry.type) {
    case DT_REG: return EntryKind::file;
    case DT_DIR: return EntryKind::folder;
    case DT_LNK: return EntryKind::link;
    case DT_UNKNOWN: break;
    default: return EntryKind::other;
  }
  auto st = status(entry);
  if (!st) return std::unexpected(st.error());
  return kind_of_mode(st->st_mode);
}

std::string ListError::text() const { return os_error(err); }

std::expected<std::vector<std::string>, ListError> subfolders(const std::filesystem::path& path) {
  auto folder = Folder::open(path);
  if (!folder) return std::unexpected(ListError{ListStep::open, folder.error()});
  auto entries = folder->entries();
  if (!entries) return std::unexpected(ListError{ListStep::read, entries.error()});
  std::vector<std::string> names;
  for (FolderEntry& entry : *entries) {
    const auto kind = folder->kind(entry);
    if (!kind) return std::unexpected(ListError{ListStep::inspect, kind.error()});
    if (*kind == EntryKind::folder) names.push_back(std::move(entry.name));
  }
  return names;
}

}  // namespace tarvo::fs
