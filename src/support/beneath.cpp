#include "support/beneath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/temporary_lock.h"

namespace tarvo::fs {

namespace {

std::unexpected<WriteError> at_failed(WriteStep step, int err) { return std::unexpected(WriteError{step, err}); }

mode_t creation_mode(const AtomicAtOptions& options) { return options.mode ? *options.mode & 0777 : options.create_mode; }

// The new temporary entry, created exclusively and never through a link.
std::expected<Fd, WriteError> create_temporary_at(int dir_fd, const std::string& name, const AtomicAtOptions& options,
                                                  std::string& tmp) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  if (!options.temporary.empty()) {
    tmp = options.temporary;
    Fd fd(::openat(dir_fd, tmp.c_str(), kFlags, creation_mode(options)));
    if (!fd) return at_failed(WriteStep::prepare, errno);
    return fd;
  }
  Fd fd;
  for (int attempt = 0; attempt < 16; ++attempt) {
    tmp = "." + temp_sibling(name).native();
    fd = Fd(::openat(dir_fd, tmp.c_str(), kFlags, creation_mode(options)));
    if (fd || errno != EEXIST) break;
  }
  if (!fd) return at_failed(WriteStep::prepare, errno);
  return fd;
}

// The exact mode and, where asked, the owner of the new file.
std::expected<void, WriteError> dress(int fd, const AtomicAtOptions& options) {
  if (options.mode && ::fchmod(fd, *options.mode) != 0) return at_failed(WriteStep::prepare, errno);
  if (!options.owner) return {};
  struct stat st;
  if (::fstat(fd, &st) != 0) return at_failed(WriteStep::prepare, errno);
  const auto [uid, gid] = *options.owner;
  if (st.st_uid == uid && st.st_gid == gid) return {};
  if (::fchown(fd, uid, gid) != 0) return at_failed(WriteStep::prepare, errno);
  // A change of owner drops the set-id bits; they are put back as they were.
  if (options.mode && (*options.mode & 06000) != 0 && ::fchmod(fd, *options.mode) != 0) {
    return at_failed(WriteStep::prepare, errno);
  }
  return {};
}

std::expected<void, WriteError> fill_at(Fd fd, std::string_view bytes, const AtomicAtOptions& options) {
  if (auto dressed = dress(fd.get(), options); !dressed) return dressed;
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return at_failed(WriteStep::write, errno);
    done += static_cast<size_t>(n);
  }
  if (options.fsync && ::fsync(fd.get()) != 0) return at_failed(WriteStep::write, errno);
  // A write error reported only at close still fails the write.
  if (fd.close() != 0 && errno != EINTR) return at_failed(WriteStep::write, errno);
  return {};
}

std::expected<void, WriteError> replace_at(int dir_fd, const std::string& tmp, const std::string& name, bool fsync) {
  if (!fsync) {
    if (::renameat(dir_fd, tmp.c_str(), dir_fd, name.c_str()) == 0) return {};
    return at_failed(WriteStep::replace, errno);
  }
  auto moved = rename_durable_at(dir_fd, tmp.c_str(), dir_fd, name.c_str());
  if (moved) return {};
  return std::unexpected(WriteError{WriteStep::replace, moved.error().err, moved.error().in_place});
}

}  // namespace

int sync_folder_at(int dir_fd) {
  const Fd folder(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return errno;
  return ::fsync(folder.get()) == 0 ? 0 : errno;
}

int make_folder_at(int dir_fd, const char* name) {
  if (::mkdirat(dir_fd, name, 0777) != 0) return errno;
  const int err = sync_folder_at(dir_fd);
  if (err != 0) ::unlinkat(dir_fd, name, AT_REMOVEDIR);
  return err;
}

std::expected<void, WriteError> write_atomic_at(int dir_fd, const std::string& name, std::string_view bytes,
                                                const AtomicAtOptions& options) {
  if (options.remove_leftovers && options.temporary.empty()) {
    remove_leftovers_at(dir_fd, [&name](std::string_view entry) {
      return entry.starts_with('.') && is_temp_sibling(entry.substr(1), name);
    });
  }
  std::string tmp;
  auto fd = create_temporary_at(dir_fd, name, options, tmp);
  if (!fd) return std::unexpected(fd.error());
  // Held until the temporary is renamed or removed: another window's save
  // of the file takes it for a leftover only once this one is gone.
  const auto held = hold_temporary(fd->get());
  if (!held) {
    ::unlinkat(dir_fd, tmp.c_str(), 0);
    return at_failed(WriteStep::prepare, held.error());
  }
  auto done = fill_at(std::move(*fd), bytes, options);
  if (done && options.before_replace) {
    if (const int err = options.before_replace()) done = at_failed(WriteStep::replace, err);
  }
  if (done) done = replace_at(dir_fd, tmp, name, options.fsync);
  if (!done && !done.error().in_place) ::unlinkat(dir_fd, tmp.c_str(), 0);
  return done;
}

std::expected<Fd, int> make_folders_beneath(int dir_fd, const std::filesystem::path& relative) {
  auto current = open_folder_beneath(dir_fd, {});
  for (const auto& part : relative) {
    if (!current) break;
    // Made when missing, then opened the way the walk opens each name: what
    // stands there now must be a folder and no link.
    const bool plain = !part.empty() && part != "." && part != ".." && part != "/";
    if (const int err = plain ? make_folder_at(current->get(), part.c_str()) : 0; err != 0 && err != EEXIST) {
      return std::unexpected(err);
    }
    current = open_folder_beneath(current->get(), part);
  }
  return current;
}

std::expected<Fd, int> make_own_folder_beneath(const std::filesystem::path& root, const std::string& name) {
  // Walked to by its canonical names: a project folder replaced by a link
  // since it was checked fails here instead of getting our folder elsewhere.
  auto root_fd = open_canonical_folder(root);
  if (!root_fd) return std::unexpected(root_fd.error());
  std::filesystem::path folder = name;
  struct stat st;
  if (::fstatat(root_fd->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    auto resolved = canonicalize(root / name);
    if (!resolved) return std::unexpected(EXDEV);
    folder = resolved->lexically_relative(root);
    if (folder.empty() || folder == "." || *folder.begin() == "..") return std::unexpected(EXDEV);
  }
  return make_folders_beneath(root_fd->get(), folder);
}

int sync_folders_at(int a, int b) {
  if (const int err = sync_folder_at(a)) return err;
  struct stat sa, sb;
  const bool same = ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return same ? 0 : sync_folder_at(b);
}

}  // namespace tarvo::fs
