/*
 * Turns a scope name into the folder that holds its skills, paired with the project folder that
 * bounds it. The project branch resolves the typed path and refuses a folder that leads out of it;
 * the user branch asks for the agent's own folder and sets no bound. The path-only variant runs
 * the same checks and drops the bound.
 */
#include "skills/scope.h"

#include <sys/stat.h>

#include "mcp/scope.h"
#include "support/fs.h"
#include "support/project_folder.h"
#include "support/text.h"
#include "vund/agent_config.h"

namespace tarvo::skills {

namespace stdfs = std::filesystem;

namespace {

Result<fs::ScopeFolder> project_skills_folder(const std::optional<std::string>& project_path) {
  const stdfs::path root = TRY(fs::project_folder(project_path.value_or(""), {.empty = kNoProject,
                                                                              .missing = kProjectUnresolved,
                                                                              .not_a_folder = kProjectMissing,
                                                                              .missing_says_why = true}));
  const stdfs::path vund = root / ".vund";
  const stdfs::path folder = vund / "skills";
  // Both levels are tested because either can be the link: a real `.vund` may still hold a
  // `skills` that points elsewhere.
  if (mcp::leaves_project(vund, root) || mcp::leaves_project(folder, root)) {
    return fail(mcp::kVundOutsideProject);
  }
  return fs::ScopeFolder{folder, root};
}

}  // namespace

Result<fs::ScopeFolder> skill_target_of(std::string_view scope, const std::optional<std::string>& project_path,
                                        const std::optional<std::string>& binary) {
  if (scope == kProjectScope) return project_skills_folder(project_path);
  if (scope == kUserScope) return fs::ScopeFolder{TRY(vund::user_agent_dir(binary)) / "skills", std::nullopt};
  // "User" or an empty string ends here; no scope is assumed as a default.
  return fail(kInvalidScope);
}

Result<stdfs::path> skill_target_for(std::string_view scope, const std::optional<std::string>& project_path,
                                     const std::optional<std::string>& binary) {
  return TRY(skill_target_of(scope, project_path, binary)).folder;
}

}  // namespace tarvo::skills
