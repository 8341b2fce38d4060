#include "git_panel/staging.h"

#include <sys/stat.h>

#include <cstdint>
#include <functional>

#include "support/text.h"
#include "testlib/git_repo.h"

namespace tarvo::git_panel {
namespace {

namespace stdfs = std::filesystem;
using Paths = std::vector<std::string>;

struct StageCase {
  std::string name;
  std::function<void(const stdfs::path&)> change;
  Paths paths;
};

class StagingTest : public testing::GitRepoTest {
 protected:
  void SetUp() override {
    GitRepoTest::SetUp();
    set_env("GIT_CEILING_DIRECTORIES", root().string());
    // Commits made twice, once in each copy, get the same names.
    set_env("GIT_AUTHOR_DATE", "1700000000 +0000");
    set_env("GIT_COMMITTER_DATE", "1700000000 +0000");
    // A clean filter of the user's own, named by the repository's attributes.
    write_file(home() / ".gitconfig", read_file(home() / ".gitconfig") + "[filter \"upper\"]\n\tclean = tr a-z A-Z\n");
  }

  void put(const stdfs::path& repo, const std::string& relative, const std::string& body = "x\n") {
    write_file(repo / relative, body);
  }

  // The repository every case starts from.
  void base(const stdfs::path& repo) {
    stdfs::create_directories(repo);
    init_repo(repo);
    put(repo, "tracked.txt", "one\n");
    put(repo, "script.sh", "echo\n");
    put(repo, "box/inner.txt");
    put(repo, ".gitignore", "*.log\nignored/\n");
    put(repo, ".gitattributes", "*.up filter=upper\n");
    put(repo, "kept.log", "one\n");
    put(repo, "sub/inner.txt");
    init_repo(repo / "sub");
    commit_all(repo / "sub", "inner");
    run_git(repo, {"add", "-f", "kept.log"});
    commit_all(repo, "first");
  }

  // The index and the work tree's state as git reports them.
  std::string state(const stdfs::path& repo) {
    return run_git(repo, {"ls-files", "-s", "--stage", "-z"}) + "\n--\n" +
           run_git(repo, {"status", "--porcelain=v2", "-z", "--untracked-files=all"});
  }

  // Puts `path` in conflict: the index holds three stages of it.
  void conflict(const stdfs::path& repo, const std::string& path) {
    const std::string blob = text::trim(run_git(repo, {"rev-parse", "HEAD:" + path}));
    std::string info = "0 " + std::string(40, '0') + "\t" + path + "\n";
    for (const char* stage : {"1", "2", "3"}) info += "100644 " + blob + " " + stage + "\t" + path + "\n";
    process::RunOptions options;
    options.spawn.argv = {"git", "update-index", "--index-info"};
    options.spawn.cwd = repo;
    options.stdin_data = info;
    auto out = process::run_bounded(options, process::deadline_in(std::chrono::seconds(60)));
    ASSERT_TRUE(out && out->status.success()) << (out ? out->err : out.error());
  }

  // Two copies of a repository laid by `lay`, `c`'s change made in each:
  // the first for the long-list route, the second for plain git. The n-th
  // case's are under "case<n>".
  std::pair<stdfs::path, stdfs::path> two_copies(const StageCase& c, const std::function<void(const stdfs::path&)>& lay) {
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
    for (const auto& c : cases) {
      const auto [long_route, plain] = two_copies(c, lay);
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

  static std::string answer(const Status& result) { return result ? "ok" : "error: " + result.error(); }

 private:
  int copies_ = 0;
};

// Staging a long list gives what `git add` of the same names gives: the
// same index, the same work tree and the same answer, success or error.
TEST_F(StagingTest, ALongListStagesWhatGitAddStages) {
  const auto chmod_x = [](const stdfs::path& p) { ::chmod(p.c_str(), 0755); };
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
         run_git(r, {"update-index", "--assume-unchanged", "tracked.txt"});
         put(r, "tracked.txt", "two\n");
       },
       {"tracked.txt"}},
      {"in conflict",
       [&](const stdfs::path& r) { conflict(r, "tracked.txt"), put(r, "tracked.txt", "resolved\n"); },
       {"tracked.txt"}},
      {"intent to add",
       [&](const stdfs::path& r) {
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
         run_git(r, {"update-index", "--skip-worktree", "box/inner.txt"});
         put(r, "box/inner.txt", "two\n");
       },
       {"box/./inner.txt", "box//inner.txt"}},
  };
  for (const auto& c : cases) {
    const auto [long_route, plain] = two_copies(c, [&](const stdfs::path& r) { base(r); });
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
         put(r, "new.txt"), put(r, "tracked.txt", "two\n"), stdfs::remove(r / "box/inner.txt");
         stdfs::create_symlink("new.txt", r / "link"), chmod_x(r / "script.sh"), put(r, "fresh/a.txt"), add_all(r);
       },
       {"new.txt", "tracked.txt", "box/inner.txt", "link", "script.sh", "fresh", "kept.log"}},
  };
  compare_unstaging(cases, [&](const stdfs::path& r) { base(r); });
}

// Before the first commit the named files are only taken out of the index.
TEST_F(StagingTest, ALongListUnstagesBeforeTheFirstCommitWhatGitRmCachedDoes) {
  const auto first = [&](const stdfs::path& r) {
    stdfs::create_directories(r);
    init_repo(r);
    put(r, "a.txt"), put(r, "box/b.txt"), put(r, "box/c.txt"), put(r, "odd*name");
    stdfs::create_symlink("a.txt", r / "link");
    run_git(r, {"add", "-A"});
  };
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

}  // namespace
}  // namespace tarvo::git_panel
