#include "skills/import.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "skills/backups.h"
#include "skills/guarded_copy.h"
#include "skills/import_source.h"
#include "skills/pack_details.h"
#include "skills/pack_manifest.h"
#include "skills/preview.h"
#include "skills/provenance.h"
#include "skills/scope.h"
#include "skills/text_rules.h"
#include "skills/update.h"
#include "support/fd.h"
#include "support/folder.h"
#include "support/fs.h"
#include "support/os_error.h"
#include "support/rename_durable_at.h"

namespace tarvo::skills {

namespace stdfs = std::filesystem;

namespace {

// What the source holds at one moment: its skills and pack.
struct SourceState {
  std::vector<SkillEntry> entries;
  std::optional<ParsedSkillPackManifest> manifest;
  std::optional<SkillPackDetails> pack;
};

// Skill folders read before (by the preview, the copy) are confirmed by
// their stamps; the documents and the manifest are always read again.
Result<SourceState> read_source(const stdfs::path& source) {
  SourceState state;
  state.entries = TRY(skill_directories(source));
  state.manifest = TRY(read_skill_pack_manifest(source, state.entries));
  state.pack = TRY(skill_pack_details(source, state.manifest, state.entries));
  return state;
}

std::optional<std::string> lock_of(const SourceState& state) {
  if (!state.pack) return std::nullopt;
  return state.pack->lock_sha256;
}

struct PlanEntry {
  std::string requested;
  std::string destination;
  stdfs::path source_skill;
};

Result<std::vector<PlanEntry>> build_plan(const ImportSkillsRequest& request, const stdfs::path& source,
                                          const SourceState& state) {
  std::vector<PlanEntry> plan;
  for (const std::string& name : request.folder_names) {
    if (state.manifest) {
      const auto& declared = state.manifest->manifest.skill_folders;
      if (std::find(declared.begin(), declared.end(), name) == declared.end()) {
        return fail("a skill “" + name + "” não pertence ao pack declarado");
      }
    }
    const auto entry = std::find_if(state.entries.begin(), state.entries.end(),
                                    [&](const SkillEntry& e) { return e.folder_name == name; });
    if (entry == state.entries.end()) return fail("a skill `" + name + "` não está mais na pasta de origem");
    std::string destination = skill_target_folder_name(*entry, source);
    if (!safe_skill_folder_name(destination)) {
      if (name == ".") return fail(kImportRenameSource);
      return fail("a pasta `" + name + "` não pode ser importada com segurança");
    }
    plan.push_back({name, std::move(destination), entry->path});
  }
  return plan;
}

std::optional<std::string> entry_of(const std::map<std::string, std::string>& map, const std::string& key) {
  const auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

// The request's writes so far, undone in reverse order on failure.
class Undo {
 public:
  explicit Undo(const SkillsPlace& place) : place_(place) {}

  void created(std::string folder) { created_.push_back(std::move(folder)); }
  void updated(SkillUpdateTransaction tx) { updates_.push_back(std::move(tx)); }

  // Errors of the undo are not reported: the failing step's message is.
  void run() {
    for (const std::string& folder : created_) (void)discard_skill(place_, folder);
    for (auto it = updates_.rbegin(); it != updates_.rend(); ++it) (void)rollback_skill_update(place_, *it);
    (void)fs::sync_folders_at(place_.skills.get(), place_.backups.get());
    created_.clear();
    updates_.clear();
  }

  void finalize() {
    for (const SkillUpdateTransaction& tx : updates_) finalize_skill_update(place_, tx);
  }

 private:
  const SkillsPlace& place_;
  std::vector<std::string> created_;
  std::vector<SkillUpdateTransaction> updates_;
};

// A staging folder whose process is gone (or is this one, which imports one
// request at a time) was left by a kill; it is never finished.
bool stale_staging(const std::string& name) {
  std::string_view token = name;
  if (token.starts_with(kImportStagingPrefix)) {
    token.remove_prefix(kImportStagingPrefix.size());
  } else if (token.starts_with(kUpdateStagingPrefix)) {
    token.remove_prefix(kUpdateStagingPrefix.size());
  } else {
    return false;
  }
  const std::string pid_text(token.substr(0, token.find('-')));
  if (pid_text.empty() || pid_text.size() > 9 || pid_text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const pid_t pid = static_cast<pid_t>(std::stol(pid_text));
  return pid == ::getpid() || pid < 1 || (::kill(pid, 0) != 0 && errno == ESRCH);
}

void remove_stale_staging(const SkillsPlace& place) {
  auto listing = fs::Folder::open_at(place.backups.get(), ".");
  if (!listing) return;
  auto names = listing->entries();
  if (!names) return;
  for (const fs::FolderEntry& entry : *names) {
    if (stale_staging(entry.name)) fs::remove_tree_at(place.backups.get(), entry.name.c_str());
  }
}

// New skills are built whole in the backup root, where updates build theirs
// too: the listing and the agent take any folder holding an instruction
// file for a skill, so a half copy must never sit in the skills folder. It
// is renamed into place and both folders are synced: the skill is there
// whole, on the disk, or not at all.
Status import_new_skill(const PlanEntry& entry, const stdfs::path& source, const SkillsPlace& place,
                        const std::string& source_name, const std::optional<std::string>& expected,
                        const SourceState& state, const CopyContext& context) {
  const int backups = place.backups.get();
  const std::string staging = std::string(kImportStagingPrefix) + backup_run_token();
  TRYV(copy_and_record_skill(entry.source_skill, source, {backups, staging}, source_name, expected, state.pack,
                             context));
  if (const int err = fs::rename_durable_at(backups, staging.c_str(), place.skills.get(), entry.destination.c_str(), fs::Replace::never)) {
    fs::remove_tree_at(backups, staging.c_str());
    return fail_with(kImportUnplaced, err);
  }
  return {};
}

}  // namespace

Result<ImportSkillsResult> import_skills_blocking(const ImportSkillsRequest& request,
                                                  const AfterImportEntry& after_entry) {
  if (request.folder_names.empty()) return fail(kImportNothingChosen);
  const stdfs::path source = TRY(resolve_import_source(request.source_path));
  if (!fs::is_dir(source, fs::Links::follow)) return fail(kImportSourceMissing);
  const SourceState state = TRY(read_source(source));
  const std::optional<std::string> lock = lock_of(state);
  if (!lock && request.expected_pack_lock_sha256) return fail(kImportManifestChanged);
  if (lock && !request.expected_pack_lock_sha256) return fail(kImportConfirmPack);
  if (lock && ascii_lower(*request.expected_pack_lock_sha256) != ascii_lower(*lock)) {
    return fail(kImportPackChanged);
  }

  const fs::ScopeFolder target =
      TRY(skill_target_of(request.scope.value_or(std::string(kUserScope)), request.project_path, request.binary));
  // Both folders are opened once, here; every skill's backup paths start
  // from the skills folder's canonical path, taken once for the request.
  const SkillsPlace place = TRY(open_skills_place(target, kImportSkillsFolderUncreated));
  remove_stale_staging(place);

  const std::vector<PlanEntry> plan = TRY(build_plan(request, source, state));
  const std::string source_name = skill_import_source_name(source);

  ImportSkillsResult result;
  Undo undo(place);
  InheritedDocuments documents(source);
  const CopyContext context{&documents};
  for (size_t i = 0; i < plan.size(); ++i) {
    const PlanEntry& entry = plan[i];
    const auto expected = entry_of(request.expected_sha256, entry.requested);
    struct stat st;
    if (::fstatat(place.skills.get(), entry.destination.c_str(), &st, 0) != 0) {
      auto copied = import_new_skill(entry, source, place, source_name, expected, state, context);
      if (!copied) {
        undo.run();
        return fail(std::string(kImportInterrupted) + entry.requested + ": " + copied.error());
      }
      undo.created(entry.destination);
      result.imported.push_back(entry.destination);
    } else if (auto installed = entry_of(request.expected_installed_sha256, entry.requested)) {
      auto tx = update_imported_skill({entry.source_skill, source, &place, entry.destination, source_name, expected,
                                       request.expected_pack_lock_sha256, *installed, state.pack, &documents});
      if (!tx) {
        undo.run();
        return fail(std::string(kUpdateInterrupted) + entry.requested + ": " + tx.error());
      }
      undo.updated(std::move(*tx));
      result.updated.push_back(entry.destination);
    } else {
      result.skipped.push_back(entry.destination);
    }
    if (after_entry) after_entry(i);
  }

  auto now = read_source(source);
  if (!now) {
    undo.run();
    return fail(std::string(kImportInterrupted) + now.error());
  }
  if (lock_of(*now) != lock) {
    undo.run();
    return fail(kImportPackChangedDuring);
  }
  undo.finalize();
  result.target_path = path_text(target.folder);
  return result;
}

}  // namespace tarvo::skills
