/*
 * Gathers the skills found directly under a fixed set of folders into one sorted list. The roots
 * are worked out first, from the home folder and the resolved project; list_root then appends what
 * it finds in each to one shared vector, which is sorted at the end. A missing root or an
 * unreadable instruction file is tolerated, but any other failure to list a root ends the whole
 * call, and the entries gathered so far are dropped.
 */
#include "skills/external.h"

#include <algorithm>
#include <cerrno>

#include "skills/metadata.h"
#include "skills/scope.h"
#include "skills/skill_files.h"
#include "skills/text_rules.h"
#include "support/dirs.h"
#include "support/env.h"
#include "support/folder.h"
#include "support/fs.h"
#include "support/name_order.h"
#include "support/os_error.h"
#include "support/text.h"

namespace tarvo::skills {

namespace stdfs = std::filesystem;

namespace {

Status list_root(const ExternalSkillRoot& root, std::vector<ExternalSkillEntry>& out) {
  const std::string shown = path_text(root.folder);
  const auto names = fs::subfolders(root.folder);
  if (!names) {
    const fs::ListError& error = names.error();
    // Only ENOENT means an agent that is not installed; a root that exists but may not be opened
    // (EACCES) is reported, not shown as empty.
    if (error.step == fs::ListStep::open && error.err == ENOENT) return {};
    if (error.step == fs::ListStep::open) return fail("não foi possível listar " + shown + ": " + error.text());
    if (error.step == fs::ListStep::read) return fail("não foi possível ler " + shown + ": " + error.text());
    return fail(error.text());
  }
  for (const std::string& name : *names) {
    const stdfs::path path = root.folder / name;
    if (!fs::is_file(path / kSkillFile)) continue;
    // The path above keeps the name's raw bytes, so the files are still found when the name is not
    // valid UTF-8; only the text shown is converted.
    const std::string folder_name = text::lossy_utf8(name);
    // A skill whose instruction file cannot be read is still shown, by its
    // folder name: these skills belong to other agents.
    SkillMetadata meta = parse_skill_metadata(folder_name, path).value_or(SkillMetadata{folder_name, {}});
    out.push_back({std::move(meta.name), std::move(meta.description), folder_name, std::string(root.scope),
                   path_text(path), std::string(root.origin)});
  }
  return {};
}

}  // namespace

std::vector<ExternalSkillRoot> external_skill_roots(const std::optional<stdfs::path>& project_root) {
  std::vector<ExternalSkillRoot> roots;
  // Without a home folder there are no user roots.
  if (const auto home = dirs::home()) {
    // CODEX_HOME moves the two Codex roots only, and is not consulted without a home folder. With
    // it at /opt/codex they are /opt/codex/skills and /opt/codex/skills/.system.
    const stdfs::path codex = env::path("CODEX_HOME").value_or(*home / ".codex");
    roots.push_back({*home / ".claude/skills", "Claude", kUserScope});
    roots.push_back({*home / ".agents/skills", "Agents", kUserScope});
    roots.push_back({*home / ".opencode/skills", "OpenCode", kUserScope});
    roots.push_back({codex / "skills", "Codex", kUserScope});
    // list_root looks one level down, so skills inside .system need a root of their own.
    roots.push_back({codex / "skills/.system", "Codex", kUserScope});
  }
  if (project_root) {
    roots.push_back({*project_root / ".claude/skills", "Claude", kProjectScope});
    roots.push_back({*project_root / ".codex/skills", "Codex", kProjectScope});
    roots.push_back({*project_root / ".agents/skills", "Agents", kProjectScope});
    roots.push_back({*project_root / ".opencode/skills", "OpenCode", kProjectScope});
  }
  return roots;
}

Result<std::vector<ExternalSkillEntry>> list_external_skills_blocking(const std::optional<std::string>& project_path) {
  std::optional<stdfs::path> project_root;
  // A blank path counts as no project: "  " lists the user roots alone. One that cannot be
  // resolved fails before any root is read.
  if (project_path && !text::trim(*project_path).empty()) {
    project_root = TRY_CONTEXT(fs::canonicalize(text::trim(*project_path)), kProjectUnresolved);
  }
  std::vector<ExternalSkillEntry> entries;
  for (const ExternalSkillRoot& root : external_skill_roots(project_root)) TRYV(list_root(root, entries));
  // Each key is computed once and carries its entry's index, so the sort swaps small pairs, not
  // whole entries.
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) keys.emplace_back(name_order_key(entries[i].name), i);
  // Stable, because name and path can both tie: with the home folder given as the project, one
  // skill may be listed under both scopes, and the user entry then stays first.
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return entries[a.second].path < entries[b.second].path;
  });
  std::vector<ExternalSkillEntry> out;
  out.reserve(keys.size());
  // Moving out has to wait until the sort is over, since the comparison reads the paths in
  // entries. Each index occurs once, so nothing is moved twice.
  for (const auto& [key, index] : keys) out.push_back(std::move(entries[index]));
  return out;
}

}  // namespace tarvo::skills
