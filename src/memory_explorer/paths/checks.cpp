/*
 * Turns a working folder and a typed relative path into places inside the agent's memories folder,
 * refusing what would lead outside it. Encoding and relative parsing work on text alone, while the
 * root and link checks read file metadata. The link check takes its base as given, so the base has
 * to be proven first, as safe_memory_root does for a project folder.
 */
#include <sys/stat.h>

#include <string>
#include <vector>

#include "memory_explorer/paths/paths.h"
#include "support/path_steps.h"
#include "support/plain_path.h"
#include "support/text.h"

namespace tarvo::memory_explorer {

namespace {

Status err(std::string_view text) { return fail(text); }

}  // namespace

// The trim only detects blank text. The folder is encoded as received, so "/home/ana/app" gives
// "--home-ana-app--" and trailing blanks would stay in the name.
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

Result<stdfs::path> safe_memory_root(const stdfs::path& memories_root, const stdfs::path& memories_dir,
                                     const stdfs::path& project_folder) {
  const auto memories = TRY(vund::validate_directory_chain(memories_root, memories_dir));
  const auto project = TRY(vund::validate_directory_chain(memories_root, project_folder));
  // Both sides are canonical by now, so real locations are compared rather than spellings.
  if (!path_begins_with(project, memories)) return fail(texts::kProjectOutsideMemories);
  return project;
}

Result<stdfs::path> validate_relative_memory_path(std::string_view text) {
  const auto names = plain_relative(text, RelativeRule::typed);
  if (!names) {
    switch (names.error()) {
      case PathFault::empty_name:
      case PathFault::dot:
      case PathFault::dot_dot:
        return fail(texts::kRelativeInvalidSegment);
      case PathFault::nul:
        // The system would read a shorter path than the one checked.
        return fail(texts::kNotSafeRelative);
      default:
        return fail(texts::kMustBeRelative);
    }
  }
  stdfs::path joined;
  for (const auto name : *names) joined /= name;
  return joined;
}

Status validate_no_symlink_path(const stdfs::path& base, const stdfs::path& target) {
  if (!path_begins_with(target, base)) return err(texts::kOutsideProjectMemory);
  stdfs::path current = base;
  for (const auto& component : path_steps_after(target, base)) {
    // Tested before it is appended, since a ".." would climb back out of the base.
    if (!is_plain_step(component)) return err(texts::kNotRelativeToMemory);
    current /= component;
    struct stat info {};
    // Any failure to read the entry is answered as a missing file, not only absence.
    if (lstat_exact(current, info) != 0) return err(texts::kMemoryFileMissing);
    if (S_ISLNK(info.st_mode)) return err(texts::kSymlink);
  }
  return {};
}

}  // namespace tarvo::memory_explorer
