#include "checkpoints/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <unordered_map>

#include "background/detached.h"
#include "checkpoints/messages.h"
#include "support/store_key.h"
#include "support/beneath.h"
#include "support/file_system_sync.h"
#include "support/fs.h"
#include "support/kernel_lock.h"
#include "support/private_folder.h"
#include "support/process.h"
#include "support/test_hooks.h"
#include "support/text.h"

namespace tarvo::checkpoints {

namespace stdfs = std::filesystem;

namespace {

// Settings added once to the configuration "init" writes, before the
// repository is put in place; a later value of a key is the one git reads.
constexpr std::string_view kRepositorySettings =
    "[core]\n\tautocrlf = false\n\tquotepath = false\n\tlongpaths = true\n\tbare = false\n[gc]\n\tauto = 0\n";

// Above this many bytes of exclusions a first capture stages in batches, so
// that its one git run stays far below the system's argument limit.
constexpr size_t kMaxExclusionBytes = 64 * 1024;

// The store's left-out records never grow near this; the bound only keeps
// something else put at their names from being read whole.
constexpr uint64_t kLargestRecord = 256u << 20;

constexpr std::string_view kExcludePatterns =
    ".git/\nnode_modules/\ntarget/\ndist/\nbuild/\n.next/\n.turbo/\n.venv/\nvenv/\n__pycache__/\n"
    ".tmp-*/\ncoverage/\n*.log\n";

bool is_existing_directory(const std::string& path) {
  // A NUL text names no folder (is_dir): it would name another one than the one keyed.
  return stdfs::path(path).is_absolute() && fs::is_dir(path, fs::Links::follow);
}


// Takes the store's lock, waiting for another process's operation to end:
// a capture until its own deadline, any other operation kStoreLockWait.
Result<Fd> lock_store(const stdfs::path& folder, std::optional<Deadline> deadline) {
  // The stores hold a copy of every project file, private ones (an .env
  // and its keys) included.
  TRYV(fs::make_dirs(folder.parent_path().parent_path()));
  TRYV(fs::make_private_folder(folder.parent_path(), kStoresNotPrivate));
  TRYV(fs::make_dirs(folder));
  // A link at the name is refused: opening through it would make or open
  // a file wherever it points.
  const stdfs::path lock = folder / "store.lock";
  Fd fd(::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  if (!fd && errno == ELOOP) return fail(std::string(kLockNotAFile) + lock.string() + std::string(kLockNotAFileEnd));
  if (!fd) return fail(os_error(errno));
  const int err =
      fs::lock_exclusive_until(fd.get(), deadline.value_or(fs::lock_deadline(kStoreLockWait)), kGitPollInterval);
  if (err == EWOULDBLOCK) return fail(deadline ? kBusy : kStoreBusy);
  if (err != 0) return fail(os_error(err));
  return fd;
}

// Every operation on the store holds its lock, and so does every git it
// starts (even one that outlives the application), so an index.lock found
// while holding it belongs to none: a git killed part way left it, and it
// would refuse every later capture and restore.
Status remove_orphaned_index_lock(const stdfs::path& git_dir) {
  const stdfs::path lock = git_dir / "index.lock";
  if (::unlink(lock.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) return fail(os_error(errno));
  return {};
}

// A commit read from the list file reaches git as an argument: only a full
// object id (SHA-1 or SHA-256, in hexadecimal) can never be taken for an
// option or a revision expression.
bool is_object_id(std::string_view text) {
  if (text.size() != 40 && text.size() != 64) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// The repository is made beside its place and renamed into it once whole:
// a git killed part way (at a capture's deadline) leaves a folder that is
// removed by the next creation, never a half-made repository at `git_dir`
// that would pass for one. The store's lock is held, so nobody else is
// making it.
//
// `borrowed`, when given, is the objects folder of a repository set aside,
// relative to the new one's objects folder: its objects stay readable.
// git syncs none of what "init" writes, so the whole tree is synced before
// the rename puts it in place: a power cut must not leave an empty HEAD.
// Nothing in it is synced on its own: one barrier covers it all. No
// template is copied (sample hooks, a description): nothing reads them.
Status create_repository(const GitRepo& repo, const std::optional<std::string>& borrowed) {
  const stdfs::path& git_dir = repo.git_dir;
  const stdfs::path staging = git_dir.parent_path() / "git.new";
  const Fd folder(::open(git_dir.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return fail(os_error(errno));
  // Taken up before the first write, so that it also answers a write-back
  // that failed before it runs.
  std::optional<fs::FileSystemBarrier> barrier;
  if (fs::file_system_sync_reports_errors()) barrier = TRY(fs::FileSystemBarrier::open_at(folder.get()));
  std::error_code ec;
  stdfs::remove_all(staging, ec);
  if (ec) return fail(os_error(ec.value()));
  TRYV(plain_git({"init", "--bare", "--quiet", "--template=", staging.string()}, repo.deadline, repo.lock_fd,
                 repo.deadline_text));
  const fs::WriteOptions unsynced{.fsync = false};
  auto config = fs::read_capped(staging / "config", kLargestRecord, fs::Links::refuse);
  if (!config) return fail(config.error().text());
  TRYV(fs::as_status(fs::write_atomic(staging / "config", *config + std::string(kRepositorySettings), unsynced)));
  TRYV(fs::make_dirs(staging / "info", fs::Durability::scratch));
  TRYV(fs::as_status(fs::write_atomic(staging / "info" / "exclude", kExcludePatterns, unsynced)));
  if (borrowed) {
    TRYV(fs::as_status(fs::write_atomic(staging / "objects" / "info" / "alternates", *borrowed + "\n", unsynced)));
  }
  if (barrier) {
    TRYV(barrier->sync());
  } else if (const int err = fs::sync_tree_at(folder.get(), "git.new")) {
    return fail(os_error(err));
  }
  return fs::as_status(fs::rename_durable_at(folder.get(), "git.new", folder.get(), "git"));
}

// Whether git would take `git_dir` for a repository: what it checks before
// every command (a HEAD naming a ref or an object, an objects and a refs
// folder). Nothing there at all is a store not made yet.
enum class RepositoryState { missing, usable, damaged };
RepositoryState repository_state(const stdfs::path& git_dir) {
  struct stat st;
  const bool found = ::lstat(git_dir.c_str(), &st) == 0;
  if (!found && errno == ENOENT) return RepositoryState::missing;
  // A link (or anything but a folder) is no repository the store made: git
  // would write wherever it leads.
  if (found && !S_ISDIR(st.st_mode)) return RepositoryState::damaged;
  auto head = fs::read_capped(git_dir / "HEAD", 4096, fs::Links::refuse);
  if (!head || !fs::is_dir(git_dir / "objects") || !fs::is_dir(git_dir / "refs")) return RepositoryState::damaged;
  const std::string named = text::trim(*head);
  if (named.starts_with("ref: refs/") || is_object_id(named)) return RepositoryState::usable;
  return RepositoryState::damaged;
}

int64_t unix_now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Renames `name` in `folder` to "<name>.damaged-<ms>", never over another
// entry; answers the new name.
Result<std::string> set_aside(const stdfs::path& folder, const std::string& name) {
  int64_t stamp = unix_now_ms();
  for (int attempt = 0;; ++attempt, ++stamp) {
    const std::string aside = name + ".damaged-" + std::to_string(stamp);
    auto moved = fs::rename_durable(folder / name, folder / aside, fs::RenameOptions{.replace = false});
    if (moved) return aside;
    if (moved.error().err != EEXIST || attempt == 100) return fail(moved.error().text());
  }
}

// A repository git cannot open is set aside, never removed (its objects are
// the checkpoints), and a new one made that borrows them; the listed
// checkpoints get their refs again where their commits are there.
Status recover_repository(const Store& store) {
  const stdfs::path folder = store.repo.git_dir.parent_path();
  const std::string aside = TRY(set_aside(folder, "git"));
  // Only a folder of the store's own lends its objects, never one a link
  // set aside leads to.
  std::optional<std::string> borrowed;
  if (fs::is_dir(folder / aside) && fs::is_dir(folder / aside / "objects")) borrowed = "../../" + aside + "/objects";
  TRYV(create_repository(store.repo, borrowed));
  for (const auto& checkpoint : store.meta.checkpoints) {
    // A commit the old repository lost stays listed: reading it fails as
    // it would have there.
    (void)run_git_bytes(store.repo, {"update-ref", std::string(kRefPrefix) + checkpoint.id, checkpoint.commit});
  }
  return {};
}

// Why a list file could not be read, in words for the user.
std::string unreadable_because(const fs::ReadError& error) {
  if (error.step == fs::ReadStep::not_regular || (error.step == fs::ReadStep::open && error.err == ELOOP)) {
    return "não é um arquivo comum";
  }
  if (error.step == fs::ReadStep::read && error.err == EFBIG) return "passa de 8 MiB";
  return error.text();
}

// The list, an empty one when the file is missing, or why it cannot be
// read. A link is not followed: the store writes a regular file there.
std::expected<CheckpointMeta, std::string> read_meta_file(const stdfs::path& file) {
  auto text = fs::read_capped(file, kMaxListBytes, fs::Links::refuse);
  if (!text && text.error().absent()) return CheckpointMeta{};
  if (!text) return std::unexpected(unreadable_because(text.error()));
  auto meta = parse_meta(*text);
  if (!meta) return std::unexpected(std::string("conteúdo inválido"));
  return std::move(*meta);
}

std::optional<TurnCheckpoint> parse_checkpoint(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto text_field = [&](const char* key) -> std::optional<std::string> {
    auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  TurnCheckpoint c;
  auto id = text_field("id");
  auto label = text_field("label");
  auto commit = text_field("commit");
  auto tree = text_field("tree");
  if (!id || !label || !commit || !tree || !is_object_id(*commit)) return std::nullopt;
  c.id = std::move(*id);
  c.label = std::move(*label);
  c.commit = std::move(*commit);
  c.tree = std::move(*tree);

  auto created = value.find("createdAt");
  if (created == value.end() || !created->is_number_integer()) return std::nullopt;
  if (created->is_number_unsigned() && created->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  c.created_at = created->get<int64_t>();

  if (auto session = value.find("sessionId"); session != value.end() && !session->is_null()) {
    if (!session->is_string()) return std::nullopt;
    c.session_id = session->get<std::string>();
  }
  if (auto project = value.find("projectPath"); project != value.end()) {
    if (!project->is_string()) return std::nullopt;
    c.project_path = project_identity(project->get<std::string>());
  }
  if (auto folder = value.find("folder"); folder != value.end()) {
    if (!folder->is_string()) return std::nullopt;
    c.folder = folder->get<std::string>();
  }
  if (auto count = value.find("leftOutCount"); count != value.end()) {
    if (!count->is_number_unsigned()) return std::nullopt;
    c.left_out_count = count->get<uint64_t>();
  }
  if (auto skipped = value.find("skippedLargeFiles"); skipped != value.end()) {
    if (!skipped->is_array()) return std::nullopt;
    for (const auto& item : *skipped) {
      if (!item.is_string()) return std::nullopt;
      c.skipped_large_files.push_back(item.get<std::string>());
    }
  }
  return c;
}

// The path of a "1", "2" or "u" record of git status: after its fixed
// fields, which hold no space.
std::optional<std::string_view> record_path(std::string_view record, size_t fields) {
  size_t at = 0;
  for (size_t i = 0; i < fields; ++i) {
    at = record.find(' ', at);
    if (at == std::string_view::npos) return std::nullopt;
    ++at;
  }
  return record.substr(at);
}

// One git run reads the index once and walks the work tree once for both
// lists. Renames are not asked for, but a user's configuration can still
// bring some (see parse_work_tree_status).
Result<WorkTreeListing> list_work_tree(const GitRepo& repo, ListIgnored list_ignored) {
  const std::string listing = TRY(run_git_bytes(
      repo, {"status", "--porcelain=v2", "-z", "--untracked-files=all", "--no-renames", "--ignore-submodules=dirty",
             list_ignored == ListIgnored::yes ? "--ignored=matching" : "--ignored=no"}));
  return parse_work_tree_status(listing);
}

// What one staging does with the listed paths (raw bytes).
struct StagingPlan {
  std::vector<std::string> to_add;
  std::vector<std::string> skipped;   // regular files over the size limit
  std::vector<std::string> to_drop;   // index entries to remove outright
  std::vector<std::string> left_out;  // nested repositories, never staged
  std::vector<std::string> special;   // FIFOs, sockets, devices: staged as missing
};

// Answers, with one lstat per folder, whether a path lies below a symbolic
// link of the work tree. git refuses to stage such a path ("beyond a
// symbolic link"), and none can be listed but an entry of a folder that a
// link has since replaced.
class LinkedFolders {
 public:
  explicit LinkedFolders(const stdfs::path& root) : root_(root) {}
  bool beyond_link(const std::string& path) {
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      auto [it, fresh] = linked_.try_emplace(path.substr(0, slash), false);
      if (fresh) {
        struct stat st;
        it->second = ::lstat((root_ / it->first).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
      }
      if (it->second) return true;
    }
    return false;
  }

 private:
  const stdfs::path& root_;
  std::unordered_map<std::string, bool> linked_;
};

Result<StagingPlan> plan_staging(const Store& store, std::vector<std::string> listed) {
  const GitRepo& repo = store.repo;
  StagingPlan plan;
  LinkedFolders links(repo.work_tree);
  for (auto& path : listed) {
    if (repo.deadline && std::chrono::steady_clock::now() >= *repo.deadline) {
      return fail(repo.deadline_text);
    }
    if (store.data_folder && is_within(path, *store.data_folder)) continue;
    // git lists a nested repository (one with its own .git) as its folder
    // with a final "/"; staging it would need a commit in it and record a
    // submodule, so it is left out of every checkpoint.
    if (path.ends_with('/')) {
      path.pop_back();
      plan.left_out.push_back(std::move(path));
      continue;
    }
    if (links.beyond_link(path)) {
      plan.to_drop.push_back(std::move(path));
      continue;
    }
    struct stat st;
    const stdfs::path full = repo.work_tree / path;
    const bool found = ::lstat(full.c_str(), &st) == 0;
    if (found && S_ISDIR(st.st_mode)) {
      // A listed entry that is now a folder: a file that became one (its
      // files are listed on their own) or a nested repository an older
      // capture took in. Adding it by name would take in the whole folder,
      // large files included.
      plan.to_drop.push_back(std::move(path));
    } else if (found && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      // git cannot add a FIFO or a socket ("can only add regular files"),
      // and one such name would fail the whole batch: it counts as gone.
      plan.special.push_back(path);
      plan.to_drop.push_back(std::move(path));
    } else if (found && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kMaxSnapshotFileBytes) {
      plan.skipped.push_back(std::move(path));
    } else {
      plan.to_add.push_back(std::move(path));
    }
  }
  return plan;
}

bool is_gone(const stdfs::path& work_tree, const std::string& path) {
  struct stat st;
  return ::lstat((work_tree / path).c_str(), &st) != 0 && errno == ENOENT;
}

// Stages the paths, at most 200 per git run. update-index takes each path
// as the file it names: it reads no pathspec against the whole index and
// walks no folder for untracked files, which "add -A" does for each path
// it is given. A path gone when git looks at it leaves the index (--remove),
// and one that replaces entries of another kind (a file where a folder was)
// replaces them (--replace), as "add -A" does. A path gone while git reads
// it fails its whole run: the run is tried again without the paths gone,
// which leave the index instead, as a deletion is staged.
Status add_in_batches(const GitRepo& repo, const std::vector<std::string>& paths) {
  const std::vector<std::string> head = {"update-index", "--add", "--remove", "--replace", "--"};
  for (size_t i = 0; i < paths.size(); i += kPathsPerGitRun) {
    const auto first = paths.begin() + static_cast<ptrdiff_t>(i);
    std::vector<std::string> batch(first, first + static_cast<ptrdiff_t>(std::min(kPathsPerGitRun, paths.size() - i)));
    while (!batch.empty()) {
      std::vector<std::string> args = head;
      args.insert(args.end(), batch.begin(), batch.end());
      auto added = run_git_bytes(repo, args);
      if (added) break;
      const auto gone = std::stable_partition(batch.begin(), batch.end(),
                                              [&](const std::string& path) { return !is_gone(repo.work_tree, path); });
      if (gone == batch.end()) return fail(std::move(added).error());
      TRYV(run_in_batches(repo, {"update-index", "--force-remove", "--"}, std::vector<std::string>(gone, batch.end())));
      batch.erase(gone, batch.end());
    }
  }
  return {};
}

// One "git add -A" over the whole work tree, with what the plan leaves out
// as literal exclusions; none when those would make too long a command.
std::optional<std::vector<std::string>> whole_tree_add(const Store& store, const StagingPlan& plan) {
  std::vector<std::string> args = {"add", "-A", "--ignore-errors", "--", "."};
  size_t bytes = 0;
  auto exclude = [&](const std::string& path) {
    args.push_back(":(exclude,literal)" + path);
    bytes += args.back().size();
  };
  for (const auto& path : plan.skipped) exclude(path);
  for (const auto& path : plan.left_out) exclude(path);
  if (store.data_folder) exclude(*store.data_folder);
  if (bytes > kMaxExclusionBytes) return std::nullopt;
  return args;
}

// The data folder's path relative to the project when it lies inside it.
// When it is the project folder itself, only the store is left out.
std::optional<std::string> folder_inside(const stdfs::path& data, const std::string& project) {
  auto data_real = fs::canonicalize(data);
  auto project_real = fs::canonicalize(project);
  if (!data_real || !project_real) return std::nullopt;
  if (*data_real == *project_real) return std::string("checkpoints");
  std::string root = project_real->string();
  if (!root.ends_with('/')) root += '/';
  const std::string inner = data_real->string();
  if (!inner.starts_with(root)) return std::nullopt;
  return inner.substr(root.size());
}

}  // namespace

// Only the work-tree column of a tracked record counts; the other compares
// with HEAD, the newest checkpoint or none. A rename or copy counts whole, both its
// paths: staging one that did not change costs nothing. A nested repository
// an older capture took in counts as changed when its commit moved, without
// a look inside it for changes of its own.
Result<WorkTreeListing> parse_work_tree_status(std::string_view listing) {
  WorkTreeListing out;
  std::vector<std::string> tracked;
  const std::vector<std::string> records = text::split_nul(listing);
  for (size_t i = 0; i < records.size(); ++i) {
    const std::string_view record = records[i];
    std::optional<std::string_view> path;
    std::optional<std::string_view> source;
    bool changed = true;
    switch (record.empty() ? '\0' : record[0]) {
      case '#':  // a header asked for by the user's configuration
        continue;
      case '?':
      case '!':
        if (record.size() < 3) break;
        (record[0] == '?' ? out.changed : out.ignored).emplace_back(record.substr(2));
        continue;
      case '1':
        path = record_path(record, 8);
        changed = record.size() > 3 && record[3] != '.';
        break;
      case '2':
        // The source's record follows whatever the two letters are: read as
        // a record of its own it would swallow the next one.
        path = record_path(record, 9);
        if (path && ++i < records.size()) {
          source = records[i];
        } else {
          path.reset();
        }
        break;
      case 'u':
        path = record_path(record, 10);
        break;
      default:
        break;
    }
    if (!path) return fail("git status falhou: " + text::lossy_utf8(record));
    if (!changed) continue;
    tracked.emplace_back(*path);
    if (source) tracked.emplace_back(*source);
  }
  out.changed.insert(out.changed.end(), std::make_move_iterator(tracked.begin()),
                     std::make_move_iterator(tracked.end()));
  return out;
}

std::string project_identity(std::string_view project_path) {
  std::string text = text::lossy_utf8(project_path);
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text;
}

bool belongs_to(const TurnCheckpoint& checkpoint, const Store& store) { return checkpoint.project_path == store.project; }

Json meta_json(const CheckpointMeta& meta) {
  Json list = Json::array();
  for (const auto& c : meta.checkpoints) {
    Json entry = kTurnCheckpoint.encode(c);
    entry["projectPath"] = c.project_path;
    if (!c.folder.empty()) entry["folder"] = c.folder;
    if (c.left_out_count) entry["leftOutCount"] = *c.left_out_count;
    list.push_back(std::move(entry));
  }
  Json out = Json::object();
  out["projectPath"] = meta.project_path;
  out["checkpoints"] = std::move(list);
  return out;
}

std::optional<CheckpointMeta> parse_meta(std::string_view text) {
  if (!text::is_valid_utf8(text)) return std::nullopt;
  auto value = json::parse_json_strict(text);
  if (!value || !value->is_object()) return std::nullopt;
  CheckpointMeta meta;
  if (auto path = value->find("projectPath"); path != value->end()) {
    if (!path->is_string()) return std::nullopt;
    meta.project_path = path->get<std::string>();
  }
  if (auto list = value->find("checkpoints"); list != value->end()) {
    if (!list->is_array()) return std::nullopt;
    for (const auto& item : *list) {
      auto checkpoint = parse_checkpoint(item);
      if (!checkpoint) return std::nullopt;
      if (checkpoint->project_path.empty()) checkpoint->project_path = project_identity(meta.project_path);
      meta.checkpoints.push_back(std::move(*checkpoint));
    }
  }
  return meta;
}

namespace {

// How an operation opens its store: a capture waits for the lock until its
// own deadline, which its git runs have too; any other operation waits
// kStoreLockWait, and its limit starts once it holds the lock.
struct Opening {
  std::optional<Deadline> deadline;
  std::optional<OperationLimit> limit;
  DamagedList damaged = DamagedList::refuse;
};

void start_limit(GitRepo& repo, const OperationLimit& limit) {
  const auto shortened = test_hooks::positive(test_hooks::Hook::checkpoint_limit_ms);
  repo.deadline = std::chrono::steady_clock::now() + (shortened ? std::chrono::milliseconds(*shortened) : limit.limit);
  repo.deadline_text = limit.exceeded;
}

Result<Store> open_store(const stdfs::path& data_dir, const std::string& project_path, const Opening& opening) {
  if (!is_existing_directory(project_path)) return fail(kProjectFolderMissing);
  // git runs inside the project folder, so a relative data folder must be
  // made absolute here or --git-dir would point into the project.
  std::error_code ec;
  const stdfs::path data = stdfs::absolute(data_dir, ec);
  const stdfs::path folder = (ec ? data_dir : data) / "checkpoints" / store_key(project_path);
  const stdfs::path git_dir = folder / "git";
  Fd lock = TRY(lock_store(folder, opening.deadline));

  Store store;
  store.meta_file = folder / "checkpoints.json";
  auto meta = read_meta_file(store.meta_file);
  if (!meta && opening.damaged == DamagedList::refuse) {
    return fail(std::string(kListUnreadable) + meta.error() + std::string(kListUnreadableEnd));
  }
  if (!meta) {
    auto aside = set_aside(folder, "checkpoints.json");
    if (!aside) {
      return fail(std::string(kListUnreadable) + meta.error() + "; não foi possível guardá-la à parte: " +
                  aside.error() + std::string(kListUnreadableEnd));
    }
    return fail(std::string(kListSetAside) + meta.error() + std::string(kListSetAsideMiddle) + *aside +
                std::string(kListSetAsideEnd));
  }
  store.meta = std::move(*meta);
  store.meta.project_path = project_path;
  store.project = project_identity(project_path);
  store.repo = GitRepo{git_dir, stdfs::path(project_path), opening.deadline, lock.get()};
  if (opening.limit) start_limit(store.repo, *opening.limit);
  store.lock = std::move(lock);
  TRYV(remove_orphaned_index_lock(git_dir));
  switch (repository_state(git_dir)) {
    case RepositoryState::missing:
      TRYV(create_repository(store.repo, std::nullopt));
      break;
    case RepositoryState::damaged:
      TRYV(recover_repository(store));
      break;
    case RepositoryState::usable:
      break;
  }
  store.data_folder = folder_inside(ec ? data_dir : data, project_path);
  return store;
}

}  // namespace

Result<Store> open_store_with_deadline(const stdfs::path& data_dir, const std::string& project_path,
                                       std::optional<Deadline> deadline, DamagedList damaged) {
  return open_store(data_dir, project_path, Opening{deadline, std::nullopt, damaged});
}

Result<Store> open_store_within(const stdfs::path& data_dir, const std::string& project_path,
                                const OperationLimit& limit) {
  return open_store(data_dir, project_path, Opening{std::nullopt, limit, DamagedList::refuse});
}

bool is_within(std::string_view path, std::string_view folder) {
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

Result<Staged> stage_work_tree(const Store& store, ListIgnored list_ignored) {
  const GitRepo& repo = store.repo;
  // An empty private index (a first capture) is staged by one git run over
  // the whole tree; the batched form would walk the tree once per batch.
  const bool first = !fs::exists(repo.index(), fs::Links::follow);
  if (!first && store.data_folder) {
    // Entries an older capture took from the data folder leave the index.
    TRYV(run_git_bytes(repo, {"--literal-pathspecs", "rm", "--cached", "-r", "--force", "--ignore-unmatch", "--quiet",
                              "--", *store.data_folder}));
  }
  // Only paths that can differ from the private index are listed: tracked
  // paths that changed or went away, and untracked paths the excludes keep.
  // Unchanged tracked paths would be staged to the same entries anyway, so
  // the capture costs what changed instead of the whole tree. Paths stay raw
  // bytes until recorded: a name that is not valid UTF-8 must still reach
  // lstat and git exactly as it is on disk.
  WorkTreeListing listing = TRY(list_work_tree(repo, list_ignored));
  const StagingPlan plan = TRY(plan_staging(store, std::move(listing.changed)));

  if (!plan.to_drop.empty()) TRYV(run_in_batches(repo, {"update-index", "--force-remove", "--"}, plan.to_drop));
  if (!plan.skipped.empty() && !first) {
    // Each name drops only its own entry: "rm --cached" refuses a large file
    // that stands where a captured folder was ("not removing recursively").
    TRYV(run_in_batches(repo, {"update-index", "--force-remove", "--"}, plan.skipped));
  }
  if (!plan.to_add.empty()) {
    auto whole = first ? whole_tree_add(store, plan) : std::nullopt;
    if (whole) {
      TRYV(run_git_bytes(repo, *whole));
    } else {
      TRYV(add_in_batches(repo, plan.to_add));
    }
  }
  Staged staged{plan.skipped, plan.special, std::move(listing.ignored)};
  for (auto& path : staged.skipped_large) path = text::lossy_utf8(path);
  return staged;
}

namespace {

stdfs::path left_out_file(const Store& store, const std::string& id) {
  return store.meta_file.parent_path() / "left-out" / id;
}

}  // namespace

Status record_left_out(const Store& store, const std::string& id, const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  std::string bytes;
  for (const auto& path : paths) {
    bytes += path;
    bytes += '\0';
  }
  const stdfs::path file = left_out_file(store, id);
  // Under a barrier to come, nothing is synced here: until the list names
  // the checkpoint, its record is never read.
  const bool synced = !store.barrier;
  TRYV(fs::make_dirs(file.parent_path(), synced ? fs::Durability::durable : fs::Durability::scratch));
  return fs::as_status(fs::write_atomic(file, bytes, fs::WriteOptions{.fsync = synced}));
}

Result<std::vector<std::string>> read_left_out(const Store& store, const TurnCheckpoint& checkpoint) {
  const std::optional<uint64_t> counted = checkpoint.left_out_count;
  auto bytes = fs::read_capped(left_out_file(store, checkpoint.id), kLargestRecord, fs::Links::refuse);
  if (!bytes && bytes.error().absent() && counted.value_or(0) == 0) return std::vector<std::string>{};
  if (!bytes) return fail(bytes.error().text());
  // Every path is written with its NUL and an empty list is never written:
  // a record without one at its end, or with fewer paths than counted, was
  // cut, and read as it stands it would let the restore delete the paths it
  // lost.
  if (bytes->empty() || bytes->back() != '\0') return fail("conteúdo inválido");
  std::vector<std::string> paths = text::split_nul(*bytes);
  if (counted && paths.size() != *counted) return fail("conteúdo inválido");
  return paths;
}

void forget_left_out(const Store& store, const std::string& id) {
  std::error_code ignored;
  stdfs::remove(left_out_file(store, id), ignored);
}

// Without a git run of its own: the store's lock keeps every other git off
// the repository, and a new checkpoint's name is new, so there is no packed
// or loose ref to check or replace, and no reflog (git keeps none for refs
// outside heads, remotes and notes).
Status write_checkpoint_ref(const Store& store, const std::string& id, const std::string& commit) {
  const stdfs::path ref = store.repo.git_dir / kRefPrefix / id;
  const bool synced = !store.barrier;
  return fs::as_status(fs::write_atomic(
      ref, commit + "\n",
      fs::WriteOptions{.fsync = synced, .create_parents = true, .temporary = stdfs::path(ref.string() + ".lock")}));
}

Status sync_repository(const Store& store) {
  const stdfs::path& git_dir = store.repo.git_dir;
  if (store.barrier) return store.barrier->sync();
  const Fd folder(::open(git_dir.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return fail(os_error(errno));
  if (const int err = fs::sync_tree_at(folder.get(), git_dir.filename().c_str(), fs::TreeSync::folders_only)) {
    return fail(os_error(err));
  }
  return {};
}

namespace {

// A new file written whole without a sync, for a barrier to come: created
// exclusively, so nothing at the name (a link) is ever written through.
Status write_unsynced(const stdfs::path& path, std::string_view bytes) {
  const Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644));
  if (!fd) return fail(os_error(errno));
  return fs::write_all(fd.get(), bytes);
}

}  // namespace

Status use_capture_index(Store& store) {
  const stdfs::path own = store.repo.git_dir / "index";
  const stdfs::path next = store.repo.git_dir / "index.next";
  // What a capture cut short left: nothing reads it.
  for (const stdfs::path& left : {next, stdfs::path(next.string() + ".lock")}) {
    if (::unlink(left.c_str()) != 0 && errno != ENOENT) return fail(os_error(errno));
  }
  if (::link(own.c_str(), next.c_str()) != 0 && errno != ENOENT) return fail(os_error(errno));
  store.repo.index_file = next;
  return {};
}

Status use_barriers(Store& store) {
  const Fd folder(::open(store.repo.git_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return fail(os_error(errno));
  store.barrier = TRY(fs::FileSystemBarrier::open_at(folder.get()));
  store.repo.sync = GitSync::by_caller;
  return use_capture_index(store);
}

void write_back_ahead(const Store& store) {
  if (!store.barrier) return;
  // A description of its own, opened on the data folder: a sync through it
  // takes no failure report away from the barrier's.
  const stdfs::path data = store.meta_file.parent_path().parent_path().parent_path();
  Fd folder(::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return;
  // Refused a thread, the capture only loses the head start.
  (void)background::spawn_detached([folder = std::move(folder)] { (void)::syncfs(folder.get()); });
}

Status adopt_capture_index(Store& store) {
  if (!store.repo.index_file) return {};
  const stdfs::path next = *store.repo.index_file;
  store.repo.index_file.reset();
  // A run that wrote nothing leaves the link, which renaming over the
  // store's own index would leave behind.
  if (::rename(next.c_str(), store.repo.index().c_str()) != 0) return fail(os_error(errno));
  if (::unlink(next.c_str()) != 0 && errno != ENOENT) return fail(os_error(errno));
  return {};
}

Status write_meta(const Store& store, const std::optional<std::string>& head) {
  // Written after the git runs that made the checkpoint have synced it: the
  // list never names a checkpoint a power cut could take away.
  const std::string text = json::dump_pretty(meta_json(store.meta));
  const stdfs::path head_file = store.repo.git_dir / "HEAD";
  if (!store.barrier) {
    TRYV(fs::as_status(fs::write_atomic(store.meta_file, text)));
    if (head) TRYV(fs::as_status(fs::write_atomic(head_file, *head + "\n")));
    return {};
  }
  const stdfs::path temporary = fs::temp_sibling(store.meta_file);
  const stdfs::path next_head = store.repo.git_dir / "HEAD.next";
  auto written = [&]() -> Status {
    TRYV(write_unsynced(temporary, text));
    if (head) {
      // What a cut capture left at the name goes first; a link is removed,
      // not followed.
      if (::unlink(next_head.c_str()) != 0 && errno != ENOENT) return fail(os_error(errno));
      TRYV(write_unsynced(next_head, *head + "\n"));
    }
    TRYV(store.barrier->sync());
    return fs::as_status(fs::rename_durable(temporary, store.meta_file));
  }();
  if (!written) {
    std::error_code ignored;
    stdfs::remove(temporary, ignored);
    return written;
  }
  // Its bytes are on the disk: a cut leaves the new HEAD or the one before,
  // either naming a commit that is there, and the next capture's barrier
  // makes the rename durable.
  if (head && ::rename(next_head.c_str(), head_file.c_str()) != 0) return fail(os_error(errno));
  return {};
}

}  // namespace tarvo::checkpoints
