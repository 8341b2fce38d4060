/*
 * Condenses a skill pack into its details and one lock hash. One entry point computes the payload
 * hashes from disk, the other takes them ready-made; the first ends by calling the second, so both
 * build the lock in the same way. Without a manifest both return none before doing any work.
 */
#include "skills/pack_details.h"

#include <algorithm>

#include "registry/record.h"
#include "skills/source_documents.h"
#include "skills/text_rules.h"
#include "skills/tree.h"
#include "support/hash.h"
#include "support/text.h"

namespace tarvo::skills {

namespace {

std::string gone_from_source_text(std::string_view folder) {
  return "a skill “" + std::string(folder) + "” não está mais na origem";
}

// Equal counts plus a valid pair for each declared folder make a one-to-one match only because
// manifest validation has already refused duplicate folders.
bool pairs_match(const SkillPackManifest& manifest, std::span<const SkillFolderHash> pairs) {
  if (pairs.size() != manifest.skill_folders.size()) return false;
  return std::all_of(manifest.skill_folders.begin(), manifest.skill_folders.end(), [&](const std::string& folder) {
    return std::any_of(pairs.begin(), pairs.end(), [&](const SkillFolderHash& pair) {
      return pair.folder_name == folder && is_sha256_hex(pair.sha256);
    });
  });
}

// Takes the pairs by value, since sorting must not disturb the caller's list. The sort makes the
// lock independent of the order in which folders were declared.
std::string pack_lock(std::string_view manifest_sha256, std::vector<SkillFolderHash> pairs) {
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const SkillFolderHash& a, const SkillFolderHash& b) { return a.folder_name < b.folder_name; });
  // The explicit length matters: built from the literal alone, the view would end at the zero byte
  // and be empty.
  constexpr std::string_view kZero("\0", 1);
  hash::Sha256 digest;
  digest.update("tarvo-skill-pack-lock-v1");
  digest.update(kZero);
  digest.update(manifest_sha256);
  for (const SkillFolderHash& pair : pairs) {
    // The zero byte keeps neighbouring texts apart; without it, ab followed by c would feed the
    // digest the same bytes as a followed by bc.
    digest.update(kZero);
    digest.update(pair.folder_name);
    digest.update(kZero);
    digest.update(pair.sha256);
  }
  return digest.hex();
}

}  // namespace

Result<SkillPackDetails> parse_skill_pack_details(const Json& value) {
  return kSkillPackDetails.decode(value);
}

Result<std::optional<SkillPackDetails>> skill_pack_details(const std::filesystem::path& pack_root,
                                                           const std::optional<ParsedSkillPackManifest>& manifest,
                                                           std::span<const SkillEntry> found) {
  if (!manifest) return std::nullopt;
  InheritedDocuments inherited(pack_root);
  uint64_t total = 0;
  std::vector<SkillFolderHash> pairs;
  for (const std::string& folder : manifest->manifest.skill_folders) {
    const auto entry =
        std::find_if(found.begin(), found.end(), [&](const SkillEntry& e) { return e.folder_name == folder; });
    if (entry == found.end()) return fail(gone_from_source_text(folder));
    const SkillTreeInspection tree = TRY(inspect_skill_tree_with_size(entry->path, FileDigests::skip));
    const auto documents = inherited.for_skill(entry->path, tree.license_files);
    // Saturating, so a huge sum stays above the limit instead of wrapping round to a small one.
    // Inherited documents count again for each skill that receives them.
    total = saturating_add(total, tree.total_size);
    for (const SkillSourceDocument& document : documents) total = saturating_add(total, document.content.size());
    // Checked inside the loop, so an oversized pack stops at the skill that crosses the limit and
    // later ones are not inspected.
    TRYV(validate_skill_pack_size(total));
    pairs.push_back({folder, hash_skill_import_payload(tree.tree_sha256, documents)});
  }
  return skill_pack_details_from_hashes(manifest, pairs);
}

Result<std::optional<SkillPackDetails>> skill_pack_details_from_hashes(
    const std::optional<ParsedSkillPackManifest>& manifest, std::span<const SkillFolderHash> pairs) {
  if (!manifest) return std::nullopt;
  const SkillPackManifest& m = manifest->manifest;
  if (!pairs_match(m, pairs)) return fail(kPackLockIncomplete);
  return std::optional<SkillPackDetails>(SkillPackDetails{
      m.id,
      text::trim(m.name),
      text::trim(m.version),
      text::trim(m.description),
      m.source_revision,
      m.dependencies,
      m.executables,
      m.capabilities,
      pack_lock(manifest->sha256, std::vector<SkillFolderHash>(pairs.begin(), pairs.end())),
  });
}

}  // namespace tarvo::skills
