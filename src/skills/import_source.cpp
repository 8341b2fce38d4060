#include "skills/import_source.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "mcp/name_order.h"
#include "support/os_error.h"
#include "support/text.h"

namespace tarvo::skills {

namespace stdfs = std::filesystem;

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

std::unexpected<std::string> fail_with(std::string_view prefix, int err) {
  return fail(std::string(prefix) + os_error(err));
}

}  // namespace

Result<std::vector<SkillEntry>> skill_directories(const stdfs::path& source) {
  if (is_plain_file(source / kSkillFile)) return std::vector<SkillEntry>{{".", source}};
  std::unique_ptr<DIR, DirCloser> dir(::opendir(source.c_str()));
  if (!dir) return fail_with(kSourceUnlisted, errno);
  std::vector<SkillEntry> found;
  while (true) {
    errno = 0;
    const dirent* item = ::readdir(dir.get());
    if (!item) {
      if (errno != 0) return fail_with(kSourceEntryUnreadable, errno);
      break;
    }
    const std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    bool folder = item->d_type == DT_DIR;
    if (item->d_type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(::dirfd(dir.get()), item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return fail_with(kSourceEntryUninspectable, errno);
      }
      folder = S_ISDIR(st.st_mode);
    }
    if (!folder) continue;
    stdfs::path path = source / name;
    if (is_plain_file(path / kSkillFile)) found.push_back({text::lossy_utf8(name), std::move(path)});
  }
  mcp::sort_by_name_order(found, [](const SkillEntry& e) -> const std::string& { return e.folder_name; });
  return found;
}

std::string skill_target_folder_name(const SkillEntry& entry, const stdfs::path& canonical_source) {
  if (entry.folder_name != ".") return entry.folder_name;
  std::string name = canonical_source.filename().native();
  if (!text::is_valid_utf8(name)) return {};
  return name;
}

}  // namespace tarvo::skills
