/*
 * Checks staging, unstaging and discarding of named paths by doing the same act in two identical
 * repositories, once as a long list and once through plain git, and comparing what is left behind.
 * No row spells out its expected result: the plain git copy is the expectation, errors included. A
 * test builds both copies with a laying function, applies the row's change to each, runs the act
 * with a limit of 1 and of SIZE_MAX, then compares answers, index, status and, where it matters,
 * hook runs and file contents. The order of those reads counts, because git status can itself
 * rewrite the index and run a hook.
 */
#include "git_panel/staging.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <functional>

#include "support/text.h"
#include "testlib/git_repo.h"

namespace tarvo::git_panel {
namespace {

namespace stdfs = std::filesystem;
using Paths = std::vector<std::string>;

// One row of a comparison table: how to alter a freshly laid repository, and which names to hand
// to the act afterwards.
struct StageCase {
  std::string name;
  // Runs once for each of the two copies, so it must work only from the folder it is given and
  // leave the same result both times.
  std::function<void(const stdfs::path&)> change;
  // Relative to the repository and passed on as written. A row may name folders, files that do not
  // exist, or one file under two spellings.
  Paths paths;
};

// Builds the paired repositories and reads back their state in forms that can be compared as
// strings. Everything compared must come out equal for equal repositories, so dates are fixed,
// rows are sorted and a copy's own folder is masked in the hook log.
class StagingTest : public testing::GitRepoTest {
 protected:
  void SetUp() override {
    GitRepoTest::SetUp();
    // Stops git from searching for a repository above the test's root, so a command run in a
    // folder without one cannot pick up a surrounding checkout.
    set_env("GIT_CEILING_DIRECTORIES", root().string());
    // Commits made twice, once in each copy, get the same names.
    set_env("GIT_AUTHOR_DATE", "1700000000 +0000");
    // Both dates are hashed into a commit's name. The name of sub's commit is stored in the outer
    // index and printed by state(), so a clock tick between the two copies would otherwise make
    // them differ.
    set_env("GIT_COMMITTER_DATE", "1700000000 +0000");
    // A filter of the user's own, named by the repository's attributes.
    write_file(home() / ".gitconfig", read_file(home() / ".gitconfig") +
                                          "[filter \"upper\"]\n\tclean = tr a-z A-Z\n\tsmudge = tr A-Z a-z\n");
  }

  // Callers pass names in folders that do not exist yet, such as "fresh/deep/a.txt", and leave
  // making the folders to write_file.
  void put(const stdfs::path& repo, const std::string& relative, const std::string& body = "x\n") {
    write_file(repo / relative, body);
  }

  // The repository every case starts from.
  void base(const stdfs::path& repo) {
    // two_copies only composes the folder's name, so whoever lays a repository has to create it.
    stdfs::create_directories(repo);
    init_repo(repo);
    put(repo, "tracked.txt", "one\n");
    put(repo, "script.sh", "echo\n");
    put(repo, "box/inner.txt");
    put(repo, ".gitignore", "*.log\nignored/\n");
    // Files ending in .up go through the user's filter: "hello" in the work tree is stored as the
    // blob "HELLO" and comes back as "hello" on checkout.
    put(repo, ".gitattributes", "*.up filter=upper\n");
    put(repo, "kept.log", "one\n");
    put(repo, "sub/inner.txt");
    // sub needs a commit of its own before the outer commit: git then records it as a link to that
    // commit (mode 160000) and not as a folder of files.
    init_repo(repo / "sub");
    commit_all(repo / "sub", "inner");
    // Forced past the *.log rule, which makes kept.log tracked and ignored at once. An ordinary
    // add would skip it, and the "tracked and ignored" rows would test an untracked file.
    run_git(repo, {"add", "-f", "kept.log"});
    commit_all(repo, "first");
  }

  // The index and the work tree's state as git reports them.
  std::string state(const stdfs::path& repo) {
    // The listing gives mode, blob and stage for each entry, so conflicts and executable bits
    // show. With -z a name such as "line\nfeed" stays whole and unquoted, and
    // --untracked-files=all names the files inside an untracked folder instead of the folder
    // alone.
    return run_git(repo, {"ls-files", "-s", "--stage", "-z"}) + "\n--\n" +
           run_git(repo, {"status", "--porcelain=v2", "-z", "--untracked-files=all"});
  }

