/*
 * Moves an entry, syncs the folders on both sides and tries to move it back if a sync fails.
 * Errors travel as plain errno values, with 0 for success.
 */
#include "support/rename_durable_at.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "support/beneath.h"
#include "support/rename_no_replace.h"

namespace tarvo::fs {

namespace {

int move(int from_dir, const char* from, int to_dir, const char* to, Replace replace) {
  switch (replace) {
    case Replace::never: return rename_no_replace_at(from_dir, from, to_dir, to);
    case Replace::exchange: return ::renameat2(from_dir, from, to_dir, to, RENAME_EXCHANGE) == 0 ? 0 : errno;
    case Replace::allow: break;
  }
  return ::renameat(from_dir, from, to_dir, to) == 0 ? 0 : errno;
}

// Compares device and inode, since two different descriptors can be open on one folder. A failed
// fstat counts as different, which costs at most a second sync.
bool same_folder(int a, int b) {
  struct stat sa, sb;
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

int sync_folders_at(int a, int b) {
  if (const int err = sync_folder_at(a)) return err;
  return same_folder(a, b) ? 0 : sync_folder_at(b);
}

int rename_durable_at(int from_dir, const char* from, int to_dir, const char* to, Replace replace) {
  if (const int err = move(from_dir, from, to_dir, to, replace)) return err;
  const int err = sync_folders_at(to_dir, from_dir);
  if (err == 0) return 0;
  // The name `from` was freed by the move (or, for an exchange, holds the
  // other entry): the way back.
  if (move(to_dir, to, from_dir, from, replace == Replace::exchange ? replace : Replace::never) == 0) {
    (void)sync_folders_at(from_dir, to_dir);
  }
  // The sync's error is answered even when the way back worked; a failure of the way back is not
  // reported.
  return err;
}

}  // namespace tarvo::fs
