// Where the rollback copies of a skills folder live: one backup root beside
// the skills folder (".tarvo-skill-backups" in its parent), holding one
// "<16 hex>-<16 hex>.previous" folder per skill that an update replaced.
// The first number is taken from the skills folder's canonical path, the
// second from the skill's folder name, so skills folders that share a
// backup root do not collide.
//
//   const auto paths = skills::skill_backup_paths(skills_folder, "review");
//   auto record = skills::read_skill_import_provenance(paths.rollback);
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/fd.h"
#include "support/own_folder.h"
#include "support/result.h"

namespace tarvo::skills {

inline constexpr std::string_view kBackupRootName = ".tarvo-skill-backups";

struct SkillBackupPaths {
  std::filesystem::path root;      // the backup root of the skills folder
  std::filesystem::path rollback;  // the skill's rollback copy in it
};

// What the paths of every skill in one skills folder share: its backup root
// and the digest of its canonical path. Reads the file system only to
// canonicalise the skills folder (its path as given when that fails);
// creates nothing. The backup root follows the skills folder as given, not
// its canonical path. A request that places many skills takes it once.
struct SkillBackupFolder {
  std::filesystem::path root;
  std::string folder_digest;
};
SkillBackupFolder skill_backup_folder(const std::filesystem::path& skills_folder);

SkillBackupPaths skill_backup_paths(const SkillBackupFolder& folder, std::string_view folder_name);
SkillBackupPaths skill_backup_paths(const std::filesystem::path& skills_folder, std::string_view folder_name);

inline constexpr std::string_view kBackupRootUnsafe = "a pasta de rollback das skills não é uma pasta local segura";
inline constexpr std::string_view kBackupRootUninspectable = "não foi possível inspecionar o rollback da skill: ";
inline constexpr std::string_view kBackupRootUncreated = "não foi possível preparar o rollback da skill: ";

// Makes the backup root ready in the folder open as `parent_fd`, the one
// that holds the skills folder: a real folder (created when missing); a
// link or a file in its place is refused. The root opened for listing.
Result<Fd> safe_skill_backup_root(int parent_fd);

// The backup root of the skills folder `target`: its parent opened as
// fs::open_scope_folder opens folders (made when missing), then the root
// made ready in it.
Result<Fd> open_skill_backup_root(const fs::ScopeFolder& target);

// Where an import or an update writes: the skills folder and its backup
// root, each opened once, with the paths they are known by. Every skill
// folder, staging folder and rollback copy is named relative to one of the
// two descriptors, never by path.
struct SkillsPlace {
  std::filesystem::path folder;  // the skills folder
  SkillBackupFolder names;       // its backup root's path and its digest
  Fd skills;                     // O_PATH
  Fd backups;                    // for listing
};

// Both folders made when missing; failures begin with `prefix` (the skills
// folder) or are safe_skill_backup_root's.
Result<SkillsPlace> open_skills_place(const fs::ScopeFolder& target, std::string_view prefix);

// "<pid>-<nanoseconds since the epoch>" (0 before the epoch): the suffix of
// the temporary names an update or a rollback uses in the backup root.
std::string backup_run_token();

// The temporary names in the backup root, each a prefix and a run token: a
// new skill built whole before it is put in place (or an update's record
// being written); the new version of an updated skill (then, once it took
// the rollback copy's name, the older rollback copy it traded places with),
// or a version taken back out to be removed; and, on a file system that
// cannot swap two entries in one step, an older rollback copy set aside
// during an update and the installed version during a swap (these two
// held_names, the skill's name after the token).
inline constexpr std::string_view kImportStagingPrefix = ".import-";
inline constexpr std::string_view kUpdateStagingPrefix = ".stage-";
inline constexpr std::string_view kSetAsidePrefix = ".old-";
inline constexpr std::string_view kSwapPrefix = ".swap-";

// Swaps the entries `a` and `b`, each named relative to a folder open as a
// descriptor, in one step (renameat2's exchange): 0 or the errno, one that
// exchange_unsupported tells where the file system knows no such swap.
int exchange_entries(int a_dir, const std::string& a, int b_dir, const std::string& b);
bool exchange_unsupported(int err);

// Renames the entry `from` of the folder open as `from_dir` to `to` of
// `to_dir`, never over an entry that took the name meanwhile; 0 or the errno.
int move_entry(int from_dir, const std::string& from, int to_dir, const std::string& to);

// A name in the backup root for a version of the skill `installed` of the
// skills folder `folder_digest` while an operation holds it aside:
// "<prefix><folder digest>-<run token>-<installed>". It tells
// remove_backup_leftovers where the version belongs. It may be longer than
// a name can be (NAME_MAX), which the caller refuses.
std::string held_name(std::string_view prefix, std::string_view folder_digest, const std::string& installed);

// Swaps the skill folder `installed` of the skills folder (open as
// `skills`) and the folder `other` of the backup root (open as `backups`)
// in one step (renameat2's exchange), so that a kill or a power cut finds
// the skill in one version or the other, never missing. Where the file
// system knows no such swap, three renames through a held_name with the
// swap prefix in the backup root (a name too long is refused,
// ENAMETOOLONG); a failed rename moves back what had moved. The errno (0 when swapped), and on failure whether both names
// hold what they held before.
struct SwapOutcome {
  int err = 0;
  bool restored = true;
};
SwapOutcome swap_with_installed(int skills, const std::string& installed, int backups, const std::string& other,
                                std::string_view folder_digest);

// How long an operation waits for the root's lock. Its longest holder, an
// import or an update of hundreds of skills, copies and hashes every one of
// them under it: tens of seconds on a slow disk. A holder still there after
// two minutes is taken for stuck.
inline constexpr std::chrono::seconds kBackupRootLockWait{120};
inline constexpr std::string_view kBackupRootBusy =
    "outra janela ou operação está usando a pasta de skills; tente novamente em instantes";

// Takes the kernel lock (flock) on the backup root open as `backups`,
// waiting while another process holds it, at most kBackupRootLockWait.
// Every operation that writes in a backup root holds it until its
// descriptor closes, so that between Tarvo's own processes (two windows,
// tarvo-invoke) one operation at a time works there, as SKILL_OPERATIONS
// has it within one; the kernel drops it when its holder dies. Held, it
// says that no operation of ours is using a temporary name in the root:
// what stands at one was left by an operation cut short, and
// remove_backup_leftovers clears it. Whether it is held: not on a file
// system that knows no such lock, where nothing may be cleared. A holder
// that keeps it past the wait (alive but stuck) fails the operation with
// kBackupRootBusy before it changes anything.
Result<bool> lock_backup_root(int backups);

// Under that lock: removes from the backup root the entries named by our
// temporary prefixes and a run token (links as links, folders through
// descriptors), and settles the held names of the skills folder open as
// `skills` (`names` its root and digest): the version a swap name holds
// goes back to its skill's name when that is empty (the swap stopped with
// the skill out of its place); that one or a set-aside older copy goes to
// the rollback copy's name when that is empty (the swap stopped after the
// other version came in, or the update before the rollback copy was put
// back); either is removed where those names hold a version. A held name
// of another skills folder sharing the root is left to that folder's next
// operation. Before any of that, what an update's record (update_record.h)
// names is put back: a rollback copy left holding the incoming version
// gives its name back to the older copy. What it moved is synced; failures
// are ignored (what stays is cleared next time), but for a record that
// cannot be read, which fails closed: nothing is cleared or moved, and the
// error names it.
Status remove_backup_leftovers(int skills, int backups, const SkillBackupFolder& names);

// Removes the skill folder `name` from the skills folder: moved whole into
// a staging name of the backup root first (so the agent never finds it half
// removed), then removed there. 0 or the errno.
int discard_skill(const SkillsPlace& place, const std::string& name);

}  // namespace tarvo::skills
