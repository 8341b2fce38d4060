#include "skills/scope.h"

#include <sys/stat.h>

#include "mcp/scope.h"
#include "support/fs.h"
#include "support/text.h"
#include "vund/agent_config.h"

namespace tarvo::skills {

namespace stdfs = std::filesystem;

namespace {

Result<stdfs::path> project_skills_folder(const std::optional<std::string>& project_path) {
  const std::string trimmed = project_path ? text::trim(*project_path) : std::string();
  if (trimmed.empty()) return fail(std::string(kNoProject));
  const stdfs::path root = TRY_CONTEXT(fs::canonicalize(trimmed), kProjectUnresolved);
  struct stat st;
  if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(std::string(kProjectMissing));
  const stdfs::path vund = root / ".vund";
  const stdfs::path folder = vund / "skills";
  if (mcp::leaves_project(vund, root) || mcp::leaves_project(folder, root)) {
    return fail(std::string(mcp::kVundOutsideProject));
  }
  return folder;
}

}  // namespace

Result<stdfs::path> skill_target_for(std::string_view scope, const std::optional<std::string>& project_path,
                                     const std::optional<std::string>& binary) {
  if (scope == kProjectScope) return project_skills_folder(project_path);
  if (scope == kUserScope) return TRY(vund::user_agent_dir(binary)) / "skills";
  return fail(std::string(kInvalidScope));
}

}  // namespace tarvo::skills
