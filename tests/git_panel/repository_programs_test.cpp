#include "files/git_context.h"
#include "git_panel/actions.h"
#include "git_panel/runner.h"
#include "support/env.h"
#include "support/text.h"
#include "testlib/repository_traps.h"

namespace tarvo::git_panel {
namespace {

namespace stdfs = std::filesystem;
using testing::Trap;

class RepositoryProgramsTest : public testing::RepositoryTrapTest {};

// The answer as the command writes it.
Result<Json> answer(const GitActionRequest& request) {
  auto r = git_action_in(request);
  if (!r) return fail(std::move(r).error());
  return kGitAnswer.encode(*r);
}

// Every view that only reads, on a repository that names a program of its
// own: the views answer as usual and the program never runs.
TEST_F(RepositoryProgramsTest, ReadOnlyViewsRunNothingTheRepositoryNames) {
  for (const Trap trap : {Trap::fsmonitor, Trap::clean_filter, Trap::process_filter, Trap::index_hook,
                          Trap::hooks_path, Trap::signature, Trap::submodule_filter,
                          Trap::in_tree_submodules}) {
    SCOPED_TRACE(testing::trap_name(trap));
    stdfs::remove_all(project_dir());
    stdfs::create_directories(project_dir());
    stdfs::remove(marker());
    plant(trap);

    const std::string project = project_dir().string();
    auto status = answer({.project_path = project, .action = "status"});
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ((*status)["branch"], "main");
    for (const auto& file : (*status)["files"]) EXPECT_NE(file["path"], "a.txt");  // unchanged, filter or not
    auto log = answer({.project_path = project, .action = "log"});
    ASSERT_TRUE(log) << log.error();
    EXPECT_EQ((*log)[0]["subject"], trap == Trap::signature ? "signed" : "first");
    EXPECT_TRUE(answer({.project_path = project, .action = "branches"}));
    auto show = answer({.project_path = project, .action = "show", .path = "a.txt"});
    ASSERT_TRUE(show) << show.error();
    EXPECT_EQ((*show)["text"], "a\n");
    auto context = files::get_git_context_blocking(project);
    ASSERT_TRUE(context) << context.error();
    ASSERT_TRUE(*context);
    EXPECT_EQ((*context)->branch, "main");

    EXPECT_FALSE(stdfs::exists(marker()));
  }
}

// A change the user asks for runs the repository's own programs as git in
// a terminal would: a clean filter (one that encrypts, say) still cleans
// what is staged.
TEST_F(RepositoryProgramsTest, StagingRunsTheRepositorysCleanFilter) {
  init_repo(project_dir());
  write_file(project_dir() / "a.txt", "a\n");
  commit_all(project_dir(), "first");
  write_script(root() / "upper.sh", "#!/bin/sh\n: > '" + marker().string() + "'\ntr a-z A-Z\n");
  run_git(project_dir(), {"config", "filter.upper.clean", (root() / "upper.sh").string()});
  run_git(project_dir(), {"config", "filter.upper.required", "true"});
  write_file(project_dir() / ".git/info/attributes", "*.txt filter=upper\n");
  write_file(project_dir() / "b.txt", "secret\n");

  const std::string project = project_dir().string();
  ASSERT_TRUE(answer({.project_path = project, .action = "status"}));
  EXPECT_FALSE(stdfs::exists(marker()));
  ASSERT_TRUE(answer({.project_path = project, .action = "stage", .paths = std::vector<std::string>{"b.txt"}}));
  EXPECT_TRUE(stdfs::exists(marker()));
  EXPECT_EQ(run_git(project_dir(), {"cat-file", "blob", ":b.txt"}), "SECRET\n");
}

// The hooks of a commit the user asks for search the user's own path, as
// in a terminal opened in the project: a relative entry there (a project's
// node_modules/.bin) finds what the hook names from the project.
TEST_F(RepositoryProgramsTest, CommittingRunsHooksWithTheUsersOwnSearchPath) {
  init_repo(project_dir());
  write_file(project_dir() / "a.txt", "a\n");
  run_git(project_dir(), {"add", "a.txt"});
  write_script(project_dir() / "node_modules/.bin/lint-staged", "#!/bin/sh\n: > '" + marker().string() + "'\n");
  write_script(project_dir() / ".git/hooks/pre-commit", "#!/bin/sh\nexec lint-staged\n");
  set_env("PATH", "node_modules/.bin:" + env::value("PATH").value_or("/usr/bin:/bin"));

  auto committed = answer({.project_path = project_dir().string(), .action = "commit", .message = "first"});
  ASSERT_TRUE(committed) << committed.error();
  EXPECT_TRUE(stdfs::exists(marker()));
  EXPECT_EQ(text::trim(run_git(project_dir(), {"log", "-1", "--format=%s"})), "first");
}

// A partial clone fetches a missing object from its promisor remote, and
// the fetch runs what the repository names for it (an ssh command, an
// upload-pack program, a proxy). Here a.txt's blob is missing: show reads
// it, and status (the panel's and the project's summary) compares it with
// the staged rename a2.txt. No view fetches it.
TEST_F(RepositoryProgramsTest, ViewsFetchNoMissingObject) {
  struct Case {
    std::string url, key;
  };
  const Case cases[] = {
      {"ssh://example.invalid/x", "core.sshCommand"},
      {(root() / "origin").string(), "remote.origin.uploadpack"},
      {"git://example.invalid/x", "core.gitProxy"},
  };
  std::string lines;
  for (int i = 0; i < 200; ++i) lines += std::to_string(i) + "\n";
  write_script(root() / "fetch.sh", "#!/bin/sh\n: > '" + marker().string() + "'\nexit 1\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    stdfs::remove_all(project_dir());
    stdfs::create_directories(project_dir());
    init_repo(project_dir());
    write_file(project_dir() / "a.txt", lines);
    commit_all(project_dir(), "first");
    run_git(project_dir(), {"mv", "a.txt", "a2.txt"});
    write_file(project_dir() / "a2.txt", lines + "more\n");
    run_git(project_dir(), {"add", "a2.txt"});
    const std::string blob = text::trim(run_git(project_dir(), {"rev-parse", "HEAD:a.txt"}));
    stdfs::remove(project_dir() / ".git/objects" / blob.substr(0, 2) / blob.substr(2));
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"core.repositoryformatversion", "1"},
                                     {"extensions.partialClone", "origin"},
                                     {"remote.origin.url", c.url},
                                     {c.key, (root() / "fetch.sh").string()}}) {
      run_git(project_dir(), {"config", key, value});
    }

