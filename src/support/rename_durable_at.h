// A rename between folders held open as descriptors that is on the disk
// before it is answered: the entry is moved, then both folders are synced
// (the one, when it stays in one), and when a sync fails the entry is moved
// back, so no caller answers success for a move a power cut may undo.
//
//   if (const int err = fs::rename_durable_at(backups, ".import-1", skills, "review")) {
//     return fail_with("não foi possível colocar a skill: ", err);
//   }
#pragma once

namespace tarvo::fs {

enum class Replace {
  never,     // the name `to` must be free (renameat2 RENAME_NOREPLACE)
  exchange,  // `to` must exist and the two entries swap (RENAME_EXCHANGE)
  allow,     // a plain rename, which replaces a file, link or empty folder
};

// 0, or the errno of the rename or of the failed sync (the move then
// undone where it could be).
int rename_durable_at(int from_dir, const char* from, int to_dir, const char* to, Replace replace = Replace::never);

// Syncs the folders open as `a` and `b` (O_PATH will do), `b` only when it
// is another folder. 0 or the first errno.
int sync_folders_at(int a, int b);

}  // namespace tarvo::fs
