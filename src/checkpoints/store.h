// The checkpoint store of a project: a private git repository and the list
// of its checkpoints, kept in the application data directory, outside the
// project:
//
//   <data>/checkpoints/<store_key(project path as received)>/git/
//   <data>/checkpoints/<key>/checkpoints.json
//   refs/tarvo/checkpoints/<id> in the repository, one per listed checkpoint
//
// A Store lives for one operation; nothing is cached between operations.
// It holds an exclusive flock on <key>/store.lock while it lives, so that
// two processes (the window and tarvo-invoke) never work one store at once;
// holding it, an index.lock left by a git that was killed is taken away.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checkpoints/git_runner.h"
#include "checkpoints/messages.h"
#include "registry/record.h"
#include "support/fd.h"
#include "support/file_system_sync.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::checkpoints {

inline constexpr std::string_view kRefPrefix = "refs/tarvo/checkpoints/";
inline constexpr size_t kMaxListedCheckpoints = 200;
inline constexpr uint64_t kMaxSnapshotFileBytes = 5 * 1024 * 1024;

struct TurnCheckpoint {
  std::string id;
  std::optional<std::string> session_id;
  std::string label;
  int64_t created_at = 0;
  std::string commit;
  std::string tree;
  std::vector<std::string> skipped_large_files;
  // The project path the capture was given (display text, trailing "/"
  // cut). Look-alike paths share a store, since the key folds case, so only
  // this says whose checkpoint it is. Kept in the list file, not answered.
  std::string project_path;
  // The folder the project path led to at the capture (canonical; empty in
  // older lists). A restore acts on that folder only: one that took the
  // project's name since (a link to another folder) is not restored into.
  // Kept in the list file, not answered.
  std::string folder;
  // How many paths the capture recorded as left out (record_left_out), so
  // that a record gone or cut at a path's end is told from "none". Lists
  // written before it was kept have none, and their checkpoints' missing
  // records still read as nothing left out. Kept in the list file, not
  // answered.
  std::optional<uint64_t> left_out_count;
};
// What the commands answer of a checkpoint (the list file adds its
// "projectPath").
inline constexpr auto kTurnCheckpoint = record<TurnCheckpoint>(
    "TurnCheckpoint", field("id", &TurnCheckpoint::id), field("sessionId", &TurnCheckpoint::session_id),
    field("label", &TurnCheckpoint::label), field("createdAt", &TurnCheckpoint::created_at),
    field("commit", &TurnCheckpoint::commit), field("tree", &TurnCheckpoint::tree),
    field("skippedLargeFiles", &TurnCheckpoint::skipped_large_files));

// The content of checkpoints.json; checkpoints oldest first.
struct CheckpointMeta {
  std::string project_path;
  std::vector<TurnCheckpoint> checkpoints;
};

struct Store {
  Fd lock;     // the flock on store.lock, released with the Store
  std::string project;  // the project path as project_identity gives it
  GitRepo repo;  // git folder, the project path as work tree, the deadline
  std::filesystem::path meta_file;
  CheckpointMeta meta;
  // Where the application data folder lies inside the project, relative to
  // it, when the project holds it (a project opened at the home folder): that
  // folder is never staged, listed or restored.
  std::optional<std::string> data_folder;
  // A capture's barriers, taken up before its first write so that they also
  // answer a write-back that failed before they ran; set with
  // GitSync::by_caller (use_barriers).
  std::optional<fs::FileSystemBarrier> barrier;
};

// True when the work-tree-relative `path` is `folder` or lies below it.
bool is_within(std::string_view path, std::string_view folder);

// How a checkpoint names its project: the path's display text without
// trailing separators ("/" alone stays).
std::string project_identity(std::string_view project_path);
// Whether `checkpoint` was captured from the store's own project path.
bool belongs_to(const TurnCheckpoint& checkpoint, const Store& store);