  // Puts `path` in conflict: the index holds three stages of it.
  void conflict(const stdfs::path& repo, const std::string& path) {
    // The path must be a file in HEAD, since its committed blob serves for all three stages.
    const std::string blob = text::trim(run_git(repo, {"rev-parse", "HEAD:" + path}));
    // A line with mode 0 removes the path. It has to come first, because the ordinary entry at
    // stage 0 must go before the higher stages are put in.
    std::string info = "0 " + std::string(40, '0') + "\t" + path + "\n";
    // For tracked.txt this adds three lines, "100644 <blob> 1", "100644 <blob> 2" and "100644
    // <blob> 3", each followed by a tab and the path. The path ends up unmerged although the three
    // versions are equal.
    for (const char* stage : {"1", "2", "3"}) info += "100644 " + blob + " " + stage + "\t" + path + "\n";
    process::RunOptions options;
    options.spawn.argv = {"git", "update-index", "--index-info"};
    options.spawn.cwd = repo;
    options.stdin_data = info;
    auto out = process::run_bounded(options, process::deadline_in(std::chrono::seconds(60)));
    // A failed ASSERT returns from this helper only, so the lambda that called it carries on with
    // its next step.
    ASSERT_TRUE(out && out->status.success()) << (out ? out->err : out.error());
  }

  // Two copies of a repository laid by `lay`, `c`'s change made in each:
  // the first for the long-list route, the second for plain git. The n-th
  // case's are under "case<n>".
  std::pair<stdfs::path, stdfs::path> two_copies(const StageCase& c, const std::function<void(const stdfs::path&)>& lay) {
    // The number grows with each call, so it equals the row's position in a test that makes one
    // call per row. Tests that look into a folder such as "case14" afterwards depend on that.
    const stdfs::path folder = root() / ("case" + std::to_string(copies_++));
    const stdfs::path long_route = folder / "long", plain = folder / "plain";
    for (const auto& repo : {long_route, plain}) {
      lay(repo);
      c.change(repo);
    }
    return {long_route, plain};
  }

  // Each case's names unstaged once as a long list and once by plain git.
  template <size_t N>
  void compare_unstaging(const StageCase (&cases)[N], const std::function<void(const stdfs::path&)>& lay) {
    // The checks are EXPECTs labelled with the row's name, so one row that differs does not keep
    // the later rows from running.
    for (const auto& c : cases) {
      const auto [long_route, plain] = two_copies(c, lay);
      // The last argument picks the route: with 1 even a single name is handled as a long list,
      // while with SIZE_MAX no list is long enough and plain git does the work.
      const auto by_long = answer(unstage_paths(long_route, c.paths, 1));
      const auto by_git = answer(unstage_paths(plain, c.paths, SIZE_MAX));
      EXPECT_EQ(by_long, by_git) << c.name;
      // Refreshed alike: diff-files trusts the stat data, where status would
      // refresh the index itself first.
      const Paths dirty = {"diff-files", "--name-only", "-z"};
      EXPECT_EQ(run_git(long_route, dirty), run_git(plain, dirty)) << c.name;
      EXPECT_EQ(state(long_route), state(plain)) << c.name;
    }
  }

  // Hooks that record each run in .git/hooks.log: its arguments, working
  // folder and git's variables (the copy's own folder written "<repo>").
  void record_hooks(const stdfs::path& repo) {
    // Kept inside .git so that the log itself appears neither in git status nor in work_tree().
    // The path is absolute, so it does not matter which folder a hook runs in.
    const std::string log = (repo / ".git/hooks.log").string();
    for (const std::string hook : {"post-checkout", "post-index-change"}) {
      const stdfs::path script = repo / ".git/hooks" / hook;
      // The hook's name is written in now, while $* expands when the hook runs. Sorting removes
      // any difference in the order of the environment, and >> keeps earlier runs, so the number
      // of runs is compared too. Git skips a hook that is not executable, hence the chmod that
      // follows.
      write_file(script, "#!/bin/sh\n{ echo \"" + hook + " $*\"; pwd; env | grep '^GIT_' | sort; } >> '" + log + "'\n");
      ::chmod(script.c_str(), 0755);
    }
  }

  // No log file means that no hook ran, which reads as an empty string and so differs from any
  // recorded run.
  std::string hook_log(const stdfs::path& repo) {
    std::string log = stdfs::exists(repo / ".git/hooks.log") ? read_file(repo / ".git/hooks.log") : "";
    const std::string folder = repo.string();
    // Turns "<root>/case3/long/.git/index" and "<root>/case3/plain/.git/index" into the same
    // "<repo>/.git/index". The search resumes where the replacement was put, and it ends because
    // "<repo>" does not contain the folder's path.
    for (size_t at = log.find(folder); at != std::string::npos; at = log.find(folder, at)) log.replace(at, folder.size(), "<repo>");
    return log;
  }

