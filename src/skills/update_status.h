// How an installed skill stands against a candidate of the same folder name,
// and what an update would change in its files.
//
//   auto state = skills::assess_skill_update(target / name, pack_id, pack_version, payload_hash);
//   if (state.status == "update-available") summary = skills::skill_change_summary(installed, candidate, docs);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "registry/record.h"
#include "skills/source_documents.h"
#include "skills/tree.h"
#include "support/json.h"

namespace tarvo::skills {

inline constexpr size_t kMaxChangeLines = 8;

struct SkillUpdateAssessment {
  std::string status;  // "new", "current", "update-available", "local-changes",
                       // "different-pack", "legacy", "unmanaged", "unverified"
  std::optional<std::string> installed_version;
  std::optional<std::string> expected_installed_sha256;  // with "current" and "update-available"
};

// Never fails: problems are statuses. Pack id, version and payload hash are
// compared byte for byte.
SkillUpdateAssessment assess_skill_update(const std::filesystem::path& installed,
                                          const std::optional<std::string>& pack_id,
                                          const std::optional<std::string>& pack_version,
                                          const std::optional<std::string>& candidate_sha256);

struct SkillChangeSummary {
  uint64_t added_count = 0;
  uint64_t changed_count = 0;
  uint64_t removed_count = 0;
  std::vector<std::string> files;  // at most kMaxChangeLines: "+ ", "~ " or "− " and the path
};

// The candidate's files are its tree with its inherited documents added.
// Paths in byte order, all kinds together. Pure.
SkillChangeSummary skill_change_summary(const SkillTreeInspection& installed, const SkillTreeInspection& candidate,
                                        std::span<const SkillSourceDocument> documents);

inline constexpr auto kSkillChangeSummary = record<SkillChangeSummary>(
    "SkillChangeSummary", field("addedCount", &SkillChangeSummary::added_count),
    field("changedCount", &SkillChangeSummary::changed_count),
    field("removedCount", &SkillChangeSummary::removed_count), field("files", &SkillChangeSummary::files));

}  // namespace tarvo::skills
