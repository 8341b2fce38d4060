/*
 * Builds the preview shown before skills are imported. The request's source and target are
 * resolved first, then the source's skills and manifest are read, and each chosen skill becomes a
 * candidate with its metadata, payload hash, size and update state. A problem in one skill
 * normally ends up as a warning on its candidate. In a pack, however, each declared skill must
 * have a hash and the total must fit, because the pack lock is computed from those hashes.
 */
#include "skills/preview.h"

#include <sys/stat.h>

#include <algorithm>

#include "skills/import_source.h"
#include "skills/metadata.h"
#include "skills/scope.h"
#include "skills/source_documents.h"
#include "skills/text_rules.h"
#include "skills/tree.h"
#include "skills/tree_walk.h"
#include "support/fs.h"
#include "support/local_paths.h"

namespace tarvo::skills {

namespace stdfs = std::filesystem;

namespace {

// The skill's walk, answered from a remembered one when its stamps hold
// (SKILL.md is then read apart), else walked with SKILL.md kept aside.
Result<WalkResult> walk_remembering(const stdfs::path& folder, std::string& skill_file) {
  // On this path skill_file is left untouched, so the caller must consult read_skill_file before
  // using it.
  if (auto known = remembered_skill_tree(folder)) {
    WalkResult result;
    result.inspection = std::move(*known);
    return result;
  }
  TreeStamps stamps;
  WalkResult walked = TRY(walk_skill_tree(folder, {.stamps = &stamps, .skill_file = &skill_file}));
  // The inspection must not be moved from here, because walked is still returned; the stamps have
  // no further use and can be.
  remember_skill_tree(folder, walked.inspection, std::move(stamps));
  return walked;
}

}  // namespace

std::string pack_skill_unverified_text(std::string_view folder) {
  return "não foi possível verificar a skill “" + std::string(folder) + "” do pack";
}

// Has no error result: whatever goes wrong is recorded in warning and compatible. A candidate
// without sha256 is one whose tree could not be walked.
SkillImportCandidate build_import_candidate(const SkillEntry& entry, const stdfs::path& source,
                                            const stdfs::path& target,
                                            const std::optional<ParsedSkillPackManifest>& manifest,
                                            InheritedDocuments* inherited) {
  SkillImportCandidate c;
  c.folder_name = entry.folder_name;
  const std::string target_name = skill_target_folder_name(entry, source);
  // The name under which the skill would be installed is the one tested, since it is joined to the
  // target path below.
  const bool safe_name = safe_skill_folder_name(target_name);
  // One walk reads every file, SKILL.md included, unless the folder is
  // still what an earlier walk read; the per-file digests serve only the
  // change summary of an update.
  std::string skill_file;
  auto walked = walk_remembering(entry.path, skill_file);
  const bool skill_file_read = walked && walked->read_skill_file;
  // SKILL.md as the walk read it (a file of its own, within its limit), or
  // else from the folder, where the reading says what is wrong with it.
  auto meta = skill_file_read ? parse_skill_metadata_bytes(skill_file, entry.folder_name)
                              : parse_skill_metadata(entry.folder_name, entry.path);
  if (meta) {
    c.name = std::move(meta->name);
    c.description = std::move(meta->description);
    c.compatible = safe_name;
    if (!safe_name) c.warning = std::string(kUnsupportedFolderName);
  } else {
    c.name = entry.folder_name;
    c.warning = std::move(meta.error());
  }
  std::optional<SkillTreeInspection> tree;
  std::vector<SkillSourceDocument> documents;
  if (walked) {
    tree = std::move(walked->inspection);
    documents = inherited ? inherited->for_skill(entry.path, tree->license_files)
                          : read_inherited_skill_source_documents(entry.path, source, tree->license_files);
  } else {
    // Replaces any warning from the metadata: a tree that cannot be walked cannot be hashed, which
    // matters more than a bad name or an unreadable description.
    c.warning = std::move(walked.error());
    c.compatible = false;
  }
  if (tree) {
    const auto combined = skill_license_files_with_source_documents(tree->license_files, documents);
    // The lowest-ranking warning, given only when nothing else was found, and it leaves the
    // candidate compatible. Inherited documents count too, so a licence at the source's root can
    // be enough.
    if (c.compatible && !c.warning && !has_skill_license(combined)) c.warning = std::string(kNoLicenseWarning);
    c.sha256 = hash_skill_import_payload(tree->tree_sha256, documents);
  }
  const stdfs::path installed = target / target_name;
  // An unsafe name is never looked up in the target; the status is fixed without assessing the
  // installed folder.
  if (!safe_name) {
    c.update_status = "unmanaged";
  } else {
    std::optional<std::string> id, version;
    if (manifest) {
      id = manifest->manifest.id;
      version = manifest->manifest.version;
    }
    // Outside a pack, id and version are passed as empty optionals. The hash may be empty as well,
    // when the walk failed.
    SkillUpdateAssessment state = assess_skill_update(installed, id, version, c.sha256);
    c.update_status = std::move(state.status);
    c.installed_version = std::move(state.installed_version);
    c.expected_installed_sha256 = std::move(state.expected_installed_sha256);
  }
  c.already_installed = c.update_status != "new";
  if (c.update_status == "update-available" && tree) {
    // Both trees are inspected afresh because the walk above need not carry per-file digests. If
    // either inspection fails the summary just stays unset, and the candidate remains usable.
    auto theirs = inspect_skill_tree_with_size(installed);
    auto ours = theirs ? inspect_skill_tree_with_size(entry.path) : theirs;
    if (theirs && ours) c.change_summary = skill_change_summary(*theirs, *ours, documents);
  }
  if (tree) {
    c.size = tree->total_size;
    // Counts inherited documents along with the tree, the same sum that skill_pack_details checks
    // against the pack limit.
    for (const SkillSourceDocument& document : documents) c.size = saturating_add(c.size, document.content.size());
    c.license_files = tree->license_files;
  }
  for (const SkillSourceDocument& document : documents) c.source_license_files.push_back(document.file_name);
  return c;
}

Result<stdfs::path> resolve_import_source(std::string_view typed) {
  auto source = fs::canonicalize(expand_local_path(typed));
  if (!source) return fail(std::string(kSourceUnresolved) + source.error());
  return std::move(*source);
}

Result<SkillImportPreview> preview_skill_import_blocking(const SkillImportPreviewRequest& request) {
  const stdfs::path source = TRY(resolve_import_source(request.source_path));
  if (!fs::is_dir(source, fs::Links::follow)) return fail(kSourceNotFolder);
  const stdfs::path target =
      TRY(skill_target_for(request.scope.value_or(std::string(kUserScope)), request.project_path, request.binary));
  const std::vector<SkillEntry> entries = TRY(skill_directories(source));
  const auto manifest = TRY(read_skill_pack_manifest(source, entries));

  // Pointers into entries, which is const and outlives them, so they stay valid. With a manifest
  // its order decides, and skills it does not declare are left out.
  std::vector<const SkillEntry*> chosen;
  if (manifest) {
    for (const std::string& folder : manifest->manifest.skill_folders) {
      const auto it =
          std::find_if(entries.begin(), entries.end(), [&](const SkillEntry& e) { return e.folder_name == folder; });
      if (it != entries.end()) chosen.push_back(&*it);
    }
  } else {
    for (const SkillEntry& entry : entries) chosen.push_back(&entry);
  }

  SkillImportPreview preview;
  // One reader is shared by all candidates, as they all inherit from the same source folder.
  InheritedDocuments documents(source);
  for (const SkillEntry* entry : chosen)
    preview.candidates.push_back(build_import_candidate(*entry, source, target, manifest, &documents));

  std::vector<SkillFolderHash> pairs;
  if (manifest) {
    uint64_t total = 0;
    for (const std::string& folder : manifest->manifest.skill_folders) {
      const auto it = std::find_if(preview.candidates.begin(), preview.candidates.end(),
                                   [&](const SkillImportCandidate& c) { return c.folder_name == folder; });
      // One declared skill without a hash fails the whole preview, since a lock over the remaining
      // skills would not describe the pack.
      if (it == preview.candidates.end() || !it->sha256) return fail(pack_skill_unverified_text(folder));
      pairs.push_back({folder, *it->sha256});
    }
    for (const SkillImportCandidate& c : preview.candidates) {
      const auto& folders = manifest->manifest.skill_folders;
      if (std::find(folders.begin(), folders.end(), c.folder_name) != folders.end())
        total = saturating_add(total, c.size);
    }
    TRYV(validate_skill_pack_size(total));
  }
  // Without a manifest pairs is empty and the result is none, so loose skills need no branch here.
  preview.pack = TRY(skill_pack_details_from_hashes(manifest, pairs));
  preview.source_path = path_text(source);
  preview.target_path = path_text(target);
  return preview;
}

}  // namespace tarvo::skills