Json meta_json(const CheckpointMeta& meta);
// Reads a list file's text; nullopt for anything that is not a valid list
// (bad UTF-8, bad JSON, trailing text, duplicate keys, wrong types, a commit
// that is not a full hexadecimal object id). An entry written before entries
// named their project belongs to the file's own projectPath.
std::optional<CheckpointMeta> parse_meta(std::string_view text);

// The largest list file read: 200 entries stay far below it.
inline constexpr uint64_t kMaxListBytes = 8u << 20;

// What opening a store does with a list file that cannot be read (cut,
// not a regular file, a link, larger than kMaxListBytes, not a valid list).
enum class DamagedList {
  refuse,     // fail with the unreadable-list text, changing nothing
  set_aside,  // rename it to "checkpoints.json.damaged-<ms>" (bytes kept), then
              // fail saying so: the next opening finds no list and starts one
};

// How long an operation other than a capture waits for a store another
// process holds. The longest holders, a restore or an inspection of a big
// tree, stage the whole work tree and check out hundreds of paths per git
// run: tens of seconds. A capture holds it at most its 15 seconds (and a git
// it started, when the application was killed, until that git ends). A
// holder still there after two minutes is taken for stuck.
inline constexpr std::chrono::seconds kStoreLockWait{120};

// How long an operation other than a capture may take once it holds the
// store, and what it answers past that. Its git run then is killed with its
// whole group, and every later run fails at once, so a git that never ends
// (a hung file system under the project) no longer holds the store, and
// the operation answers. Far above what a legitimate run takes: a stuck
// operation is the only one that reaches it.
struct OperationLimit {
  std::chrono::milliseconds limit;
  std::string_view exceeded;
};
// A listing runs git only to make or mend the repository, a file read reads
// two objects, a diff stages the work tree (one walk of it, then at most 200
// paths a run): for a tree of 100,000 files on a slow disk, tens of seconds.
inline constexpr OperationLimit kInspectionLimit{std::chrono::minutes(2), kInspectionDeadlineExceeded};
// A restore stages as a diff does, then checks out at most 200 paths a run
// and writes each file durably into the project (two syncs a file, about a
// millisecond on an SSD): a few minutes for 100,000 files on a slow disk.
// One cut there keeps what it restored, and run again restores the rest.
inline constexpr OperationLimit kRestoreLimit{std::chrono::minutes(10), kRestoreDeadlineExceeded};

// Opens (creating when missing) the store of `project_path`. Every git run
// of the creation uses `deadline`; a usable repository is left as it is.
// One that git could not open (a HEAD a power cut emptied) is set aside as
// "git.damaged-<ms>" and a new one made that borrows its objects, so the
// listed checkpoints stay readable and restorable; a link in its place is
// set aside the same way, and lends nothing. With a deadline, a store
// another process holds until then answers the busy text; without one (its
// git runs have none), a store held past kStoreLockWait answers kStoreBusy.
Result<Store> open_store_with_deadline(const std::filesystem::path& data_dir, const std::string& project_path,
                                       std::optional<Deadline> deadline, DamagedList damaged = DamagedList::refuse);
// The same for an operation other than a capture: a store another process
// holds past kStoreLockWait answers kStoreBusy; once it is held, every git
// run (the creation's too) has `limit` (a build with test hooks lets a test
// shorten it: checkpoint_limit_ms).
Result<Store> open_store_within(const std::filesystem::path& data_dir, const std::string& project_path,
                                const OperationLimit& limit);

// What one look at the work tree finds (raw bytes, in git's order).
struct WorkTreeListing {
  // Untracked paths the excludes keep, then tracked paths that differ from
  // the private index, each part in path order.
  std::vector<std::string> changed;
  std::vector<std::string> ignored;  // an ignored folder once, with a final "/"
};
// Reads the output of "git status --porcelain=v2 -z" as the store asks for
// it. A rename or copy record is followed by its source's record whatever
// its two status letters say (git writes ".R" for a rename in the work
// tree); both paths count as changed when the work tree differs.
Result<WorkTreeListing> parse_work_tree_status(std::string_view listing);

