#include "skills/import.h"

#include <fcntl.h>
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
#include "skills/update_record.h"
#include "support/beneath.h"
#include "support/file_system_sync.h"
#include "support/fd.h"
#include "support/fs.h"
#include "support/os_error.h"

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

// The request's writes that are on the disk in place, undone in reverse
// order on failure.
class Undo {
 public:
  explicit Undo(const SkillsPlace& place) : place_(place) {}

  void created(std::string folder) { created_.push_back(std::move(folder)); }
  void updated(SkillUpdateTransaction tx) { updates_.push_back(std::move(tx)); }
  // A record of updates (update_record.h), kept until the request ends.
  void recorded(std::string name, std::vector<UpdateRecordEntry> entries) {
    records_.push_back(std::move(name));
    recorded_.insert(recorded_.end(), entries.begin(), entries.end());
  }

  // Errors of the undo are not reported: the failing step's message is.
  void run() {
    for (const std::string& folder : created_) (void)discard_skill(place_, folder);
    for (auto it = updates_.rbegin(); it != updates_.rend(); ++it) (void)rollback_skill_update(place_, *it);
    (void)fs::sync_folders_at(place_.skills.get(), place_.backups.get());
    // A step that failed to put a version back leaves the records to the
    // next operation, which finishes what they name.
    const int backups = place_.backups.get();
    if (std::none_of(recorded_.begin(), recorded_.end(),
                     [&](const UpdateRecordEntry& entry) { return update_record_pending(backups, entry); })) {
      remove_records();
    }
    created_.clear();
    updates_.clear();
  }

  // The older rollback copies set aside and the records go, with one sync
  // of the backup root for all of them where a copy went (a record left on
  // the disk names nothing left to put back).
  void finalize() {
    bool removed = false;
    for (const SkillUpdateTransaction& tx : updates_) {
      finalize_skill_update(place_, tx);
      removed = removed || tx.set_aside.has_value();
    }
    remove_records();
    if (removed) (void)fs::sync_folder_at(place_.backups.get());
  }

 private:
  void remove_records() {
    for (const std::string& name : records_) remove_update_record(place_.backups.get(), name);
    records_.clear();
    recorded_.clear();
  }

  const SkillsPlace& place_;
  std::vector<std::string> created_;
  std::vector<SkillUpdateTransaction> updates_;
  std::vector<std::string> records_;
  std::vector<UpdateRecordEntry> recorded_;
};

// A folder sync that fails is tried once more, as a durable rename's is.
int sync_both(const SkillsPlace& place) {
  const int err = fs::sync_folders_at(place.skills.get(), place.backups.get());
  return err == 0 ? 0 : fs::sync_folders_at(place.skills.get(), place.backups.get());
}

// One plan entry copied whole into the backup root, waiting to be put in
// place: a new skill, or the new version of an update.
struct Staged {
  const PlanEntry* entry = nullptr;
  std::string staging{};                       // a new skill's copy
  std::optional<StagedSkillUpdate> update{};   // or an update's
  std::optional<SkillUpdateTransaction> tx{};  // the update, once swapped in
  bool placed = false;
};

// The start of a failure message about one entry.
std::string interrupted(const Staged& staged) {
  return std::string(staged.update ? kUpdateInterrupted : kImportInterrupted) + staged.entry->requested + ": ";
}

// The copies of a request that go to the disk together. All are written
// first; one barrier (a sync of their file system) then puts every byte,
// folder and record of them on the disk; only then is each renamed into
// place, and the two folders the renames touched are synced once. Each
// copy keeps the order that a power cut relies on (its bytes, the barrier,
// its rename, the folder sync), with one journal commit for all of them
// instead of several for each. Copies join the request's undo lists once
// they are in place on the disk; until then the batch takes back its own.
// Where the kernel's syncfs would not report a failed write-back, each copy
// syncs itself instead, and only the renames and folder syncs are shared.
class Batch {
 public:
  Batch(const SkillsPlace& place, Undo& undo) : place_(place), undo_(undo) {
    // Opened before the first copy is written, so that the barrier answers
    // any write-back of theirs that fails before it.
    if (!fs::file_system_sync_reports_errors()) return;
    if (auto barrier = fs::FileSystemBarrier::open_at(place.backups.get())) barrier_.emplace(std::move(*barrier));
  }

