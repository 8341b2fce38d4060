#include "git_panel/staging.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "git_panel/runner.h"
#include "git_panel/status.h"
#include "support/fd.h"
#include "support/text.h"

namespace tarvo::git_panel {

namespace {

namespace stdfs = std::filesystem;
using Paths = std::vector<std::string>;
// Each index entry's path, and whether it is a plain one (index_entries).
using Index = std::unordered_map<std::string, bool>;

struct Plan {
  Paths direct;  // for update-index
  Paths by_add;  // for git add
};

std::vector<std::string_view> parts(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find(separator, at);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

Status add(const stdfs::path& repo, const Paths& paths) {
  TRYV(git_on_paths(repo, {"add"}, paths));
  return {};
}

// "H <mode> <object> <stage>": the object is the empty blob (SHA-1 or SHA-256).
bool is_empty_blob(std::string_view head) {
  const size_t object = head.find(' ', 2) + 1;
  const std::string_view name = head.substr(object, head.rfind(' ') - object);
  return name == "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391" ||
         name == "473a0f4c3be8a93681a267e3b1e9a7dcda1185436fe141f7749120a303721813";
}

// Each index entry's path, and whether update-index would stage it as git
// add does: a plain entry (tag H: no assumed-unchanged or skip-worktree
// flag), not a gitlink, not in conflict. ls-files shows no intent-to-add
// flag; where it matters, an entry of the empty blob is taken for one.
Result<Index> index_entries(const stdfs::path& repo, bool empty_plain = true) {
  const std::string listing = TRY(git_bytes(repo, {"ls-files", "-z", "-s", "-v"}));
  Index out;
  for (const auto record : parts(listing, '\0')) {
    const size_t tab = record.find('\t');
    if (tab == std::string_view::npos) return fail("git ls-files: registro inesperado");
    const std::string_view head = record.substr(0, tab);
    const bool plain = head.starts_with("H ") && !head.starts_with("H 160000 ") && head.ends_with(" 0") &&
                       (empty_plain || !is_empty_blob(head));
    auto [entry, fresh] = out.try_emplace(std::string(record.substr(tab + 1)), plain);
    if (!fresh) entry->second = false;  // more than one stage: a conflict
  }
  return out;
}

bool truthy(std::string_view value) {
  const std::string v = text::to_lower(value);
  return v == "true" || v == "yes" || v == "on" || v == "1";
}

// Whether git add reads names otherwise than update-index here: it folds
// case, or keeps to a sparse checkout.
Result<bool> names_read_otherwise(const stdfs::path& repo) {
  const std::string listing = TRY(git_bytes(repo, {"config", "-z", "--list"}));
  bool ignore_case = false, sparse = false;
  for (const auto record : parts(listing, '\0')) {
    const size_t newline = record.find('\n');
    const std::string key = text::to_lower(record.substr(0, newline));
    // A key without a value is true.
    const bool on = newline == std::string_view::npos || truthy(record.substr(newline + 1));
    if (key == "core.ignorecase") ignore_case = on;
    if (key == "core.sparsecheckout") sparse = on;
  }
  return ignore_case || sparse;
}

// A name update-index might skip (a git folder), check-ignore read as
// pathspec magic, or one not written as the index writes it ("a/./b",
// "a//b", "a/"): git makes it the index's name, so the entry it stands
// for is not the one looked up here.
bool read_otherwise(std::string_view path) {
  if (path.starts_with(":") || path.ends_with('/')) return true;
  for (const auto part : parts(path, '/')) {
    if (part.empty() || part == "." || part == ".." || text::to_lower(part) == ".git") return true;
  }
  return false;
}

// Whether a file below a folder is staged alike by both: the folder is a
// real one (or gone, for a deletion), not a link, no repository of its own
// and no entry of the index (a submodule not checked out, a file that
// became a folder).
class Folders {
 public:
  Folders(const stdfs::path& repo, const Index& index) : repo_(repo), index_(index) {}

  bool plain_below(std::string_view path) {
    for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
      if (!plain(std::string(path.substr(0, slash)))) return false;
    }
    return true;
  }

 private:
  bool plain(const std::string& folder) {
    const auto known = seen_.find(folder);
    if (known != seen_.end()) return known->second;
    struct stat st {};
    bool ok = false;
    const stdfs::path at = repo_ / folder;
    if (index_.contains(folder)) {
      ok = false;
    } else if (::lstat(at.c_str(), &st) != 0) {
      ok = errno == ENOENT;
    } else if (S_ISDIR(st.st_mode)) {
      ok = ::lstat((at / ".git").c_str(), &st) != 0 && errno == ENOENT;
    }
    seen_.emplace(folder, ok);
    return ok;
  }

  stdfs::path repo_;
  const Index& index_;
  std::unordered_map<std::string, bool> seen_;
};

Result<Plan> plan_staging(const stdfs::path& repo, const Paths& paths) {
  if (TRY(names_read_otherwise(repo))) return Plan{.direct = {}, .by_add = paths};
  const auto index = TRY(index_entries(repo));
  Folders folders(repo, index);
  Plan plan;
  Paths untracked;
  for (const auto& path : paths) {
    struct stat st {};
    const auto entry = index.find(path);
    const bool tracked = entry != index.end();
    bool direct = false;
    if (!read_otherwise(path) && folders.plain_below(path)) {
      if (::lstat((repo / path).c_str(), &st) == 0) {
        direct = (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && (!tracked || entry->second);
      } else {
        direct = errno == ENOENT && tracked && entry->second;
      }
    }
    if (!direct) {
      plan.by_add.push_back(path);
    } else if (tracked) {
      plan.direct.push_back(path);
    } else {
      untracked.push_back(path);
    }
  }
  if (untracked.empty()) return plan;
  // git add refuses an untracked file the ignore rules match.
  const std::string ignored_list =
      TRY(git_reading_paths(repo, {"check-ignore", "-z", "--stdin"}, untracked, git::Access::read_only,
                            {.also_success = 1, .pathspecs = git::Pathspecs::as_given}));
  std::unordered_set<std::string_view> ignored;
  for (const auto name : parts(ignored_list, '\0')) ignored.insert(name);
  for (auto& path : untracked) (ignored.contains(path) ? plan.by_add : plan.direct).push_back(std::move(path));
  return plan;
}

// Options that keep a run from running hooks: of the runs that write the
// index for a long list, one alone runs post-index-change, as git's one
// run over the whole list does.
const Paths kNoHooks = {"-c", "core.hooksPath=/dev/null"};

Paths with_options(Paths options, const Paths& args) {
  options.insert(options.end(), args.begin(), args.end());
  return options;
}

// The index file as it was, held open: git writes it anew (a file renamed
// over it) whenever it changes, and while it is held no new file can take
// its inode.
class IndexStamp {
 public:
  static Result<IndexStamp> of(const stdfs::path& repo) {
    std::string path = TRY(git_bytes(repo, {"rev-parse", "--git-path", "index"}));
    if (path.ends_with('\n')) path.pop_back();
    IndexStamp stamp;
    stamp.path_ = repo / path;
    stamp.held_ = Fd(::open(stamp.path_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (stamp.held_ && ::fstat(stamp.held_.get(), &st) == 0) stamp.inode_ = {st.st_dev, st.st_ino};
    return stamp;
  }

  bool replaced() const {
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0) return inode_.has_value();
    return inode_ != std::pair{st.st_dev, st.st_ino};
  }

 private:
  stdfs::path path_;
  Fd held_;
  std::optional<std::pair<dev_t, ino_t>> inode_;
};

// git add runs post-index-change once when it wrote the index, with "0 0"
// (no work tree file and no skip-worktree flag changed); update-index would
// pass "0 1", so a long list's runs go without hooks and this runs it.
void after_staging(const stdfs::path& repo, const IndexStamp& before) {
  if (!before.replaced()) return;
  // Its status is ignored, as git add ignores it.
  (void)git_bytes(repo, {"hook", "run", "--ignore-missing", "post-index-change", "--", "0", "0"}, git::Access::writes);
}

Status unstage_by_git(const stdfs::path& repo, const Paths& paths, bool has_head, const Paths& options = {}) {
  // Before the first commit there is no HEAD to reset to; the files are
  // only taken out of the index.
  if (has_head) {
    TRYV(git_on_paths(repo, with_options(options, {"reset", "-q", "HEAD"}), paths));
  } else {
    TRYV(git_on_paths(repo, with_options(options, {"rm", "--cached", "-q"}), paths));
  }
  return {};
}

using Names = std::unordered_set<std::string_view>;

// What unstaging knows of the named paths, every listing read once and
// looked up in a hash set of the names (as pathspecs, each name would be
// matched against every entry).
struct Unstaging {
  explicit Unstaging(const Paths& paths) : names(paths.begin(), paths.end()) {
    for (const auto& path : paths) {
      for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        above.insert(std::string_view(path).substr(0, slash));
      }
    }
  }

  // One entry of HEAD's tree or of the index: a name some entry lies below
  // is a folder there, and a name below an entry lies beyond a file.
  void saw(std::string_view path) {
    for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
      const auto folder = names.find(path.substr(0, slash));
      if (folder != names.end()) folders.insert(*folder);
    }
    const auto file = above.find(path);
    if (file != above.end()) files_above.insert(*file);
  }

  bool beyond_a_file(std::string_view path) const {
    for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
      if (files_above.contains(path.substr(0, slash))) return true;
    }
    return false;
  }

