#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "memory_explorer/paths/paths.h"
#include "support/fs.h"
#include "support/text.h"

namespace tarvo::memory_explorer {

namespace {

// A path's components as the comparisons see them: separators collapsed, a
// trailing separator ignored, "." dropped except at the start of a relative
// path, ".." kept.
std::vector<stdfs::path> components(const stdfs::path& path) {
  std::vector<stdfs::path> out;
  for (const auto& part : path) {
    if (part.empty()) continue;
    if (part == "." && !out.empty()) continue;
    out.push_back(part);
  }
  return out;
}

bool is_plain_name(const stdfs::path& component) {
  return component != "." && component != ".." && !component.has_root_directory() && !component.has_root_name();
}

// The components of `path` after those of `prefix`, which it begins with.
std::vector<stdfs::path> remainder(const stdfs::path& path, const stdfs::path& prefix) {
  auto all = components(path);
  all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(components(prefix).size()));
  return all;
}

Status err(std::string_view text) { return fail(text); }

}  // namespace

int lstat_exact(const stdfs::path& path, struct stat& info) {
  if (fs::has_nul(path.native())) {
    errno = EINVAL;
    return -1;
  }
  return ::lstat(path.c_str(), &info);
}

bool path_begins_with(const stdfs::path& path, const stdfs::path& prefix) {
  const auto whole = components(path);
  const auto head = components(prefix);
  if (head.size() > whole.size()) return false;
  for (size_t i = 0; i < head.size(); ++i) {
    if (whole[i] != head[i]) return false;
  }
  return true;
}

Result<stdfs::path> project_memory_root(const stdfs::path& memories_dir, std::string_view working_folder) {
  const std::string text(working_folder);
  if (text::trim(text).empty() || !stdfs::path(text).is_absolute())
    return fail(texts::kInvalidProjectFolder);
  std::string encoded = text;
  if (!encoded.empty() && (encoded.front() == '/' || encoded.front() == '\\')) encoded.erase(0, 1);
  for (char& c : encoded) {
    if (c == '/' || c == ':' || c == '\\') c = '-';
  }
  return memories_dir / ("--" + encoded + "--");
}

Result<stdfs::path> validate_directory_chain(const stdfs::path& root, const stdfs::path& folder) {
  if (!path_begins_with(folder, root)) return fail(texts::kOutsideRoot);
  struct stat info {};
  if (lstat_exact(root, info) != 0) return fail(texts::kNotAccessible);
  if (!S_ISDIR(info.st_mode)) return fail(texts::kRootNotDirectory);

  stdfs::path current = root;
  for (const auto& component : remainder(folder, root)) {
    if (!is_plain_name(component)) return fail(texts::kChainInvalidSegment);
    current /= component;
    if (lstat_exact(current, info) != 0) {
      return fail(std::string(errno == ENOENT ? texts::kFolderMissing : texts::kNotAccessible));
    }
    if (S_ISLNK(info.st_mode)) return fail(texts::kSymlink);
    if (!S_ISDIR(info.st_mode)) return fail(texts::kComponentNotDirectory);
  }
  auto canonical = fs::canonicalize(folder);
  if (!canonical) return fail(texts::kNotAccessible);
  return *canonical;
}

Result<stdfs::path> safe_memory_root(const stdfs::path& memories_root, const stdfs::path& memories_dir,
                                     const stdfs::path& project_folder) {
  const auto memories = TRY(validate_directory_chain(memories_root, memories_dir));
  const auto project = TRY(validate_directory_chain(memories_root, project_folder));
  if (!path_begins_with(project, memories)) return fail(texts::kProjectOutsideMemories);
  return project;
}

Result<stdfs::path> validate_relative_memory_path(std::string_view text) {
  std::string copy(text);
  for (char& c : copy) {
    if (c == '\\') c = '/';
  }
  if (copy.empty() || copy.size() > kMaxRelativeMemoryPath || copy.front() == '/' ||
      copy.find(':') != std::string::npos) {
    return fail(texts::kMustBeRelative);
  }
  stdfs::path joined;
  size_t start = 0;
  while (true) {
    const size_t slash = copy.find('/', start);
    const std::string piece = copy.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (piece.empty() || piece == "." || piece == "..") return fail(texts::kRelativeInvalidSegment);
    joined /= piece;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // A NUL would make every system call read a shorter path than the one checked.
  if (joined.is_absolute() || copy.find('\0') != std::string::npos) return fail(texts::kNotSafeRelative);
  for (const auto& component : components(joined)) {
    if (!is_plain_name(component)) return fail(texts::kNotSafeRelative);
  }
  return joined;
}

Status validate_no_symlink_path(const stdfs::path& base, const stdfs::path& target) {
  if (!path_begins_with(target, base)) return err(texts::kOutsideProjectMemory);
  stdfs::path current = base;
  for (const auto& component : remainder(target, base)) {
    if (!is_plain_name(component)) return err(texts::kNotRelativeToMemory);
    current /= component;
    struct stat info {};
    if (lstat_exact(current, info) != 0) return err(texts::kMemoryFileMissing);
    if (S_ISLNK(info.st_mode)) return err(texts::kSymlink);
  }
  return {};
}

}  // namespace tarvo::memory_explorer
