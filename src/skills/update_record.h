// The record that an update request keeps in its backup root while its new
// versions take their rollback copies' names and then trade places with
// the installed ones. Between those two steps a rollback copy holds the
// incoming version, and a rollback then would install the update it was
// meant to undo; the record names, for each skill, the rollback copy, the
// staging name and set-aside name its older copy goes to, and the incoming
// version's folder (device and inode, which renames keep), so that what a
// kill left there is recognised and put back under the backup root's lock.
// It is on the disk (through the request's barrier, or synced itself)
// before the first such step, and removed once the last one is on the disk.
//
//   const std::string record = TRY(write_update_record(backups, digest, entries, syncs));
//   ... the renames, the folder syncs ...
//   remove_update_record(backups, record);
//
//   // under lock_backup_root, before anything else is cleared:
//   const auto records = TRY(read_update_records(backups, digest, root_text));
//   TRY(settle_update_records(backups, records));
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tarvo::skills {

// ".updating-<folder digest>-<run token>": the skills folder whose updates
// it records, so that a backup root shared by several leaves each one's
// records to that folder's own operations.
inline constexpr std::string_view kUpdateRecordPrefix = ".updating-";

inline constexpr std::string_view kUpdateRecordUnwritten = "não foi possível registrar a atualização: ";
inline constexpr std::string_view kUpdateRecordDamaged =
    "o registro de uma atualização interrompida está danificado; as cópias de rollback foram preservadas e "
    "nada foi restaurado. Verifique a pasta ";
inline constexpr std::string_view kUpdateRecordPending =
    "uma atualização de skills desta pasta não terminou; tente o rollback novamente depois dela";
inline constexpr std::string_view kUpdateRecordUnsettled =
    "não foi possível restaurar o rollback de uma atualização interrompida: ";

// One skill of the request, by its names in the backup root.
struct UpdateRecordEntry {
  std::string rollback;   // its rollback copy
  std::string stage;      // the new version's staging name
  std::string set_aside;  // where an older copy goes when no swap in one step moves it
  dev_t dev = 0;          // the new version's folder
  ino_t ino = 0;
};

// Writes the record (under a staging name first, so that its own name
// never holds half of it), synced itself when `sync` (else left to the
// caller's barrier). Its name.
Result<std::string> write_update_record(int backups, std::string_view folder_digest,
                                        const std::vector<UpdateRecordEntry>& entries, bool sync);

// Whether settling the entry would move anything: its rollback copy holds
// the incoming version, or is missing with the older copy held aside.
bool update_record_pending(int backups, const UpdateRecordEntry& entry);

// Removes it, unsynced; errors ignored.
void remove_update_record(int backups, const std::string& name);

// Whether the name is one of our records, of the skills folder `folder_digest`.
bool is_update_record(std::string_view name, std::string_view folder_digest);

struct UpdateRecord {
  std::string name;
  std::vector<UpdateRecordEntry> entries;
};

// Every record of the skills folder `folder_digest` in the backup root. A
// record that cannot be read as one fails closed: the error names it (and
// the root, `root_text`), and the caller then leaves every entry of the
// root as it is.
Result<std::vector<UpdateRecord>> read_update_records(int backups, std::string_view folder_digest,
                                                     const std::string& root_text);

// Under the backup root's lock, with no operation of ours under way: for
// each skill of the records, a rollback copy holding the incoming version
// leaves its name (and is removed), and an older copy held at the staging
// or set-aside name goes back there; then the backup root is synced and the
// records go. Whether anything moved, or the error (the records then stay).
Result<bool> settle_update_records(int backups, const std::vector<UpdateRecord>& records);

}  // namespace tarvo::skills