  // Every file of the work tree outside git folders: its kind, mode and bytes
  // (a link's target).
  std::string work_tree(const stdfs::path& repo) {
    std::vector<std::string> rows;
    // The iterator does not follow links to folders by default, so such a link gives one row and
    // the files behind it are listed only under their real folder.
    for (auto it = stdfs::recursive_directory_iterator(repo); it != stdfs::recursive_directory_iterator(); ++it) {
      const auto& entry = *it;
      // Matches at any depth, so sub/.git is left out as well. Descent is switched off only for a
      // real folder: a .git that is a file or a link has nothing to descend into.
      if (entry.path().filename() == ".git") {
        if (entry.is_directory() && !entry.is_symlink()) it.disable_recursion_pending();
        continue;
      }
      // lstat describes a link itself, where stat would give the mode of its target and hide a
      // link that had become a file.
      struct stat st {};
      ::lstat(entry.path().c_str(), &st);
      // The mode is printed in decimal with its type bits: a plain file with 0644 gives 33188 and
      // one with 0755 gives 33261. Folders get a row too, without contents, so an empty folder
      // left behind by one route shows up.
      std::string row = stdfs::relative(entry.path(), repo).string() + " " + std::to_string(st.st_mode) + " ";
      if (S_ISLNK(st.st_mode)) row += stdfs::read_symlink(entry.path()).string();
      if (S_ISREG(st.st_mode)) row += read_file(entry.path());
      rows.push_back(row);
    }
    // Directory order is unspecified and can differ between two equal trees.
    std::sort(rows.begin(), rows.end());
    std::string out;
    for (const auto& row : rows) out += row + "\n";
    return out;
  }

  // Each case's names discarded once as a long list and once by plain git.
  template <size_t N>
  void compare_discarding(const StageCase (&cases)[N], const std::function<void(const stdfs::path&)>& lay) {
    for (const auto& c : cases) {
      const auto [long_route, plain] = two_copies(c, lay);
      // Discarding destroys the change it works on, so each route needs a copy of its own.
      const auto by_long = answer(discard_paths(long_route, c.paths, 1));
      const auto by_git = answer(discard_paths(plain, c.paths, SIZE_MAX));
      EXPECT_EQ(by_long, by_git) << c.name;
      // Read before git status below refreshes the index, running the hook.
      EXPECT_EQ(hook_log(long_route), hook_log(plain)) << c.name;
      // Has to come before state() as well, whose git status could bring stale stat data up to
      // date and hide an index that one route left unrefreshed.
      const Paths dirty = {"diff-files", "--name-only", "-z"};
      EXPECT_EQ(run_git(long_route, dirty), run_git(plain, dirty)) << c.name;
      EXPECT_EQ(state(long_route), state(plain)) << c.name;
      // Needed besides the index and status, which do not reveal changes to ignored files or
      // permission bits that git does not track.
      EXPECT_EQ(work_tree(long_route), work_tree(plain)) << c.name;
    }
  }

  // Flattens a result to text so that two can be compared and printed. The error's wording is part
  // of the comparison: failing for another reason than git does is a mismatch.
  static std::string answer(const Status& result) { return result ? "ok" : "error: " + result.error(); }