  Names names, above, folders, files_above;
  std::unordered_map<std::string_view, std::string> head;  // a named path's "mode sha" in HEAD
  std::unordered_set<std::string_view> head_links;         // named submodules in HEAD
};

// HEAD's entries: "mode type sha\tpath".
Status read_head(const stdfs::path& repo, Unstaging& known) {
  const std::string listing = TRY(git_bytes(repo, {"ls-tree", "-r", "-z", "--full-tree", "HEAD"}));
  for (const auto record : parts(listing, '\0')) {
    const size_t tab = record.find('\t');
    const size_t space = record.find(' ');
    const size_t second = space == std::string_view::npos ? space : record.find(' ', space + 1);
    if (tab == std::string_view::npos || second == std::string_view::npos || second > tab) {
      return fail("git ls-tree: registro inesperado");
    }
    const std::string_view path = record.substr(tab + 1);
    known.saw(path);
    const auto name = known.names.find(path);
    if (name == known.names.end()) continue;
    const std::string_view mode = record.substr(0, space);
    if (mode == "160000") known.head_links.insert(*name);
    known.head.emplace(*name, std::string(mode) + " " + std::string(record.substr(second + 1, tab - second - 1)));
  }
  return {};
}

// Named paths git changes differently at once: each one's entry is set or
// removed alone, with nothing else to match.
struct UnstagePlan {
  Paths direct;  // with a HEAD, update-index --index-info lines; before it, paths to remove
  Paths by_git;  // for git reset (git rm --cached)
};

// Whether unstaging `path` alone by its index entry does what git does: a
// plain entry in the index (or none, but one in HEAD), no folder and no
// submodule on either side, nothing beyond a file, no name git reads
// otherwise.
bool unstaged_alike(const std::string& path, const Index& index, const Unstaging& known) {
  if (read_otherwise(path) || known.folders.contains(path) || known.head_links.contains(path)) return false;
  if (known.beyond_a_file(path)) return false;
  const auto entry = index.find(path);
  return entry != index.end() ? entry->second : known.head.contains(path);
}

// `head` is HEAD's object name, empty before the first commit.
Result<UnstagePlan> plan_unstaging(const stdfs::path& repo, const Paths& paths, const std::string& head) {
  UnstagePlan plan;
  if (TRY(names_read_otherwise(repo))) return UnstagePlan{.direct = {}, .by_git = paths};
  Unstaging known(paths);
  const auto index = TRY(index_entries(repo));
  for (const auto& entry : index) known.saw(entry.first);
  Names changed;
  std::string changed_list;
  if (!head.empty()) {
    TRYV(read_head(repo, known));
  } else {
    // git rm --cached refuses the whole list when a named file differs both
    // from its entry and from HEAD (there is none): all of it goes to git.
    changed_list = TRY(git_bytes(repo, {"diff-files", "--name-only", "-z"}));
    for (const auto name : parts(changed_list, '\0')) changed.insert(name);
  }
  // A mode of 0 takes the entry out of the index.
  const std::string removal = "0 " + std::string(head.size(), '0') + "\t";
  for (const auto& path : paths) {
    if (!unstaged_alike(path, index, known)) {
      plan.by_git.push_back(path);
    } else if (head.empty()) {
      if (!index.contains(path) || changed.contains(path)) return UnstagePlan{.direct = {}, .by_git = paths};
      plan.direct.push_back(path);
    } else {
      const auto entry = known.head.find(path);
      plan.direct.push_back((entry != known.head.end() ? entry->second + "\t" : removal) + path);
    }
  }
  return plan;
}

// What a command line holds of paths in one git run that cannot read them
// from its input (status, clean): far below the system's limit on
// arguments and environment together (2 MiB here, 128 KiB at the least).
constexpr size_t kBatchBytes = 64 * 1024;

// Runs `run` over consecutive parts of `paths`, each under kBatchBytes as
// arguments (a pointer and a NUL with each); the first failure ends it.
Status in_batches(const Paths& paths, const std::function<Status(const Paths&)>& run) {
  Paths batch;
  size_t bytes = 0;
  for (const auto& path : paths) {
    const size_t cost = path.size() + 1 + sizeof(char*);
    if (!batch.empty() && bytes + cost > kBatchBytes) {
      TRYV(run(batch));
      batch.clear();
      bytes = 0;
    }
    batch.push_back(path);
    bytes += cost;
  }
  if (!batch.empty()) TRYV(run(batch));
  return {};
}

Paths with_paths(Paths args, const Paths& paths) {
  args.push_back("--");
  args.insert(args.end(), paths.begin(), paths.end());
  return args;
}

// The untracked files git status finds at or below `paths`. Many paths may
// be asked for at once, among as many untracked files; a file found under
// two of them (a folder and a file in it) is one.
Result<Paths> untracked_among(const stdfs::path& repo, const Paths& paths) {
  Paths untracked;
  std::unordered_set<std::string> seen;
  TRYV(in_batches(paths, [&](const Paths& batch) -> Status {
    const auto output = TRY(git(repo, with_paths({"status", "--porcelain=v1", "-z", "--untracked-files=all"}, batch)));
    for (auto& entry : parse_status(output).files) {
      if (entry.worktree == "untracked" && seen.insert(entry.path).second) untracked.push_back(std::move(entry.path));
    }
    return {};
  }));
  return untracked;
}

Status clean(const stdfs::path& repo, const Paths& untracked) {
  return in_batches(untracked, [&](const Paths& batch) -> Status {
    TRYV(git(repo, with_paths({"clean", "-f", "-q"}, batch), git::Access::writes));
    return {};
  });
}

// git checkout of every name but the untracked files, then git clean of those.
Status checkout_then_clean(const stdfs::path& repo, const Paths& paths, const Paths& untracked) {
  const std::unordered_set<std::string_view> is_untracked(untracked.begin(), untracked.end());
  Paths tracked;
  for (const auto& path : paths) {
    if (!is_untracked.contains(path)) tracked.push_back(path);
  }
  if (!tracked.empty()) TRYV(git_on_paths(repo, {"checkout"}, tracked));
  return clean(repo, untracked);
}

Status discard_by_git(const stdfs::path& repo, const Paths& paths) {
  return checkout_then_clean(repo, paths, TRY(untracked_among(repo, paths)));
}

// Named paths discarding writes back from the index itself, and the rest.
struct DiscardPlan {
  Paths direct;  // for checkout-index
  Paths by_git;  // git status looks below them
};

// A name is written back alike by checkout-index when it is a plain entry
// (not one intended to add), below real folders only, and no folder stands
// where its file was (git checkout then reads the name as that folder's).
Result<DiscardPlan> plan_discard(const stdfs::path& repo, const Paths& paths) {
  if (TRY(names_read_otherwise(repo))) return DiscardPlan{.direct = {}, .by_git = paths};
  const auto index = TRY(index_entries(repo, false));
  Folders folders(repo, index);
  DiscardPlan plan;
  for (const auto& path : paths) {
    const auto entry = index.find(path);
    bool direct = entry != index.end() && entry->second && !read_otherwise(path) && folders.plain_below(path);
    struct stat st {};
    if (direct) direct = ::lstat((repo / path).c_str(), &st) == 0 ? !S_ISDIR(st.st_mode) : errno == ENOENT;
    (direct ? plan.direct : plan.by_git).push_back(path);
  }
  return plan;
}

// The hook run git checkout of paths ends with: post-checkout gets HEAD's
// commit twice (the null name before the first commit) and 0, as no branch
// changed; a failure is git checkout's.
Result<Paths> post_checkout(const stdfs::path& repo) {
  const auto head = git(repo, {"rev-parse", "-q", "--verify", "HEAD^{commit}"});
  std::string name = head ? text::trim(*head) : std::string();
  if (name.empty()) {
    const bool sha256 = text::trim(TRY(git(repo, {"rev-parse", "--show-object-format"}))) == "sha256";
    name.assign(sha256 ? 64 : 40, '0');
  }
  return Paths{"hook", "run", "--ignore-missing", "post-checkout", "--", name, name, "0"};
}

}  // namespace

