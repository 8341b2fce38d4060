/*
 * Maps a scope name to the managed document's path and, for a project, runs the link checks before
 * handing that path out. config_target is the centre: it resolves the project root, inspects the
 * existing .vund and its document, then returns the path together with the root. The checks
 * describe the disk at that moment and hold nothing open, which is why the root travels along for
 * the later folder opening.
 */
#include "mcp/scope.h"

#include <sys/stat.h>

#include "support/fs.h"
#include "support/project_folder.h"
#include "support/text.h"
#include "vund/agent_config.h"

namespace tarvo::mcp {

namespace stdfs = std::filesystem;

namespace {

// The added slash makes the comparison respect whole names: /p/ab is not inside /p/a. The folder
// itself does not count as inside. Both paths must already be canonical, since this compares text
// alone.
bool strictly_inside(const stdfs::path& path, const stdfs::path& folder) {
  std::string prefix = folder.string();
  if (!prefix.ends_with('/')) prefix.push_back('/');
  const std::string text = path.string();
  return text.size() > prefix.size() && text.starts_with(prefix);
}

Status check_vund_folder(const stdfs::path& root) {
  const stdfs::path vund = root / ".vund";
  struct stat st;
  // lstat sees a dangling link as present, so such a link goes on to the check below.
  if (::lstat(vund.c_str(), &st) != 0) return {};  // created later, as a plain folder
  // The second test also refuses a .vund that is a plain file, with the same message.
  if (leaves_project(vund, root) || !fs::is_dir(vund, fs::Links::follow)) return fail(kVundOutsideProject);
  // A dangling link passes here and the read refuses it (kDanglingLink);
  // one that resolves must stay inside the project.
  const stdfs::path document = vund / kDocumentName;
  if (fs::is_symlink(document)) {
    auto target = fs::canonicalize(document);
    if (target && !strictly_inside(*target, root)) return fail(kDocumentOutsideProject);
  }
  return {};
}

}  // namespace

bool leaves_project(const stdfs::path& entry, const stdfs::path& root) { return fs::leaves_folder(entry, root); }

// Blank is a success without a value, so callers can tell "no project chosen" from a folder that
// failed to resolve.
Result<std::optional<stdfs::path>> project_root(const std::optional<std::string>& project_path) {
  if (!project_path) return std::nullopt;
  const std::string trimmed = text::trim(*project_path);
  if (trimmed.empty()) return std::nullopt;
  return std::optional<stdfs::path>(TRY(fs::project_folder(trimmed, {.empty = kNoProject,
                                                                     .missing = kProjectUnresolved,
                                                                     .not_a_folder = kProjectNotFolder,
                                                                     .missing_says_why = true})));
}

Result<ConfigTarget> config_target(const std::optional<std::string>& binary, std::string_view scope,
                                   const std::optional<std::string>& project_path) {
  if (scope == "project") {
    const auto root = TRY(project_root(project_path));
    // Here a project is required, so the empty answer becomes an error.
    if (!root) return fail(kNoProject);
    TRYV(check_vund_folder(*root));
    return ConfigTarget{*root / ".vund" / kDocumentName, *root};
  }
  if (scope == "user") return ConfigTarget{TRY(vund::user_agent_dir(binary)) / kDocumentName};
  return fail(kInvalidScope);
}

Result<stdfs::path> target_config_path(const std::optional<std::string>& binary, std::string_view scope,
                                       const std::optional<std::string>& project_path) {
  return TRY(config_target(binary, scope, project_path)).path;
}

}  // namespace tarvo::mcp
