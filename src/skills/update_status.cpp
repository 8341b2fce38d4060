/*
 * Places an installed skill folder in one status by checks that run from cheap to costly, the
 * first match deciding. The file tree is hashed only after the provenance record has passed. A
 * second, separate step compares two inspected trees by path and digest, touching no disk. Neither
 * keeps state between calls.
 */
#include "skills/update_status.h"

#include <sys/stat.h>

#include <cerrno>
#include <map>

#include "skills/provenance.h"
#include "support/hash.h"

namespace tarvo::skills {

namespace stdfs = std::filesystem;

namespace {

SkillUpdateAssessment plain(std::string_view status, std::optional<std::string> version = std::nullopt) {
  return {std::string(status), std::move(version), std::nullopt};
}

}  // namespace

SkillUpdateAssessment assess_skill_update(const stdfs::path& installed, const std::optional<std::string>& pack_id,
                                          const std::optional<std::string>& pack_version,
                                          const std::optional<std::string>& candidate_sha256) {
  struct stat st;
  // Only ENOENT counts as "new"; another failure, such as EACCES, proves no absence. Because lstat
  // does not follow links, a link to a folder ends as "unmanaged" below.
  if (::lstat(installed.c_str(), &st) != 0) return plain(errno == ENOENT ? "new" : "unverified");
  if (!S_ISDIR(st.st_mode)) return plain("unmanaged");
  const auto record = read_skill_import_provenance(installed);
  if (!record) return plain("unmanaged");
  std::optional<std::string> version;
  if (record->pack) version = record->pack->version;
  if (record->schema != kProvenanceSchema || !record->installed_tree_sha256) return plain("legacy", version);
  // Past this line record->pack is set, which the version comparison below relies on.
  if (!pack_id || !record->pack || record->pack->id != *pack_id) return plain("different-pack", version);
  const auto tree = inspect_skill_tree(installed);
  if (!tree) return plain("unverified", version);
  if (tree->tree_sha256 != *record->installed_tree_sha256) return plain("local-changes", version);
  // A missing candidate hash or pack version never matches, so it yields "update-available".
  const bool same =
      candidate_sha256 && *candidate_sha256 == record->sha256 && pack_version && *pack_version == record->pack->version;
  return {same ? "current" : "update-available", version, record->installed_tree_sha256};
}

SkillChangeSummary skill_change_summary(const SkillTreeInspection& installed, const SkillTreeInspection& candidate,
                                        std::span<const SkillSourceDocument> documents) {
  std::map<std::string, std::string> theirs = candidate.file_digests;
  // Assignment lets a document replace the candidate's own file of that name.
  for (const SkillSourceDocument& document : documents) theirs[document.file_name] = hash::sha256_hex(document.content);
  const auto& ours = installed.file_digests;
  SkillChangeSummary summary;
  auto note = [&](std::string_view prefix, const std::string& path) {
    // Only the lines are capped: ten removals alone give removed_count 10 and eight lines.
    if (summary.files.size() < kMaxChangeLines) summary.files.push_back(std::string(prefix) + path);
  };
  // Both maps are ordered by bytes: one merge walk visits every path once.
  auto a = ours.begin();
  auto b = theirs.begin();
  while (a != ours.end() || b != theirs.end()) {
    // With ours {a, c} and theirs {b, c}, a is removed, b added, and c compared by digest.
    if (b == theirs.end() || (a != ours.end() && a->first < b->first)) {
      ++summary.removed_count;
      note("\u2212 ", a->first);
      ++a;
    } else if (a == ours.end() || b->first < a->first) {
      ++summary.added_count;
      note("+ ", b->first);
      ++b;
    } else {
      if (a->second != b->second) {
        ++summary.changed_count;
        note("~ ", a->first);
      }
      ++a;
      ++b;
    }
  }
  return summary;
}

}  // namespace tarvo::skills