Status stage_paths(const stdfs::path& repo, const Paths& paths, size_t long_list) {
  if (paths.size() < long_list) return add(repo, paths);
  const auto plan = plan_staging(repo, paths);
  if (!plan || plan->direct.empty()) return add(repo, paths);
  const auto before = IndexStamp::of(repo);
  if (!before) return add(repo, paths);
  // A failure of either part leaves git add of the whole list to answer; what
  // a part staged is what that run stages too.
  if (!plan->by_add.empty() && !git_on_paths(repo, with_options(kNoHooks, {"add"}), plan->by_add)) {
    return add(repo, paths);
  }
  const auto staged = git_reading_paths(
      repo, with_options(kNoHooks, {"update-index", "--add", "--remove", "--replace", "-z", "--stdin"}), plan->direct,
      git::Access::writes, {.quiet = true});
  if (!staged) return add(repo, paths);
  after_staging(repo, *before);
  return {};
}

Status unstage_paths(const stdfs::path& repo, const Paths& paths, size_t long_list) {
  const auto head_line = git(repo, {"rev-parse", "--verify", "HEAD"});
  const bool has_head = head_line.has_value();
  if (paths.size() < long_list) return unstage_by_git(repo, paths, has_head);
  const auto plan = plan_unstaging(repo, paths, has_head ? text::trim(*head_line) : std::string());
  if (!plan || plan->direct.empty()) return unstage_by_git(repo, paths, has_head);
  // As in staging, a failure of any part leaves git of the whole list to
  // answer.
  if (!plan->by_git.empty() && !unstage_by_git(repo, plan->by_git, has_head, kNoHooks)) {
    return unstage_by_git(repo, paths, has_head);
  }
  if (!has_head) {
    const auto removed = git_reading_paths(repo, {"update-index", "--force-remove", "-z", "--stdin"}, plan->direct,
                                           git::Access::writes, {.quiet = true});
    return removed ? Status{} : unstage_by_git(repo, paths, has_head);
  }
  const auto set = git_reading_paths(repo, {"update-index", "-z", "--index-info"}, plan->direct, git::Access::writes,
                                     {.quiet = true});
  if (!set) return unstage_by_git(repo, paths, has_head);
  // git reset then refreshes the whole index; its status 1 only says a file
  // differs from its entry. It writes the index only when some stat data
  // changed, so post-index-change runs once, after the entries were set.
  const auto refreshed = git_reading_paths(repo, with_options(kNoHooks, {"update-index", "-q", "--refresh"}), {},
                                           git::Access::writes, {.also_success = 1, .quiet = true});
  if (!refreshed) return unstage_by_git(repo, paths, has_head);
  return {};
}

Status discard_paths(const stdfs::path& repo, const Paths& paths, size_t long_list) {
  if (paths.size() < long_list) return discard_by_git(repo, paths);
  const auto plan = plan_discard(repo, paths);
  if (!plan || plan->direct.empty()) return discard_by_git(repo, paths);
  const Paths untracked = TRY(untracked_among(repo, plan->by_git));
  const std::unordered_set<std::string_view> is_untracked(untracked.begin(), untracked.end());
  // Any other name is git checkout's to answer for, and the whole list with it.
  for (const auto& path : plan->by_git) {
    if (!is_untracked.contains(path)) return checkout_then_clean(repo, paths, untracked);
  }
  const auto hook = TRY(post_checkout(repo));
  // -u refreshes the entries written, as git checkout does, in the index's
  // one write.
  const auto written = git_reading_paths(repo, {"checkout-index", "-f", "-u", "-z", "--stdin"}, plan->direct,
                                         git::Access::writes, {.quiet = true});
  if (!written) return discard_by_git(repo, paths);
  TRYV(git_reading_paths(repo, hook, {}, git::Access::writes, {.as_command = "checkout"}));
  return clean(repo, untracked);
}

}  // namespace tarvo::git_panel