  CopySync syncs() const { return barrier_ ? CopySync::caller : CopySync::own; }

  // Whether a copy waiting here goes to `destination`: what it does there
  // must be in place before another entry looks at that name.
  bool holds(const std::string& destination) const {
    return std::any_of(staged_.begin(), staged_.end(),
                       [&](const Staged& s) { return s.entry->destination == destination; });
  }

  void add(Staged staged) { staged_.push_back(std::move(staged)); }

  // The barrier, the renames in plan order, the folder syncs. On failure
  // the batch is taken back and the request's earlier writes undone; the
  // message names the entry that failed (the first of the batch when the
  // barrier or the folder sync did, which no entry can be told from).
  Status publish() {
    if (staged_.empty()) return {};
    if (auto recorded = record_updates(); !recorded) {
      const std::string message = interrupted(staged_.front()) + recorded.error();
      abandon();
      return fail(message);
    }
    if (barrier_) {
      if (auto synced = barrier_->sync(); !synced) {
        const std::string message = interrupted(staged_.front()) + std::string(kCopyFileUncopied) + synced.error();
        abandon();
        return fail(message);
      }
    }
    for (Staged& staged : staged_) {
      if (auto placed = place(staged); !placed) {
        const std::string message = interrupted(staged) + placed.error();
        abandon();
        return fail(message);
      }
    }
    if (const int err = sync_both(place_)) {
      std::string message = interrupted(staged_.front());
      if (!staged_.front().update) {
        message += std::string(kImportUnplaced) + os_error(err);
      } else {
        // Its own outcome is the one the message tells; the rest of the
        // batch is then taken back as on any failure.
        Staged& update = staged_.front();
        const auto restored = rollback_skill_update(place_, *update.tx);
        update.placed = false;
        update.update->stage.clear();
        message += restored ? std::string(kUpdateRestored) + os_error(err)
                            : "atualização interrompida (" + os_error(err) + "); " + restored.error();
      }
      abandon();
      return fail(message);
    }
    for (Staged& staged : staged_) {
      if (staged.tx) {
        undo_.updated(std::move(*staged.tx));
      } else {
        undo_.created(staged.entry->destination);
      }
    }
    staged_.clear();
    return {};
  }

  // Takes back what the batch placed (the last first) and removes the
  // copies it still holds, then undoes the request's earlier writes.
  void abandon() {
    for (auto it = staged_.rbegin(); it != staged_.rend(); ++it) {
      if (it->placed && it->tx) {
        (void)rollback_skill_update(place_, *it->tx);
      } else if (it->placed) {
        (void)discard_skill(place_, it->entry->destination);
      }
    }
    for (const Staged& staged : staged_) {
      const std::string& copy = staged.update ? staged.update->stage : staged.staging;
      if (!staged.placed && !copy.empty()) fs::remove_tree_at(place_.backups.get(), copy.c_str());
    }
    staged_.clear();
    undo_.run();
  }

 private:
  // The batch's updates in one record, on the disk with their copies (by
  // the barrier, or synced itself) before the first of them is placed.
  Status record_updates() {
    std::vector<UpdateRecordEntry> entries;
    for (const Staged& staged : staged_) {
      if (staged.update) entries.push_back(staged.update->record);
    }
    if (entries.empty()) return {};
    std::string name = TRY(write_update_record(place_.backups.get(), place_.names.folder_digest, entries, !barrier_));
    undo_.recorded(std::move(name), std::move(entries));
    return {};
  }

