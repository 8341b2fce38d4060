// Acts on entries of a folder held open, for anything written inside a
// project: every name is one step below a descriptor that a walk without
// links opened (fs::open_folder_beneath), so a folder on the way swapped
// for a link at any moment cannot lead the act outside.
//
//   Fd folder = TRY_ERRNO(fs::make_folders_beneath(root_fd, ".tarvo"));
//   auto written = fs::write_atomic_at(folder.get(), "commands.json", text);
//
// write_atomic_at is write_atomic's counterpart there: the text goes to a
// new temporary entry beside the name (created exclusively, never through a
// link), is synced, renamed over the name in one step and the folder is
// synced, so a kill, a full disk or an I/O error at any point leaves the
// old file or the new one, whole.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/fd.h"
#include "support/fs.h"

namespace tarvo::fs {

struct AtomicAtOptions {
  std::optional<mode_t> mode{};  // exactly these permission bits (the umask does not apply)
  mode_t create_mode = 0644;     // without `mode`: these bits less the umask
  // Given to the new file when its own differ (a save that keeps a file's
  // group); a refusal fails the write at WriteStep::prepare with EPERM.
  std::optional<std::pair<uid_t, gid_t>> owner{};
  // The temporary entry's exact name, where a format fixes it; by default a
  // unique hidden sibling ".<name>.<suffix>.tmp".
  std::string temporary{};
  bool fsync = true;  // the file before the rename and the folder after it
  // Remove first the default temporaries of this name that earlier writes
  // left (remove_leftovers_at), where nothing else would: a save into a
  // user's project, whose leftovers the user would see.
  bool remove_leftovers = false;
  // Asked once the new text is written and synced, just before the rename:
  // a non-zero errno leaves the old entry as it is and fails the write
  // (WriteStep::replace), for a save that must not replace a file changed
  // since it was read.
  std::function<int()> before_replace{};
};

// Writes `bytes` as the entry `name` (one name, no '/') of the folder open
// as `dir_fd` (O_PATH will do), renamed and synced as rename_durable_at
// does. The temporary is removed on error; a new text that replaced the old
// one but whose folder sync failed stays in place (WriteError::in_place).
std::expected<void, WriteError> write_atomic_at(int dir_fd, const std::string& name, std::string_view bytes,
                                                const AtomicAtOptions& options = {});

// Opens (O_PATH) the folder `relative` names below the folder open as
// `dir_fd`, creating each missing folder on the way (mode 0777 less the
// umask; synced into its folder), one name at a time and following no
// link: a link anywhere on the way fails with ELOOP or ENOTDIR. A ".."
// fails with EXDEV. The errno on failure.
std::expected<Fd, int> make_folders_beneath(int dir_fd, const std::filesystem::path& relative);

// Opens (O_PATH; created when missing) the application's own folder `name`
// (`.vund`, `.tarvo`) of the project at the canonical `root`, beneath it.
// A link there that resolves to a folder strictly inside the project (a
// cloned repository may carry one) is walked to by that folder's own names;
// a link that leads out or dangles fails with EXDEV, and anything swapped
// in on the way with ELOOP or ENOTDIR. The errno on failure.
std::expected<Fd, int> make_own_folder_beneath(const std::filesystem::path& root, const std::string& name);

// Syncs the folder open as `dir_fd` (O_PATH will do). 0 or the errno.
int sync_folder_at(int dir_fd);

// Makes the folder `name` in the folder open as `dir_fd` and syncs it into
// that folder, so that what is later saved in it is not lost with it. 0, or
// the errno (EEXIST when something stands at the name). One whose sync
// failed is removed again: the disk reports a lost write-back once, and the
// next walk would take it for a folder on the disk.
int make_folder_at(int dir_fd, const char* name);

// Syncs the folders open as `a` and `b` (O_PATH will do), `b` only when it
// is another folder: what makes a step of several renames between them
// durable. 0 or the first errno.
int sync_folders_at(int a, int b);

}  // namespace tarvo::fs