    for (const GitActionRequest& view : {GitActionRequest{.action = "status"},
                                         GitActionRequest{.action = "show", .path = "a.txt"}}) {
      SCOPED_TRACE(view.action);
      stdfs::remove(marker());
      GitActionRequest request = view;
      request.project_path = project_dir().string();
      (void)git_action_in(request);  // the object cannot be read; what matters is what ran
      EXPECT_FALSE(stdfs::exists(marker()));
    }
    // The summary shown when the project opens reads the same status.
    stdfs::remove(marker());
    (void)files::get_git_context_blocking(project_dir().string());
    EXPECT_FALSE(stdfs::exists(marker())) << "git context";
  }
}

// Commit texts that hold the separators of a field-separated listing.
TEST_F(RepositoryProgramsTest, LogEntriesCannotBeForgedByCommitText) {
  init_repo(project_dir());
  struct Case {
    std::string author;
    std::string message;
  };
  const Case cases[] = {
      {"Ann", "sub\x1ejected\x1fX"},
      {"Eve\x1fX", "plain"},
      {"Rec\x1e", "ends\x1e\x1e"},
  };
  std::string stream;
  int when = 1700000000;
  for (const auto& c : cases) {
    const std::string at = std::to_string(++when);
    stream += "commit refs/heads/main\nauthor " + c.author + " <a@example.com> " + at +
              " +0000\ncommitter C <c@example.com> " + at + " +0000\ndata " +
              std::to_string(c.message.size()) + "\n" + c.message + "\n";
  }
  process::RunOptions import;
  import.spawn.argv = {"git", "fast-import", "--quiet"};
  import.spawn.cwd = project_dir();
  import.stdin_data = stream;
  auto imported = process::run_bounded(import, process::deadline_in(std::chrono::seconds(60)));
  ASSERT_TRUE(imported && imported->status.success()) << (imported ? imported->err : imported.error());

  auto log = answer({.project_path = project_dir().string(), .action = "log"});
  ASSERT_TRUE(log) << log.error();
  ASSERT_EQ(log->size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[std::size(cases) - 1 - i];  // newest first
    const Json& entry = (*log)[i];
    EXPECT_EQ(entry["author"], c.author) << i;
    EXPECT_EQ(entry["subject"], c.message) << i;
    EXPECT_EQ(entry["sha"].get<std::string>().size(), 40u) << i;
    EXPECT_EQ(entry["date"], "2023-11-14T22:13:2" + std::to_string(3 - i) + "+00:00") << i;
  }
}

