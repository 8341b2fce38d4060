/*
 * Turns a table of embedded files into a pack folder under the cache root and answers its path and
 * name. The table is checked in memory first, so a rejected one never reaches materialize_tree.
 * The folder is then read back from disk, and its manifest must carry the expected id and version.
 */
#include "skills/builtin_pack.h"

#include "skills/hadro_pack_files.h"
#include "skills/import_source.h"
#include "skills/pack_details.h"
#include "skills/pack_manifest.h"
#include "skills/text_rules.h"
#include "support/plain_path.h"

namespace tarvo::skills {

namespace stdfs = std::filesystem;

std::span<const EmbeddedFile> hadro_pack_table() { return hadro_pack_files(); }

Result<PreparedBuiltinSkillPack> prepare_builtin_skill_pack(std::span<const EmbeddedFile> table) {
  const stdfs::path root = TRY(embedded_tree::tarvo_cache_root());
  const stdfs::path base = root / "skill-packs";
  stdfs::path folder;
  {
    embedded_tree::FileMap files;
    uint64_t total = 0;
    for (const auto& asset : table) {
      if (!plain_relative(asset.path, RelativeRule::strict)) return fail(kPackTableBadPath);
      // Saturates so that a huge sum cannot wrap round to a small total and pass the size check
      // below.
      total = saturating_add(total, asset.bytes.size());
      if (!files.emplace(std::string(asset.path), asset.bytes).second) return fail(kPackTableDuplicate);
    }
    TRYV(validate_skill_pack_size(total));
    for (std::string_view key : {kPackManifestFile, std::string_view("LICENSE"), std::string_view("NOTICE")}) {
      if (!files.contains(std::string(key))) return fail(kPackTableIncomplete);
    }
    folder = TRY(embedded_tree::materialize_tree(base, kHadroPackFolder, files, kHadroPackLabel));
  }
  const std::vector<SkillEntry> entries = TRY(skill_directories(folder));
  const auto manifest = TRY(read_skill_pack_manifest(folder, entries));
  if (!manifest) return fail(kPackNoManifest);
  const auto details = TRY(skill_pack_details(folder, manifest, entries));
  // Tested after publication: a mismatch returns an error but leaves the folder in the cache. The
  // empty case comes first because the other two tests dereference details.
  if (!details || details->id != kHadroPackId || details->version != kHadroPackVersion) {
    return fail(kPackIdentity);
  }
  return PreparedBuiltinSkillPack{std::move(folder), details->name};
}

Result<PreparedBuiltinSkillPack> prepare_builtin_hadro_skill_pack_blocking() {
  return prepare_builtin_skill_pack(hadro_pack_table());
}

}  // namespace tarvo::skills
