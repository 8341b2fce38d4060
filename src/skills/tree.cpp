#include "skills/tree.h"

#include "skills/text_rules.h"
#include "skills/tree_walk.h"

namespace tarvo::skills {

namespace stdfs = std::filesystem;

bool is_license_file_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  if (lower == "notice") return true;
  return lower.size() >= 7 &&
         (lower.starts_with("license") || lower.starts_with("copying") || lower.starts_with("notice."));
}

Result<SkillTreeInspection> inspect_skill_tree_with_size(const stdfs::path& folder, FileDigests file_digests) {
  WalkResult walked = TRY(walk_skill_tree(folder, {.keep_digests = file_digests == FileDigests::keep}));
  return std::move(walked.inspection);
}

Result<SkillTreeSummary> inspect_skill_tree(const stdfs::path& folder) {
  SkillTreeInspection done = TRY(inspect_skill_tree_with_size(folder, FileDigests::skip));
  return SkillTreeSummary{std::move(done.tree_sha256), std::move(done.license_files)};
}

Result<SkillTreeInspection> SkillTreeMemo::inspect(const stdfs::path& folder) {
  if (const auto it = known_.find(folder); it != known_.end()) {
    if (it->second.stamps.unchanged(folder)) return it->second.inspection;
    known_.erase(it);
  }
  TreeStamps stamps;
  WalkResult walked = TRY(walk_skill_tree(folder, {.stamps = &stamps}));
  remember(folder, walked.inspection, std::move(stamps));
  return std::move(walked.inspection);
}

void SkillTreeMemo::remember(const stdfs::path& folder, SkillTreeInspection inspection, TreeStamps stamps) {
  known_.insert_or_assign(folder, Known{std::move(inspection), std::move(stamps)});
}

}  // namespace tarvo::skills
