/*
 * Runs get_git_context_blocking against real repositories in a temporary project folder and checks
 * the answer after kMaybeGitContext has encoded it as JSON. A folder without a repository, or a
 * machine without git, gives a null value, while a bad root gives an error. The other cases cover
 * the branch name, a detached head, linked worktrees and the count of changed files.
 */
#include "files/git_context.h"

#include "support/text.h"
#include "testlib/git_repo.h"

namespace tarvo::files {
namespace {

namespace stdfs = std::filesystem;

class GitContextTest : public testing::GitRepoTest {
 protected:
  // A failed result is recorded as a test failure here and then returned as a null Json. Tests
  // that expect null therefore can't pass on an error by mistake.
  Json context(const stdfs::path& folder) {
    auto r = get_git_context_blocking(folder.string());
    EXPECT_TRUE(r) << r.error();
    return r ? kMaybeGitContext.encode(*r) : Json();
  }
  void put(const std::string& relative, const std::string& body = "x") { write_file(project_dir() / relative, body); }
};

TEST_F(GitContextTest, OutsideAnyRepositoryIsNull) {
  // The ceiling stops git from searching upward past root(). Without it, a repository that happens
  // to enclose the temporary folder would be found and the answer would not be null.
  set_env("GIT_CEILING_DIRECTORIES", root().string());
  EXPECT_TRUE(context(project_dir()).is_null());
}

TEST_F(GitContextTest, WithoutGitIsNull) {
  set_path((root() / "empty-bin").string());
  EXPECT_TRUE(context(project_dir()).is_null());
}

TEST_F(GitContextTest, InvalidRootIsAnError) {
  put("file.txt");
  EXPECT_EQ(get_git_context_blocking((project_dir() / "file.txt").string()).error(),
            "O caminho do projeto não é uma pasta.");
  EXPECT_EQ(get_git_context_blocking("  ").error(), "Nenhuma pasta de projeto foi selecionada.");
}

TEST_F(GitContextTest, FreshRepositoryNamesTheUnbornBranch) {
  init_repo(project_dir());
  put("a.txt");
  put("new/one.txt");
  // Both files sit in an untracked folder, which counts as one change, so a.txt plus new/ gives
  // changedFiles 2, not 3.
  put("new/two.txt");
  EXPECT_EQ(json::dump_compact(context(project_dir())),
            R"({"repoRoot":")" + project_dir().string() +
                R"(","branch":"main","detached":false,"isWorktree":false,"changedFiles":2})");
}

TEST_F(GitContextTest, TheUnbornBranchIsNamedInTheUsersLanguageToo) {
  init_repo(project_dir());
  // git translates the status header for these; the branch must not come out as "Noch" or "Memórias".
  set_env("LANG", "C.UTF-8");
  // A non-empty LC_ALL would override LANG, so it is blanked to let the locale set above take
  // effect.
  set_env("LC_ALL", "");
  for (const char* language : {"de", "pt_PT"}) {
    set_env("LANGUAGE", language);
    EXPECT_EQ(context(project_dir())["branch"], "main") << language;
  }
}

TEST_F(GitContextTest, SubfolderReportsTheTopLevelAndCleanTreeCountsZero) {
  init_repo(project_dir());
  put("src/app/main.ts");
  commit_all(project_dir(), "first");
  const Json c = context(project_dir() / "src/app");
  EXPECT_EQ(c["repoRoot"], project_dir().string());
  EXPECT_EQ(c["changedFiles"], 0);
}

TEST_F(GitContextTest, StagedRenameCountsOnce) {
  init_repo(project_dir());
  put("old.txt", "some content that git can follow\n");
  commit_all(project_dir(), "first");
  // The rename is staged by git mv, so it must count as one change, not as a deletion plus an
  // addition.
  run_git(project_dir(), {"mv", "old.txt", "new.txt"});
  EXPECT_EQ(context(project_dir())["changedFiles"], 1);
}

TEST_F(GitContextTest, DetachedHeadShowsTheShortHash) {
  init_repo(project_dir());
  put("a.txt");
  commit_all(project_dir(), "first");
  const std::string hash = text::trim(run_git(project_dir(), {"rev-parse", "--short", "HEAD"}));
  run_git(project_dir(), {"checkout", "-q", "--detach"});
  put("b.txt");
  const Json c = context(project_dir());
  EXPECT_EQ(c["branch"], "HEAD \u00b7 " + hash);
  EXPECT_EQ(c["detached"], true);
  EXPECT_EQ(c["changedFiles"], 1);
}

TEST_F(GitContextTest, LinkedWorktreeIsFlagged) {
  init_repo(project_dir());
  put("a.txt");
  commit_all(project_dir(), "first");
  const stdfs::path linked = root() / "linked";
  run_git(project_dir(), {"worktree", "add", "-q", "-b", "feature/x", linked.string()});
  const Json c = context(linked);
  EXPECT_EQ(c["repoRoot"], linked.string());
  EXPECT_EQ(c["branch"], "feature/x");
  EXPECT_EQ(c["isWorktree"], true);
  EXPECT_EQ(context(project_dir())["isWorktree"], false);
}

TEST_F(GitContextTest, UnusableStatusFallsBackWithoutACount) {
  init_repo(project_dir());
  put("a.txt");
  commit_all(project_dir(), "first");
  // A fake git that fails only for status: the branch comes from the
  // symbolic ref and the count is unknown.
  const auto real = process::find_on_path("git");
  ASSERT_TRUE(real);
  // The script enters the folder given with -C, drops those two arguments and then looks at the
  // subcommand. Everything but status goes to the real git by its full path, which had to be
  // looked up before bin came first in PATH, or the script would find itself.
  write_script(root() / "bin/git",
               "#!/bin/sh\n[ \"$1\" = -C ] && cd \"$2\" && shift 2\n[ \"$1\" = status ] && exit 1\nexec " +
                   real->string() + " \"$@\"\n");
  prepend_path(root() / "bin");
  const Json c = context(project_dir());
  EXPECT_EQ(c["branch"], "main");
  EXPECT_EQ(c["detached"], false);
  EXPECT_TRUE(c["changedFiles"].is_null());
}

}  // namespace
}  // namespace tarvo::files