  // One rename of a new skill, or an update's swap (which on failure has
  // put back what it moved and removed its copy).
  Status place(Staged& staged) {
    if (staged.update) {
      auto tx = update_imported_skill(place_, *staged.update);
      if (!tx) {
        staged.update->stage.clear();  // removed with the failure
        return std::unexpected(std::move(tx.error()));
      }
      staged.tx = std::move(*tx);
      staged.placed = true;
      return {};
    }
    if (const int err = fs::rename_no_replace_at(place_.backups.get(), staged.staging.c_str(), place_.skills.get(),
                                                 staged.entry->destination.c_str())) {
      return fail_with(kImportUnplaced, err);
    }
    staged.placed = true;
    return {};
  }

  const SkillsPlace& place_;
  Undo& undo_;
  std::optional<fs::FileSystemBarrier> barrier_;
  std::vector<Staged> staged_;
};

// New skills are built whole in the backup root, where updates build theirs
// too: the listing and the agent take any folder holding an instruction
// file for a skill, so a half copy must never sit in the skills folder. Its
// batch renames it into place once it is on the disk, and syncs both
// folders: the skill is there whole, on the disk, or not at all.
Result<std::string> stage_new_skill(const PlanEntry& entry, const stdfs::path& source, const SkillsPlace& place,
                                    const std::string& source_name, const std::optional<std::string>& expected,
                                    const SourceState& state, const CopyContext& context) {
  std::string staging = std::string(kImportStagingPrefix) + backup_run_token();
  TRYV(copy_and_record_skill(entry.source_skill, source, {place.backups.get(), staging}, source_name, expected,
                             state.pack, context));
  return staging;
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
  if (TRY(lock_backup_root(place.backups.get()))) {
    TRYV(remove_backup_leftovers(place.skills.get(), place.backups.get(), place.names));
  }

  const std::vector<PlanEntry> plan = TRY(build_plan(request, source, state));
  const std::string source_name = skill_import_source_name(source);

  ImportSkillsResult result;
  Undo undo(place);
  Batch batch(place, undo);
  InheritedDocuments documents(source);
  const CopyContext context{&documents, batch.syncs()};
  for (size_t i = 0; i < plan.size(); ++i) {
    const PlanEntry& entry = plan[i];
    // A name that an earlier entry of this request writes is looked at
    // once that entry is in place, as if the entries went one by one.
    if (batch.holds(entry.destination)) TRYV(batch.publish());
    const auto expected = entry_of(request.expected_sha256, entry.requested);
    struct stat st;
    if (::fstatat(place.skills.get(), entry.destination.c_str(), &st, 0) != 0) {
      auto staging = stage_new_skill(entry, source, place, source_name, expected, state, context);
      if (!staging) {
        batch.abandon();
        return fail(std::string(kImportInterrupted) + entry.requested + ": " + staging.error());
      }
      batch.add({.entry = &entry, .staging = std::move(*staging)});
      result.imported.push_back(entry.destination);
    } else if (auto installed = entry_of(request.expected_installed_sha256, entry.requested)) {
      auto staged = stage_skill_update({entry.source_skill, source, &place, entry.destination, source_name, expected,
                                        request.expected_pack_lock_sha256, *installed, state.pack, &documents},
                                       batch.syncs());
      if (!staged) {
        batch.abandon();
        return fail(std::string(kUpdateInterrupted) + entry.requested + ": " + staged.error());
      }
      batch.add({.entry = &entry, .update = std::move(*staged)});
      result.updated.push_back(entry.destination);
    } else {
      result.skipped.push_back(entry.destination);
    }
    if (after_entry) after_entry(i);
  }
  TRYV(batch.publish());

  auto now = read_source(source);
  if (!now) {
    batch.abandon();
    return fail(std::string(kImportInterrupted) + now.error());
  }
  if (lock_of(*now) != lock) {
    batch.abandon();
    return fail(kImportPackChangedDuring);
  }
  undo.finalize();
  result.target_path = path_text(target.folder);
  return result;
}

}  // namespace tarvo::skills