// A commit message longer than git's output cap: the log says it is too
// large instead of reading it whole (or passing for an empty one).
TEST_F(RepositoryProgramsTest, ALogTooLargeToReadSaysSo) {
  init_repo(project_dir());
  const std::string message(git::kOutputCap + 1024, 'm');
  const std::string stream = "commit refs/heads/main\ncommitter C <c@example.com> 1700000000 +0000\ndata " +
                             std::to_string(message.size()) + "\n" + message + "\n";
  process::RunOptions import;
  import.spawn.argv = {"git", "fast-import", "--quiet"};
  import.spawn.cwd = project_dir();
  import.stdin_data = stream;
  auto imported = process::run_bounded(import, process::deadline_in(std::chrono::seconds(60)));
  ASSERT_TRUE(imported && imported->status.success()) << (imported ? imported->err : imported.error());

  auto log = answer({.project_path = project_dir().string(), .action = "log"});
  ASSERT_FALSE(log.has_value());
  EXPECT_EQ(log.error(), "git log: a saída do git passou de 64 MB");
}

// git's cause survives, whichever stream git wrote it to.
TEST_F(RepositoryProgramsTest, ErrorsKeepGitsCause) {
  init_repo(project_dir());
  write_file(project_dir() / "a.txt", "a\n");
  commit_all(project_dir(), "first");
  write_file(project_dir() / "b.txt", "b\n");
  const std::string project = project_dir().string();

  auto nothing = answer({.project_path = project, .action = "commit", .message = "m"});
  EXPECT_EQ(nothing.error(), "git commit: nothing added to commit but untracked files present (use \"git add\" to track)");

  write_file(project_dir() / ".git/index.lock", "");
  auto held = answer({.project_path = project, .action = "stage", .paths = std::vector<std::string>{"b.txt"}});
  EXPECT_EQ(held.error(), "git add: fatal: Unable to create '" + (project_dir() / ".git/index.lock").string() +
                              "': File exists.");
}

TEST(FailureText, CauseLineFromEitherStream) {
  struct Case {
    std::string err, out, expected;
  };
  const Case cases[] = {
      {"", "", "git x: "},
      {"one\ntwo\nthree\nfour\n", "", "git x: two three four"},
      {"fatal: first\n\nb\nc\nd\n", "", "git x: fatal: first"},
      {"error: a\nfatal: b\nc\nd\n", "", "git x: fatal: b c d"},
      {"error: a\nfatal: b\nc\nd\ne\n", "", "git x: error: a"},
      {"a\nb\nfatal: c\nd\n", "", "git x: b fatal: c d"},
      {"", "On branch main\nnothing to commit, working tree clean\n\n", "git x: nothing to commit, working tree clean"},
      {"hint: a\n", "status lines\n", "git x: hint: a"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_text("x", c.err, c.out), c.expected) << c.err << "|" << c.out;
}

}  // namespace
}  // namespace tarvo::git_panel