struct Staged {
  std::vector<std::string> skipped_large;  // display text
  std::vector<std::string> special;        // raw names of FIFOs, sockets and devices
  // The untracked paths the standard excludes ignore (raw bytes, an ignored
  // folder once, with a final "/"), when asked for.
  std::vector<std::string> ignored;
};

enum class ListIgnored { no, yes };

// Brings the private index to the work tree's current state, leaving out
// ignored paths, regular files over 5 MiB, nested repositories and the data
// folder; a special file (FIFO, socket, device) is staged as missing. The
// same walk of the work tree lists the ignored paths when asked.
Result<Staged> stage_work_tree(const Store& store, ListIgnored list_ignored = ListIgnored::no);

// What existed in the work tree when a checkpoint was captured but stayed
// out of it (ignored paths, special files), kept beside the list as
// left-out/<id>: a restore never takes such a path for one added since,
// whatever the ignore rules say by then. An older checkpoint has none.
Status record_left_out(const Store& store, const std::string& id, const std::vector<std::string>& paths);
// None recorded reads as empty where the checkpoint counted none or predates
// the count; a record that cannot be read (not a regular file, a link) fails
// with the OS text, one missing that the count says was written fails, and
// one cut short (empty, without the NUL after its last path, or holding
// another number of paths than counted) fails as invalid.
Result<std::vector<std::string>> read_left_out(const Store& store, const TurnCheckpoint& checkpoint);
void forget_left_out(const Store& store, const std::string& id);

// Points refs/tarvo/checkpoints/<id> at `commit` as "git update-ref" would
// a new ref: "<commit>\n" written to "<ref>.lock", then renamed into place.
// Synced like the runs' writes: by the barrier that comes before the list
// names it, or here, file and folder, without one.
Status write_checkpoint_ref(const Store& store, const std::string& id, const std::string& commit);

// Makes what the git runs wrote durable, so that a checkpoint written to
// the list survives a power cut: with GitSync::by_caller everything they
// wrote, in one sync of the store's file system; otherwise the names git
// made (git synced the files it wrote, not the folders that hold them).
Status sync_repository(const Store& store);

// With GitSync::by_caller a git run's index is on the disk only after the
// next barrier, and so are the objects it names; but the rename that puts a
// new index in place may reach the disk first. So the runs work on an index
// of their own ("index.next", linked from the store's: git never writes an
// index in place), which replaces the store's only once the barrier has
// made the objects it names durable. The first makes it and points the runs
// at it; the second, after the barrier, puts it in place.
Status use_capture_index(Store& store);
Status adopt_capture_index(Store& store);

// Puts the store's git runs in GitSync::by_caller, takes up the barrier
// that syncs what they write, and points them at an index of their own.
Status use_barriers(Store& store);

// Starts the write-back of what the store's file system already holds
// unwritten (the project's edits, other programs' files) on a thread of its
// own and answers at once, so that the capture's first barrier, which
// flushes the whole file system, waits mostly for what the capture itself
// wrote meanwhile. It answers nothing: the barrier, taken up before, still
// answers every failed write-back. Does nothing without barriers.
void write_back_ahead(const Store& store);

// Rewrites checkpoints.json whole through a temporary sibling. With
// GitSync::by_caller the temporary's bytes are flushed by one sync of the
// file system, which also makes durable what git wrote since the last one
// (the ref just moved), before the rename names them.
//
// With `head`, a commit already durable, HEAD is then detached at it. Only
// the work tree's listing reads HEAD: it compares the index with it, and
// with no HEAD every entry is listed as added, each time, however little
// changed.
Status write_meta(const Store& store, const std::optional<std::string>& head = std::nullopt);

}  // namespace tarvo::checkpoints
