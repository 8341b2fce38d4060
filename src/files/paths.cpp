#include "files/paths.h"

#include <sys/stat.h>

#include <cerrno>

#include "support/fs.h"
#include "support/plain_path.h"
#include "support/project_folder.h"
#include "support/text.h"

namespace tarvo::files {

namespace {

// The text with runs of '/' collapsed and a trailing '/' dropped (the lone
// "/" stays), so two spellings of one path compare equal by their names.
std::string collapse_separators(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace

Result<stdfs::path> root_dir(std::string_view root) {
  return fs::project_folder(root, {.empty = kNoProjectSelected,
                                   .missing = kProjectUnreachable,
                                   .not_a_folder = kProjectNotFolder});
}

Result<stdfs::path> safe_target(const stdfs::path& root, std::string_view relative) {
  const std::string trimmed = text::trim(relative);
  if (trimmed.empty()) return root;
  if (trimmed.front() == '/') return fail(kTargetAbsolute);
  if (fs::has_nul(trimmed)) return fail(kTargetMissing);
  auto canonical = fs::canonicalize(root / trimmed);
  if (!canonical) return fail(kTargetMissing);
  if (!is_within(root, *canonical)) return fail(kTargetOutside);
  return std::move(*canonical);
}

Result<stdfs::path> safe_entry(const stdfs::path& root, std::string_view relative) {
  const std::string trimmed = text::trim(relative);
  if (trimmed.empty()) return root;
  if (trimmed.front() == '/') return fail(kTargetAbsolute);
  if (fs::has_nul(trimmed)) return fail(kTargetMissing);

  std::string_view rest = trimmed;
  while (rest.size() > 1 && rest.back() == '/') rest.remove_suffix(1);
  const size_t slash = rest.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  if (!plain_name(name, NameRule::entry)) return safe_target(root, trimmed);

  stdfs::path parent = root;
  if (slash != std::string_view::npos) {
    auto canonical = fs::canonicalize(root / std::string(rest.substr(0, slash)));
    if (!canonical) return fail(kTargetMissing);
    parent = std::move(*canonical);
  }
  stdfs::path entry = parent / std::string(name);
  struct stat st;
  if (::lstat(entry.c_str(), &st) != 0) return fail(kTargetMissing);
  // A path that leaves the project on its way may still end inside it
  // (../project is the root itself); resolved whole, it reads as it would
  // anywhere else.
  if (!is_within(root, parent)) return safe_target(root, trimmed);
  return entry;
}

Result<Fd> open_parent(const stdfs::path& root, const stdfs::path& entry) {
  return open_beneath(root, entry.parent_path());
}

Result<Fd> open_beneath(const stdfs::path& root, const stdfs::path& folder_path) {
  if (!is_within(root, folder_path)) return fail(kTargetOutside);
  // The root is walked to by its canonical names as well: a project folder
  // replaced by a link since root_dir looked is not followed elsewhere.
  auto root_fd = fs::open_canonical_folder(root);
  if (!root_fd) return fail(kProjectUnreachable);
  auto folder = fs::open_folder_beneath(root_fd->get(), folder_path.lexically_relative(root));
  if (folder) return std::move(*folder);
  if (folder.error() == ENOENT) return fail(kTargetMissing);
  return fail(kTargetOutside);
}

stdfs::path canonical_or_resolved(const stdfs::path& path) {
  auto canonical = fs::canonicalize(path);
  return canonical ? std::move(*canonical) : path;
}

bool is_within(const stdfs::path& root, const stdfs::path& path) {
  const std::string r = collapse_separators(root.native());
  const std::string p = collapse_separators(path.native());
  if (!p.starts_with(r)) return false;
  return p.size() == r.size() || r.back() == '/' || p[r.size()] == '/';
}

std::string project_relative_path(const stdfs::path& root, const stdfs::path& path) {
  if (!is_within(root, path)) return text::lossy_utf8(path.native());
  const std::string r = collapse_separators(root.native());
  const std::string p = collapse_separators(path.native());
  std::string_view rest = std::string_view(p).substr(r.size());
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  return text::lossy_utf8(rest);
}

}  // namespace tarvo::files