 private:
  // Starts at 0 for each test, since GoogleTest builds a new fixture object for every one.
  int copies_ = 0;
};

// Staging a long list gives what `git add` of the same names gives: the
// same index, the same work tree and the same answer, success or error.
TEST_F(StagingTest, ALongListStagesWhatGitAddStages) {
  const auto chmod_x = [](const stdfs::path& p) { ::chmod(p.c_str(), 0755); };
  // The position of a row is its folder number. "clean filter" is row 14 counted from 0, and the
  // check after the loop reads "case14/long", so a row inserted above it means changing that
  // number.
  const StageCase cases[] = {
      {"new file", [&](const stdfs::path& r) { put(r, "new.txt"); }, {"new.txt"}},
      {"modified", [&](const stdfs::path& r) { put(r, "tracked.txt", "two\n"); }, {"tracked.txt"}},
      {"deleted", [&](const stdfs::path& r) { stdfs::remove(r / "tracked.txt"); }, {"tracked.txt"}},
      {"link", [&](const stdfs::path& r) { stdfs::create_symlink("tracked.txt", r / "link"); }, {"link"}},
      {"executable bit", [&](const stdfs::path& r) { chmod_x(r / "script.sh"); }, {"script.sh"}},
      {"file in a new folder", [&](const stdfs::path& r) { put(r, "fresh/deep/a.txt"); }, {"fresh/deep/a.txt"}},
      {"folder", [&](const stdfs::path& r) { put(r, "fresh/a.txt"), put(r, "fresh/b/c.txt"); }, {"fresh"}},
      {"ignored untracked", [&](const stdfs::path& r) { put(r, "new.txt"), put(r, "x.log"); }, {"new.txt", "x.log"}},
      {"in an ignored folder",
       [&](const stdfs::path& r) { put(r, "new.txt"), put(r, "ignored/a.txt"); },
       {"ignored/a.txt", "new.txt"}},
      {"tracked and ignored", [&](const stdfs::path& r) { put(r, "kept.log", "two\n"); }, {"kept.log"}},
      {"missing", [&](const stdfs::path& r) { put(r, "new.txt"); }, {"new.txt", "missing.txt"}},
      {"submodule",
       [&](const stdfs::path& r) { put(r, "sub/inner.txt", "two\n"), commit_all(r / "sub", "second"); },
       {"sub"}},
      {"in a submodule", [&](const stdfs::path& r) { put(r, "sub/inner.txt", "two\n"); }, {"sub/inner.txt"}},
      {"in a submodule not checked out",
       [&](const stdfs::path& r) {
         const std::string sha = text::trim(run_git(r / "sub", {"rev-parse", "HEAD"}));
         // Adds a submodule entry by hand at "away", reusing sub's commit. The folder then gets an
         // ordinary file and no .git, which is how a submodule that was never checked out looks.
         run_git(r, {"update-index", "--add", "--cacheinfo", "160000," + sha + ",away"});
         put(r, "away/a.txt");
       },
       {"away/a.txt"}},
      {"clean filter", [&](const stdfs::path& r) { put(r, "note.up", "hello\n"); }, {"note.up"}},
      {"beyond a link",
       [&](const stdfs::path& r) { put(r, "real/a.txt"), stdfs::create_directory_symlink("real", r / "alias"); },
       {"alias/a.txt"}},
      {"in a nested repository",
       [&](const stdfs::path& r) { put(r, "nested/a.txt"), init_repo(r / "nested"); },
       {"nested/a.txt"}},
      {"folder become a file", [&](const stdfs::path& r) { stdfs::remove_all(r / "box"), put(r, "box"); }, {"box"}},
      {"file become a folder",
       [&](const stdfs::path& r) { stdfs::remove(r / "tracked.txt"), put(r, "tracked.txt/in.txt"); },
       {"tracked.txt"}},
      {"assumed unchanged",
       [&](const stdfs::path& r) {
         // The flag tells git to take the entry as current without looking at the file, so the new
         // bytes may go unnoticed. Both routes must treat them alike.
         run_git(r, {"update-index", "--assume-unchanged", "tracked.txt"});
         put(r, "tracked.txt", "two\n");
       },
       {"tracked.txt"}},
      {"in conflict",
       [&](const stdfs::path& r) { conflict(r, "tracked.txt"), put(r, "tracked.txt", "resolved\n"); },
       {"tracked.txt"}},
      {"intent to add",
       [&](const stdfs::path& r) {
         // Intent to add leaves an entry without the file's content, so the path is already in the
         // index although nothing of it has been staged.
         put(r, "later.txt"), run_git(r, {"add", "-N", "later.txt"});
       },
       {"later.txt"}},
      {"odd names", [&](const stdfs::path& r) { put(r, "a*.txt"), put(r, "line\nfeed"); }, {"a*.txt", "line\nfeed"}},
      {"git folder", [&](const stdfs::path& r) { put(r, "new.txt"); }, {"new.txt", "sub/.git/config"}},
      {"many kinds",
       [&](const stdfs::path& r) {
         put(r, "new.txt"), put(r, "tracked.txt", "two\n"), stdfs::remove(r / "box/inner.txt");
         stdfs::create_symlink("new.txt", r / "link"), chmod_x(r / "script.sh"), put(r, "fresh/a.txt");
       },
       {"new.txt", "tracked.txt", "box/inner.txt", "link", "script.sh", "fresh"}},
      {"name written otherwise",
       [&](const stdfs::path& r) {
         // Both spellings in this row's list mean box/inner.txt, whose entry is marked
         // skip-worktree. Matching the names against the index letter by letter would find neither
         // the entry nor its flag.
         run_git(r, {"update-index", "--skip-worktree", "box/inner.txt"});
         put(r, "box/inner.txt", "two\n");
       },
       {"box/./inner.txt", "box//inner.txt"}},
  };
  for (const auto& c : cases) {
    const auto [long_route, plain] = two_copies(c, [&](const stdfs::path& r) { base(r); });
    // An error is an acceptable outcome, for instance for the missing name: the answers need only
    // agree, and the state comparison shows whether either route staged part of the list before
    // failing.
    const auto by_long = answer(stage_paths(long_route, c.paths, 1));
    const auto by_add = answer(stage_paths(plain, c.paths, SIZE_MAX));
    EXPECT_EQ(by_long, by_add) << c.name;
    EXPECT_EQ(state(long_route), state(plain)) << c.name;
  }
  // The filter ran on the long route.
  EXPECT_EQ(run_git(root() / "case14/long", {"cat-file", "-p", ":note.up"}), "HELLO\n");
}

// Unstaging a long list gives what `git reset` of the same names gives (and
// `git rm --cached` before the first commit): the same index, the same work
// tree and the same answer. Each case stages its change with git add -A
// first.
TEST_F(StagingTest, ALongListUnstagesWhatGitResetUnstages) {
  const auto chmod_x = [](const stdfs::path& p) { ::chmod(p.c_str(), 0755); };
  // With -A deletions are staged along with new and changed files, which the "deleted" and "become
  // a" rows rely on.
  const auto add_all = [&](const stdfs::path& r) { run_git(r, {"add", "-A"}); };
  const StageCase cases[] = {
      {"new file", [&](const stdfs::path& r) { put(r, "new.txt"), add_all(r); }, {"new.txt"}},
      {"modified", [&](const stdfs::path& r) { put(r, "tracked.txt", "two\n"), add_all(r); }, {"tracked.txt"}},
      {"modified since staged",
       [&](const stdfs::path& r) { put(r, "tracked.txt", "two\n"), add_all(r), put(r, "tracked.txt", "three\n"); },
       {"tracked.txt"}},
      {"not staged", [&](const stdfs::path& r) { put(r, "tracked.txt", "two\n"); }, {"tracked.txt", "script.sh"}},
      {"deleted", [&](const stdfs::path& r) { stdfs::remove(r / "tracked.txt"), add_all(r); }, {"tracked.txt"}},
      {"deleted from the index only",
       [&](const stdfs::path& r) { run_git(r, {"rm", "--cached", "-q", "tracked.txt"}); },
       {"tracked.txt"}},
      {"link", [&](const stdfs::path& r) { stdfs::create_symlink("tracked.txt", r / "link"), add_all(r); }, {"link"}},
      {"executable bit", [&](const stdfs::path& r) { chmod_x(r / "script.sh"), add_all(r); }, {"script.sh"}},
      {"folder", [&](const stdfs::path& r) { put(r, "box/inner.txt", "two\n"), put(r, "box/b.txt"), add_all(r); }, {"box"}},
      {"file in a folder", [&](const stdfs::path& r) { put(r, "box/inner.txt", "two\n"), add_all(r); }, {"box/inner.txt"}},
      {"tracked and ignored", [&](const stdfs::path& r) { put(r, "kept.log", "two\n"), add_all(r); }, {"kept.log"}},
      {"missing", [&](const stdfs::path& r) { put(r, "new.txt"), add_all(r); }, {"new.txt", "missing.txt"}},
      {"submodule",
       [&](const stdfs::path& r) { put(r, "sub/inner.txt", "two\n"), commit_all(r / "sub", "second"), add_all(r); },
       {"sub"}},
      {"clean filter", [&](const stdfs::path& r) { put(r, "note.up", "hello\n"), add_all(r); }, {"note.up"}},
      {"folder become a file",
       [&](const stdfs::path& r) { stdfs::remove_all(r / "box"), put(r, "box"), add_all(r); },
       {"box"}},
      {"folder become a file, its old file",
       [&](const stdfs::path& r) { stdfs::remove_all(r / "box"), put(r, "box"), add_all(r); },
       {"box/inner.txt"}},
      {"file become a folder",
       [&](const stdfs::path& r) { stdfs::remove(r / "tracked.txt"), put(r, "tracked.txt/in.txt"), add_all(r); },
       {"tracked.txt"}},
      {"file become a folder, its new file",
       [&](const stdfs::path& r) { stdfs::remove(r / "tracked.txt"), put(r, "tracked.txt/in.txt"), add_all(r); },
       {"tracked.txt/in.txt"}},
      {"assumed unchanged",
       [&](const stdfs::path& r) {
         // Staged before the flag is set: in the other order add -A could pass over the change,
         // and there would be nothing to unstage.
         put(r, "tracked.txt", "two\n"), add_all(r);
         run_git(r, {"update-index", "--assume-unchanged", "tracked.txt"});
       },
       {"tracked.txt"}},
      {"in conflict", [&](const stdfs::path& r) { conflict(r, "tracked.txt"); }, {"tracked.txt"}},
      {"intent to add", [&](const stdfs::path& r) { put(r, "later.txt"), run_git(r, {"add", "-N", "later.txt"}); }, {"later.txt"}},
      {"odd names",
       [&](const stdfs::path& r) { put(r, "a*.txt"), put(r, "line\nfeed"), put(r, ":colon"), add_all(r); },
       {"a*.txt", "line\nfeed", ":colon"}},
      {"git folder", [&](const stdfs::path& r) { put(r, "new.txt"), add_all(r); }, {"new.txt", "sub/.git/config"}},
      {"many kinds",
       [&](const stdfs::path& r) {
         // kept.log is in this row's list without having been changed, so the mix also holds a
         // name with nothing to unstage.
         put(r, "new.txt"), put(r, "tracked.txt", "two\n"), stdfs::remove(r / "box/inner.txt");
         stdfs::create_symlink("new.txt", r / "link"), chmod_x(r / "script.sh"), put(r, "fresh/a.txt"), add_all(r);
       },
       {"new.txt", "tracked.txt", "box/inner.txt", "link", "script.sh", "fresh", "kept.log"}},
  };
  compare_unstaging(cases, [&](const stdfs::path& r) { base(r); });
}

// Before the first commit the named files are only taken out of the index.
TEST_F(StagingTest, ALongListUnstagesBeforeTheFirstCommitWhatGitRmCachedDoes) {
  // Lays a repository that has an index but no HEAD, so there is no commit to take entries back
  // from.
  const auto first = [&](const stdfs::path& r) {
    stdfs::create_directories(r);
    init_repo(r);
    put(r, "a.txt"), put(r, "box/b.txt"), put(r, "box/c.txt"), put(r, "odd*name");
    stdfs::create_symlink("a.txt", r / "link");
    run_git(r, {"add", "-A"});
  };
  // Most rows change nothing, because the laying function has already staged the files to be taken
  // out.
  const StageCase cases[] = {
      {"files", [](const stdfs::path&) {}, {"a.txt", "box/b.txt", "link", "odd*name"}},
      {"folder", [](const stdfs::path&) {}, {"box"}},
      {"missing", [](const stdfs::path&) {}, {"a.txt", "missing.txt"}},
      {"modified since staged", [&](const stdfs::path& r) { put(r, "a.txt", "two\n"); }, {"a.txt", "box/b.txt"}},
      {"deleted since staged", [&](const stdfs::path& r) { stdfs::remove(r / "a.txt"); }, {"a.txt", "box/b.txt"}},
      {"intent to add",
       [&](const stdfs::path& r) { put(r, "later.txt"), run_git(r, {"add", "-N", "later.txt"}); },
       {"later.txt", "a.txt"}},
      {"git folder", [](const stdfs::path&) {}, {"a.txt", ".git/config"}},
  };
  compare_unstaging(cases, first);
}

// Discarding a long list gives what `git checkout` of the tracked names and
// `git clean` of the untracked files give: the same answer, index, work tree
// (bytes and modes) and hook runs, with the same arguments, folder and
// variables.
TEST_F(StagingTest, ALongListDiscardsWhatGitCheckoutDiscards) {
  const auto chmod_x = [](const stdfs::path& p) { ::chmod(p.c_str(), 0755); };
  const auto lay = [&](const stdfs::path& r) {
    base(r);
    // These are committed here so that the rows can discard changes to them as tracked files.
    // "a*.txt" and ":colon" would have a special meaning as git path patterns and must be taken
    // literally.
    put(r, "note.up", "hello\n"), put(r, "a*.txt"), put(r, "line\nfeed"), put(r, ":colon");
    stdfs::create_symlink("tracked.txt", r / "link");
    commit_all(r, "second");
    // Installed after the commits, so that laying the repository adds no runs to the log.
    record_hooks(r);
  };
  const auto failing_hook = [&](const stdfs::path& r) {
    // Replaces the recording post-checkout hook, so in this row only post-index-change still
    // writes to the log. Git checkout takes over the exit status of this hook, so the files may be
    // restored while the command reports failure.
    write_file(r / ".git/hooks/post-checkout", "#!/bin/sh\necho refused >&2\nexit 3\n");
    ::chmod((r / ".git/hooks/post-checkout").c_str(), 0755);
  };
  // "smudge filter" is row 7 counted from 0, and the last check of this test reads "case7/long",
  // so rows added above it shift that number.
  const StageCase cases[] = {
      {"modified", [&](const stdfs::path& r) { put(r, "tracked.txt", "two\n"); }, {"tracked.txt"}},
      {"unchanged", [](const stdfs::path&) {}, {"tracked.txt", "script.sh"}},
      {"deleted", [&](const stdfs::path& r) { stdfs::remove(r / "tracked.txt"); }, {"tracked.txt"}},
      {"executable bit", [&](const stdfs::path& r) { chmod_x(r / "script.sh"); }, {"script.sh"}},
      {"link retargeted",
       [&](const stdfs::path& r) { stdfs::remove(r / "link"), stdfs::create_symlink("script.sh", r / "link"); },
       {"link"}},
      {"link become a file", [&](const stdfs::path& r) { stdfs::remove(r / "link"), put(r, "link"); }, {"link"}},
      {"staged, then changed",
       [&](const stdfs::path& r) {
         // Leaves "one" in HEAD, "two" in the index and "three" in the file. Checkout of a name
         // restores from the index, so the file goes back to "two" and the staged change stays.
         put(r, "tracked.txt", "two\n"), run_git(r, {"add", "tracked.txt"}), put(r, "tracked.txt", "three\n");
       },
       {"tracked.txt"}},
      {"smudge filter", [&](const stdfs::path& r) { put(r, "note.up", "changed\n"); }, {"note.up"}},
      {"file in a folder", [&](const stdfs::path& r) { put(r, "box/inner.txt", "two\n"); }, {"box/inner.txt"}},
      {"folder",
       [&](const stdfs::path& r) { put(r, "box/inner.txt", "two\n"), put(r, "box/new.txt"); },
       {"box", "tracked.txt"}},
      {"untracked",
       [&](const stdfs::path& r) { put(r, "new.txt"), put(r, "fresh/a.txt"), put(r, "tracked.txt", "two\n"); },
       {"new.txt", "tracked.txt", "fresh/a.txt"}},
      {"untracked folder",
       [&](const stdfs::path& r) { put(r, "fresh/a.txt"), put(r, "fresh/b/c.txt"), put(r, "tracked.txt", "two\n"); },
       {"fresh", "tracked.txt"}},
      {"ignored untracked",
       [&](const stdfs::path& r) { put(r, "x.log"), put(r, "tracked.txt", "two\n"); },
       {"tracked.txt", "x.log"}},
      {"missing", [&](const stdfs::path& r) { put(r, "tracked.txt", "two\n"); }, {"tracked.txt", "missing.txt"}},
      {"submodule",
       [&](const stdfs::path& r) { put(r, "sub/inner.txt", "two\n"), commit_all(r / "sub", "second"); },
       {"sub", "tracked.txt"}},
      {"in a submodule",
       [&](const stdfs::path& r) { put(r, "sub/inner.txt", "two\n"), put(r, "tracked.txt", "two\n"); },
       {"sub/inner.txt", "tracked.txt"}},
      {"file become a folder",
       [&](const stdfs::path& r) { stdfs::remove(r / "tracked.txt"), put(r, "tracked.txt/in.txt"); },
       {"tracked.txt", "script.sh"}},
      {"folder become a file",
       [&](const stdfs::path& r) { stdfs::remove_all(r / "box"), put(r, "box"), put(r, "tracked.txt", "two\n"); },
       {"box/inner.txt", "tracked.txt"}},
      {"folder become a link",
       [&](const stdfs::path& r) {
         stdfs::remove_all(r / "box"), put(r, "real/inner.txt", "two\n");
         // box/inner.txt now leads through the link to real/inner.txt. If one route wrote through
         // the link and the other replaced it with a folder, work_tree() would show the
         // difference.
         stdfs::create_directory_symlink("real", r / "box"), put(r, "tracked.txt", "two\n");
       },
       {"box/inner.txt", "tracked.txt"}},
      {"assumed unchanged",
       [&](const stdfs::path& r) {
         run_git(r, {"update-index", "--assume-unchanged", "tracked.txt"}), put(r, "tracked.txt", "two\n");
       },
       {"tracked.txt", "script.sh"}},
      {"skip-worktree",
       [&](const stdfs::path& r) {
         // script.sh is unchanged and goes along in the list, so the flagged file is not handled
         // alone.
         run_git(r, {"update-index", "--skip-worktree", "tracked.txt"}), put(r, "tracked.txt", "two\n");
       },
       {"tracked.txt", "script.sh"}},
      {"in conflict",
       [&](const stdfs::path& r) { conflict(r, "tracked.txt"), put(r, "tracked.txt", "resolved\n"); },
       {"tracked.txt", "script.sh"}},
      {"intent to add",
       [&](const stdfs::path& r) { put(r, "later.txt", "two\n"), run_git(r, {"add", "-N", "later.txt"}); },
       {"later.txt", "script.sh"}},
      {"odd names",
       [&](const stdfs::path& r) { put(r, "a*.txt", "two\n"), put(r, "line\nfeed", "two\n"), put(r, ":colon", "two\n"); },
       {"a*.txt", "line\nfeed", ":colon"}},
      {"odd names alone",
       [&](const stdfs::path& r) { put(r, "a*.txt", "two\n"), stdfs::remove(r / "line\nfeed"); },
       {"a*.txt", "line\nfeed"}},
      {"git folder", [&](const stdfs::path& r) { put(r, "tracked.txt", "two\n"); }, {"tracked.txt", "sub/.git/config"}},
      {"name written otherwise",
       [&](const stdfs::path& r) { put(r, "box/inner.txt", "two\n"); },
       {"box/./inner.txt", "box//inner.txt"}},
      {"folding case",
       [&](const stdfs::path& r) { run_git(r, {"config", "core.ignorecase", "true"}), put(r, "tracked.txt", "two\n"); },
       {"tracked.txt"}},
      {"failing hook",
       [&](const stdfs::path& r) {
         // script.sh is rewritten with the bytes it already had, so only its stat data can differ.
         // new.txt is untracked, which brings out whether untracked files are still removed once
         // the hook has failed.
         failing_hook(r), put(r, "tracked.txt", "two\n"), put(r, "script.sh", "echo\n"), put(r, "new.txt");
       },
       {"tracked.txt", "script.sh", "box/inner.txt", "new.txt"}},
      {"many kinds",
       [&](const stdfs::path& r) {
         put(r, "new.txt"), put(r, "tracked.txt", "two\n"), stdfs::remove(r / "box/inner.txt");
         chmod_x(r / "script.sh"), put(r, "note.up", "x\n"), put(r, "fresh/a.txt");
       },
       {"new.txt", "tracked.txt", "box/inner.txt", "script.sh", "note.up", "fresh", "kept.log"}},
      {"many plain kinds",
       [&](const stdfs::path& r) {
         // Unlike the row above, each name in this list is a file or a link and none is a folder:
         // fresh/a.txt stands in place of fresh.
         put(r, "new.txt"), put(r, "fresh/a.txt"), put(r, "tracked.txt", "two\n"), stdfs::remove(r / "box/inner.txt");
         chmod_x(r / "script.sh"), put(r, "note.up", "x\n"), put(r, "kept.log", "two\n");
         stdfs::remove(r / "link"), stdfs::create_symlink("script.sh", r / "link");
       },
       {"new.txt", "tracked.txt", "box/inner.txt", "script.sh", "note.up", "fresh/a.txt", "kept.log", "link"}},
  };
  compare_discarding(cases, lay);
  // The smudge filter ran on the long route: the blob is upper case.
  EXPECT_EQ(read_file(root() / "case7/long/note.up"), "hello\n");
}

// Before the first commit the hook gets the null name for HEAD.
TEST_F(StagingTest, ALongListDiscardsBeforeTheFirstCommitWhatGitCheckoutDiscards) {
  const auto first = [&](const stdfs::path& r) {
    stdfs::create_directories(r);
    init_repo(r);
    put(r, "a.txt"), put(r, "box/b.txt");
    // Discarding restores from the index, so the files have to be staged even though nothing is
    // committed.
    run_git(r, {"add", "-A"});
    record_hooks(r);
  };
  const StageCase cases[] = {
      {"files", [&](const stdfs::path& r) { put(r, "a.txt", "two\n"), stdfs::remove(r / "box/b.txt"); }, {"a.txt", "box/b.txt"}},
      {"with an untracked file", [&](const stdfs::path& r) { put(r, "a.txt", "two\n"), put(r, "c.txt"); }, {"a.txt", "c.txt"}},
  };
  compare_discarding(cases, first);
}

// A long list runs post-index-change once, as git add or git reset of the
// same names does, whatever parts it is done in.
TEST_F(StagingTest, ALongListRunsPostIndexChangeOnceAsGitDoes) {
  using Act = Status (*)(const stdfs::path&, const Paths&, size_t);
  // Pairs a change with the function under test. The three functions share one signature, so stage
  // and unstage rows fit in the same table.
  struct Case {
    StageCase change;
    Act act;
  };
  const auto changed = [&](const stdfs::path& r) {
    put(r, "tracked.txt", "two\n"), put(r, "new.txt"), put(r, "fresh/a.txt"), put(r, "box/inner.txt", "two\n");
  };
  // Builds on the change above and then stages all of it, so that the unstage rows have something
  // to take back.
  const auto staged = [&](const stdfs::path& r) { changed(r), run_git(r, {"add", "-A"}); };
  // No entry racily clean (a file changed in the index's second): git add
  // would check and rewrite those, where update-index may leave them.
  const auto settled = [&](const stdfs::path& r) {
    // Brings the stat data up to date first, since this writes the index and would undo a time set
    // on it earlier.
    run_git(r, {"update-index", "-q", "--refresh"});
    // Leaves the access time alone and moves the modification time a minute ahead. An entry counts
    // as racily clean when its file is not older than the index: with both at second 100 it is,
    // with the index at 160 it no longer is.
    const timespec later[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT}, {.tv_sec = ::time(nullptr) + 60, .tv_nsec = 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (r / ".git/index").c_str(), later, 0), 0);
  };
  const Case cases[] = {
      {{"stage", changed, {"tracked.txt", "new.txt"}}, stage_paths},
      {{"stage, nothing changed", settled, {"tracked.txt", "script.sh"}}, stage_paths},
      {{"stage with a folder", changed, {"tracked.txt", "new.txt", "fresh"}}, stage_paths},
      {{"unstage", staged, {"tracked.txt", "new.txt"}}, unstage_paths},
      {{"unstage, nothing staged", changed, {"tracked.txt", "script.sh"}}, unstage_paths},
      {{"unstage with a folder", staged, {"tracked.txt", "new.txt", "box"}}, unstage_paths},
  };
  for (const auto& c : cases) {
    const auto [long_route, plain] = two_copies(c.change, [&](const stdfs::path& r) { base(r), record_hooks(r); });
    // Only the act's runs are compared: whether a change's own git run
    // (settled's refresh) wrote the index depends on the clock.
    for (const auto& r : {long_route, plain}) stdfs::remove(r / ".git/hooks.log");
    // Success is required here, unlike in the other tables, because two routes that failed alike
    // would also leave matching logs.
    ASSERT_TRUE(c.act(long_route, c.change.paths, 1)) << c.change.name;
    ASSERT_TRUE(c.act(plain, c.change.paths, SIZE_MAX)) << c.change.name;
    // The log is read before state(), whose git status may refresh the index and add a run of its
    // own.
    EXPECT_EQ(hook_log(long_route), hook_log(plain)) << c.change.name;
    EXPECT_EQ(state(long_route), state(plain)) << c.change.name;
  }
}

}  // namespace
}  // namespace tarvo::git_panel
