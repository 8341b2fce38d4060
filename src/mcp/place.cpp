/*
 * Finds the folder and name through which a managed MCP document is locked, read and replaced.
 * open_document runs first and yields an open folder; write_destination then takes that result and
 * decides whether the work moves to the file a link leads to. Both answer a descriptor plus a bare
 * name, so later steps need not walk the path again. Project documents carry Links::refuse, while
 * user documents keep the default of following.
 */
#include "mcp/place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "support/beneath.h"
#include "support/fs.h"
#include "support/os_error.h"

namespace tarvo::mcp {

namespace stdfs = std::filesystem;

namespace {

Fd open_path_folder(const stdfs::path& folder) {
  return Fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// The canonical `path` below `root` as a relative path; none outside it.
std::optional<stdfs::path> relative_inside(const stdfs::path& root, const stdfs::path& path) {
  // For a root of /p, /p/.vund gives ".vund" and /p itself gives ".", while /q gives "../q" and is
  // turned away.
  auto canonical = fs::canonicalize(path);
  if (!canonical) return std::nullopt;
  const stdfs::path relative = canonical->lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  return relative;
}

Result<DocumentFile> open_project_document(const ConfigTarget& target, std::string_view prefix) {
  auto opened = fs::make_own_folder_beneath(*target.project, target.path.parent_path().filename().native());
  // These codes stand for a link, a non-folder or a step out of the root, so they get the fixed
  // message instead of the OS text.
  if (!opened && (opened.error() == ELOOP || opened.error() == ENOTDIR || opened.error() == EXDEV)) {
    return fail(kVundOutsideProject);
  }
  if (!opened) return fail(std::string(prefix) + os_error(opened.error()));
  return DocumentFile{std::move(*opened), target.path.filename().native(), fs::Links::refuse};
}

// stat follows links, so this judges the file at the end of the path.
bool is_own_regular_file(const stdfs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace

Result<DocumentFile> open_document(const ConfigTarget& target, std::string_view prefix) {
  if (!target.path.has_parent_path()) return fail(kNoParentFolder);
  if (target.project) return open_project_document(target, prefix);
  TRYV_CONTEXT(fs::make_dirs(target.path.parent_path(), fs::Durability::durable, kDocumentFolderMode), prefix);
  Fd folder = open_path_folder(target.path.parent_path());
  if (!folder) return fail(std::string(prefix) + os_error(errno));
  return DocumentFile{std::move(folder), target.path.filename().native()};
}

Result<DocumentFile> write_destination(const DocumentFile& document, const ConfigTarget& target) {
  // Duplicates the descriptor because DocumentFile owns its folder: the caller's document stays
  // open and usable beside the result.
  auto itself = [&]() -> Result<DocumentFile> {
    Fd folder(::fcntl(document.folder.get(), F_DUPFD_CLOEXEC, 0));
    if (!folder) return fail(os_error(errno));
    return DocumentFile{std::move(folder), document.name, document.links};
  };
  struct stat st;
  // A document that does not exist yet also ends here, so a first write creates it under its own
  // name.
  if (::fstatat(document.folder.get(), document.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
    return itself();
  }
  // A link (a dotfiles checkout links the user's document) is written
  // through to its target when that is a regular file the user owns.
  const auto target_file = fs::canonicalize(target.path);
  // A link that dangles, leads to a folder or leads to another user's file is not followed; the
  // answer is the link's own name.
  if (!target_file || !is_own_regular_file(*target_file)) return itself();
  if (!target.project) {
    Fd folder = open_path_folder(target_file->parent_path());
    if (!folder) return itself();
    return DocumentFile{std::move(folder), target_file->filename().native()};
  }
  // The canonical path was resolved by name and may have changed since, so the folder is reached
  // again from the project root and any failure refuses the edit.
  const auto relative = relative_inside(*target.project, target_file->parent_path());
  const Fd root_fd = open_path_folder(*target.project);
  if (!relative || !root_fd) return fail(kDocumentOutsideProject);
  auto folder = fs::open_folder_beneath(root_fd.get(), *relative);
  if (!folder) return fail(kDocumentOutsideProject);
  return DocumentFile{std::move(*folder), target_file->filename().native(), fs::Links::refuse};
}

}  // namespace tarvo::mcp
