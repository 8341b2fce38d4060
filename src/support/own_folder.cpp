#include "support/own_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "support/beneath.h"
#include "support/fs.h"
#include "support/os_error.h"

namespace tarvo::fs {

namespace stdfs = std::filesystem;

namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// One step of the walk: `name` in the folder open as `dir_fd`, made first
// (and synced into it) when it is missing and asked for.
std::expected<Fd, int> step(int dir_fd, const std::string& name, Missing missing) {
  Fd next(::openat(dir_fd, name.c_str(), kFolderFlags));
  if (!next && errno == ENOENT && missing == Missing::make) {
    if (const int err = make_folder_at(dir_fd, name.c_str()); err != 0 && err != EEXIST) return std::unexpected(err);
    next = Fd(::openat(dir_fd, name.c_str(), kFolderFlags));
  }
  if (next) return next;
  // A link answers ENOTDIR here, as a file does: told apart, so that only
  // a link reads as leading out.
  const int err = errno;
  struct stat st;
  if (err == ENOTDIR && ::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    return std::unexpected(ELOOP);
  }
  return std::unexpected(err);
}

}  // namespace

std::expected<Fd, int> open_own_folder(const stdfs::path& root, const stdfs::path& relative, Missing missing) {
  Fd current(::open(root.c_str(), kFolderFlags));
  if (!current) return std::unexpected(errno);
  // The links on the way, resolved once: the walk below follows none, so
  // a resolution that a swap misled ends in an error, never outside.
  std::error_code ec;
  const stdfs::path resolved = stdfs::weakly_canonical(root / relative, ec);
  if (ec) return std::unexpected(ec.value());
  const stdfs::path inside = resolved.lexically_relative(root);
  if (inside.empty() || inside == "." || *inside.begin() == "..") return std::unexpected(EXDEV);
  for (const stdfs::path& part : inside) {
    auto next = step(current.get(), part.native(), missing);
    if (!next) return std::unexpected(next.error());
    current = std::move(*next);
  }
  return current;
}

Result<std::optional<Fd>> open_scope_folder(const ScopeFolder& where, Missing missing, std::string_view prefix,
                                            std::string_view outside) {
  std::expected<Fd, int> opened;
  if (where.project) {
    opened = open_own_folder(*where.project, where.folder.lexically_relative(*where.project), missing);
    if (!opened && (opened.error() == ELOOP || opened.error() == EXDEV)) {
      return fail(outside);
    }
  } else {
    // Outside a project the scope lies in the agent's folder, beside its
    // settings and the user's MCP servers (tokens among them): what is
    // made here is the user's alone.
    if (missing == Missing::make) TRYV_CONTEXT(make_dirs(where.folder, Durability::durable, 0700), prefix);
    opened = Fd(::open(where.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!*opened) opened = std::unexpected(errno);
  }
  if (!opened && opened.error() == ENOENT && missing == Missing::absent) return std::optional<Fd>();
  if (!opened) return fail_with(prefix, opened.error());
  return std::optional<Fd>(std::move(*opened));
}

}  // namespace tarvo::fs
