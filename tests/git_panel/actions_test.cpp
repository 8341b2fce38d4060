/*
 * Runs git panel actions on real repositories in a test folder and checks the exact JSON or error
 * text they answer, then what git and the files show afterwards. Requests pass through act, which
 * fills in the project path, calls git_action_in, holds the answer against its declared shape and
 * encodes it; ok adds the demand that the action succeed. Effects are read back with separate git
 * runs, so an action's own answer is not the sole evidence. Towards the end, one test calls the
 * runner with a shell script in git's place, and another enters through the command registry to
 * check how request JSON is decoded. Environment variables and the working folder belong to the
 * whole process, so the order in which tests change them matters.
 */
#include "git_panel/actions.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "git_panel/commands.h"
#include "git_panel/runner.h"
#include "support/text.h"
#include "testlib/git_repo.h"
#include "testlib/growth.h"

namespace tarvo::git_panel {
namespace {

namespace stdfs = std::filesystem;
using Paths = std::vector<std::string>;

class GitPanelTest : public testing::GitRepoTest {
 protected:
  void SetUp() override {
    GitRepoTest::SetUp();
    // The test folder must not be taken for part of an enclosing repository.
    set_env("GIT_CEILING_DIRECTORIES", root().string());
  }

  std::string project() const { return project_dir().string(); }
  void put(const std::string& relative, const std::string& body = "x\n") { write_file(project_dir() / relative, body); }

  // The answer as the command writes it.
  Result<Json> act(GitActionRequest request) {
    // An empty project path is replaced here, so a test cannot use act to see how an empty path
    // itself is answered.
    if (request.project_path.empty()) request.project_path = project();
    auto r = git_action_in(request);
    if (!r) return fail(std::move(r).error());
    // Each action answers the shape its case declares, every object with
    // its keys in ascending byte order.
    const auto declared = kGitAnswer.case_of(request.action);
    // A mismatch is recorded without stopping, so the caller still gets the JSON and its own
    // checks add to the report.
    EXPECT_TRUE(declared && kGitAnswer.answers(*declared, *r)) << request.action;
    Json written = kGitAnswer.encode(*r);
    // The same value is written once in its own key order and once sorted; the two texts are equal
    // just when the encoder already put the keys in order.
    EXPECT_EQ(json::dump_compact(written), json::dump_sorted(written));
    return written;
  }
  // On failure this records the error and returns a null Json, so the test runs on and later
  // lookups work on null. Use act where the error itself is the subject.
  Json ok(GitActionRequest request) {
    auto r = act(std::move(request));
    EXPECT_TRUE(r) << r.error();
    return r ? *r : Json();
  }
  // Lists what differs between the index and HEAD, one path a line in git's order, with unusual
  // names quoted by git. An empty string means nothing is staged.
  std::string staged() { return run_git(project_dir(), {"diff", "--cached", "--name-only"}); }
  std::string head() { return text::trim(run_git(project_dir(), {"rev-parse", "HEAD"})); }

  // Adds `count` empty commits on main in one git run.
  void add_commits(int count) {
    // Commits that follow one another on the same branch within one import need no parent line:
    // each takes the one before it as parent. This counts on main not existing yet, because a new
    // import does not pick up an existing tip by itself.
    std::string stream;
    for (int i = 1; i <= count; ++i) {
      const std::string msg = "c" + std::to_string(i);
      // The number after "data" must be the message's exact byte count, such as 2 for "c7" and 4
      // for "c205". Times rise by one second per commit, so the log has a definite order with the
      // highest number first.
      stream += "commit refs/heads/main\ncommitter T <t@e> " + std::to_string(1700000000 + i) + " +0000\ndata " +
                std::to_string(msg.size()) + "\n" + msg + "\n";
    }
    process::RunOptions options;
    options.spawn.argv = {"git", "fast-import", "--quiet"};
    options.spawn.cwd = project_dir();
    options.stdin_data = stream;
    auto out = process::run_bounded(options, process::deadline_in(std::chrono::seconds(60)));
    // A fatal assertion leaves this helper alone; the calling test goes on with whatever commits
    // exist.
    ASSERT_TRUE(out && out->status.success()) << (out ? out->err : out.error());
  }
};

TEST_F(GitPanelTest, DispatchRefusals) {
  put("file.txt");
  // The working folder is shared by the whole process, so it is saved here and put back after the
  // loop. The first case gives a relative project path, which must be refused wherever the process
  // stands.
  const auto before = stdfs::current_path();
  stdfs::current_path(root());
  struct Case {
    std::string project;
    std::string action;
    std::string error;
  };
  // The path with a zero byte would shrink to the existing project folder if it were cut there as
  // a C string, hence the explicit length of 3. The action cases show that names match exactly:
  // neither case nor surrounding spaces are forgiven, and the error repeats the name as given.
  const Case cases[] = {
      {"project", "status", "A pasta do projeto não existe."},
      {project() + "/missing", "status", "A pasta do projeto não existe."},
      {project() + "/file.txt", "status", "A pasta do projeto não existe."},
      {project() + std::string("\0/x", 3), "status", "A pasta do projeto não existe."},
      {project(), "Status", "Ação Git desconhecida: Status"},
      {project(), " status", "Ação Git desconhecida:  status"},
      {project(), "push", "Ação Git desconhecida: push"},
  };
  for (const auto& c : cases) {
    auto r = act({.project_path = c.project, .action = c.action});
    EXPECT_EQ(r ? json::dump_compact(*r) : r.error(), c.error) << c.project << " " << c.action;
  }
  stdfs::current_path(before);
}

TEST_F(GitPanelTest, OutsideARepository) {
  // For status, a folder without a repository is a normal answer, with nulls and zero counts. The
  // stage and log actions below fail instead, at the rev-parse step that precedes their own git
  // command.
  EXPECT_EQ(json::dump_compact(ok({.action = "status"})),
            R"({"ahead":0,"behind":0,"branch":null,"files":[],"isRepository":false,"root":null,"upstream":null})");
  auto staged = act({.action = "stage", .paths = Paths{"a"}});
  ASSERT_FALSE(staged);
  EXPECT_TRUE(staged.error().starts_with("git rev-parse: fatal: not a git repository")) << staged.error();
  EXPECT_TRUE(act({.action = "log"}).error().starts_with("git rev-parse: "));
}

TEST_F(GitPanelTest, InitThenStatus) {
  // The project has no repository until this call, unlike most tests here, which prepare one with
  // init_repo. The status below then sees an unborn main, so no commit is needed for a branch name
  // to be answered.
  EXPECT_EQ(json::dump_compact(ok({.action = "init"})), R"({"root":")" + project() + R"("})");
  put("b.txt");
  put("dir/a b.txt");
  EXPECT_EQ(json::dump_compact(ok({.action = "status"})),
            R"({"ahead":0,"behind":0,"branch":"main","files":[)"
            R"({"index":null,"path":"b.txt","worktree":"untracked"},)"
            R"({"index":null,"path":"dir/a b.txt","worktree":"untracked"}],)"
            R"("isRepository":true,"root":")" +
                project() + R"(","upstream":null})");
}

TEST_F(GitPanelTest, InitNeverWritesThroughALinkedGitFolderOutside) {
  // A .git link that leads out of the project (or dangles) would have git
  // lay a repository out in that folder; one that stays inside is git's.
  const stdfs::path outside = root() / "outside";
  stdfs::create_directories(outside);
  stdfs::create_directories(project_dir() / "kept");
  const std::string refused = "A pasta .git do projeto aponta para fora do projeto; o repositório não foi criado.";
  struct Case {
    stdfs::path target;
    std::string answer;
  };
  const Case cases[] = {
      {outside, refused},
      {root() / "missing", refused},
      {"kept", R"({"root":")" + project() + R"("})"},
  };
  for (const auto& c : cases) {
    // The relative target "kept" is resolved from the folder that holds the link, so it leads to
    // the project's own subfolder.
    stdfs::create_directory_symlink(c.target, project_dir() / ".git");
    auto r = act({.action = "init"});
    EXPECT_EQ(r ? json::dump_compact(*r) : r.error(), c.answer) << c.target;
    // Checked after every case, including the accepted one, so a refusal that comes after git has
    // already written would still fail the test.
    EXPECT_TRUE(stdfs::is_empty(outside)) << c.target;
    EXPECT_FALSE(stdfs::exists(root() / "missing")) << c.target;
    // Removes the link itself and leaves its target, which frees the name for the next case and
    // keeps the repository in "kept" for the last check.
    stdfs::remove(project_dir() / ".git");
  }
  // HEAD in the target shows that git really followed the link that stays inside, so the success
  // answer was not given without any work.
  EXPECT_TRUE(stdfs::exists(project_dir() / "kept" / "HEAD"));
}

TEST_F(GitPanelTest, SubfolderWorksRelativeToTheTopLevel) {
  init_repo(project_dir());
  put("src/app/main.ts");
  const std::string sub = (project_dir() / "src/app").string();
  const Json status = ok({.project_path = sub, .action = "status"});
  EXPECT_EQ(status["root"], project());
  EXPECT_EQ(status["files"][0]["path"], "src/app/main.ts");
  // The path is given from the top level although the project is src/app; read from the subfolder,
  // it would point to src/app/src/app/main.ts. The doubled slash and "./" must be gone before git
  // sees the name.
  ASSERT_TRUE(act({.project_path = sub, .action = "stage", .paths = Paths{"./src//app/main.ts"}}));
  EXPECT_EQ(staged(), "src/app/main.ts\n");
}

// git prints the top level's path as it is, and a folder's name may end in
// white space or a line break: a change asked for in such a project acts in
// it, never in the repository whose name lacks that end.
TEST_F(GitPanelTest, ATopLevelNameEndingInWhiteSpaceIsKept) {
  init_repo(project_dir());
  put("a.txt", "original\n");
  commit_all(project_dir(), "first");
  // Both repositories hold a.txt in an edited state, so a discard that lands in the wrong one
  // shows up as "original" here.
  put("a.txt", "edited\n");
  for (const char* end : {" ", "\t", "\n"}) {
    // The sibling's path is the project's path plus one character, so trimming git's output would
    // turn the one into the other.
    const stdfs::path other = project() + end;
    stdfs::create_directories(other);
    init_repo(other);
    write_file(other / "a.txt", "original\n");
    commit_all(other, "first");
    write_file(other / "a.txt", "edited\n");
    const auto discarded = act({.project_path = other.string(), .action = "discard", .paths = Paths{"a.txt"}});
    // This stands before the line-break exception below, so the neighbour must be untouched even
    // when the action is refused.
    EXPECT_EQ(read_file(project_dir() / "a.txt"), "edited\n");
    // A line break splits the lines that name the repository's folders, and
    // the views refuse what they cannot read then.
    if (std::string_view(end) == "\n" && !discarded) continue;
    ASSERT_TRUE(discarded) << discarded.error();
    EXPECT_EQ(read_file(other / "a.txt"), "original\n");
  }
}

// A git that started us (a hook, say) leaves the variables that point its
// own runs at a repository in our environment: the project's changes still
// go to the project's repository, never to the one they name.
TEST_F(GitPanelTest, RepositoryVariablesInheritedDoNotMoveTheRepository) {
  init_repo(project_dir());
  put("a.txt", "original\n");
  commit_all(project_dir(), "first");
  put("a.txt", "edited\n");
  const stdfs::path other = root() / "other";
  stdfs::create_directories(other);
  init_repo(other);
  write_file(other / "a.txt", "theirs\n");
  commit_all(other, "first");
  write_file(other / "a.txt", "theirs, edited\n");
  const std::pair<const char*, stdfs::path> inherited[] = {
      {"GIT_DIR", other / ".git"}, {"GIT_WORK_TREE", other}, {"GIT_INDEX_FILE", other / ".git/index"}};
  // Each variable is tried by itself, so one that leaks through cannot hide behind another that is
  // handled.
  for (const auto& [name, value] : inherited) {
    set_env(name, value.string());
    const auto staged_now = act({.action = "stage", .paths = Paths{"a.txt"}});
    ::unsetenv(name);
    // The variable has been removed by now, so the git runs that check the result are not
    // themselves led to the other repository.
    ASSERT_TRUE(staged_now) << name << ": " << staged_now.error();
    EXPECT_EQ(staged(), "a.txt\n") << name;
    EXPECT_EQ(run_git(other, {"diff", "--cached", "--name-only"}), "") << name;
    // Both indexes are emptied after each round. Otherwise a.txt, staged in the first round, would
    // satisfy the check in the next even if that action had gone elsewhere.
    run_git(project_dir(), {"reset", "-q"});
    run_git(other, {"reset", "-q"});
  }
}

// A moved file added with intent to add is a rename in the work tree's
// column: its source is not an entry, and the next change is still seen.
TEST_F(GitPanelTest, WorkTreeRenameKeepsTheNextEntry) {
  init_repo(project_dir());
  put("README.md", "hello\n");
  put("other.txt", "one\n");
  commit_all(project_dir(), "first");
  stdfs::rename(project_dir() / "README.md", project_dir() / "docs.md");
  // An intent-to-add entry has no content in the index, so git pairs docs.md with the vanished
  // README.md on the work tree side and the index column stays null.
  run_git(project_dir(), {"add", "-N", "docs.md"});
  // This entry sorts right after docs.md, so it is the one that would be lost or garbled if the
  // rename's extra source path were counted wrongly.
  put("other.txt", "one\ntwo\n");
  EXPECT_EQ(json::dump_compact(ok({.action = "status"})["files"]),
            R"([{"from":"README.md","index":null,"path":"docs.md","worktree":"renamed"},)"
            R"({"index":null,"path":"other.txt","worktree":"modified"}])");
}

TEST_F(GitPanelTest, StageRefusals) {
  init_repo(project_dir());
  struct Case {
    std::optional<std::vector<std::string>> paths;
    std::string error;
  };
  // A missing list and an empty one get the same refusal. The loop runs each case through three
  // actions, so they must share these checks and their wording.
  const Case cases[] = {
      {std::nullopt, "Escolha ao menos um arquivo."},
      {std::vector<std::string>{}, "Escolha ao menos um arquivo."},
      {std::vector<std::string>{"../secret"}, "O caminho precisa ficar dentro do projeto."},
      {std::vector<std::string>{"/etc/passwd"}, "Caminho de arquivo inválido."},
  };
  for (const auto& c : cases) {
    for (const char* action : {"stage", "unstage", "discard"}) {
      EXPECT_EQ(act({.action = action, .paths = c.paths}).error(), c.error) << action;
    }
  }
  // A well-formed path passes those checks even if no such file exists; here git itself refuses,
  // and its message is passed on behind the name of the subcommand.
  auto missing = act({.action = "stage", .paths = Paths{"missing.txt"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "git add: fatal: pathspec 'missing.txt' did not match any files");
}

TEST_F(GitPanelTest, UnstageBeforeAndAfterTheFirstCommit) {
  init_repo(project_dir());
  put("a.txt");
  put("b.txt");
  ASSERT_TRUE(act({.action = "stage", .paths = Paths{"a.txt", "b.txt"}}));
  EXPECT_EQ(staged(), "a.txt\nb.txt\n");
  // Before the first commit there is no HEAD to reset to, so the entry has to be taken out of the
  // index while the file stays on disk.
  ASSERT_TRUE(act({.action = "unstage", .paths = Paths{"a.txt"}}));  // rm --cached
  EXPECT_EQ(staged(), "b.txt\n");
  EXPECT_TRUE(stdfs::exists(project_dir() / "a.txt"));

  // From here HEAD exists, and unstaging has to bring back the committed entry instead of removing
  // it; the edited work tree file must survive.
  commit_all(project_dir(), "first");
  put("a.txt", "changed\n");
  ASSERT_TRUE(act({.action = "stage", .paths = Paths{"a.txt"}}));
  EXPECT_EQ(staged(), "a.txt\n");
  ASSERT_TRUE(act({.action = "unstage", .paths = Paths{"a.txt"}}));  // reset
  EXPECT_EQ(staged(), "");
  EXPECT_EQ(read_file(project_dir() / "a.txt"), "changed\n");
}

TEST_F(GitPanelTest, DiscardRestoresTrackedAndDeletesUntracked) {
  init_repo(project_dir());
  put("tracked.txt", "original\n");
  put("keep.txt", "original\n");
  commit_all(project_dir(), "first");
  put("tracked.txt", "edited\n");
  put("keep.txt", "edited\n");
  put("new/untracked.txt");
  // One request mixes both kinds of path, so the action must sort them itself: the tracked file is
  // restored, the untracked one deleted. The edit in keep.txt was not named and has to remain.
  ASSERT_TRUE(act({.action = "discard", .paths = Paths{"tracked.txt", "new/untracked.txt"}}));
  EXPECT_EQ(read_file(project_dir() / "tracked.txt"), "original\n");
  EXPECT_FALSE(stdfs::exists(project_dir() / "new/untracked.txt"));
  EXPECT_EQ(read_file(project_dir() / "keep.txt"), "edited\n");
}

TEST_F(GitPanelTest, DiscardingManyUntrackedFilesCostsTimeInProportionToThem) {
  // Each path asked for must not be sought among every untracked file.
  init_repo(project_dir());
  put("keep.txt");
  commit_all(project_dir(), "first");
  const auto cost = [&](size_t files) {
    Paths paths;
    for (size_t i = 0; i < files; ++i) {
      // Counting from 1,000,000 keeps the names equally long, and their long common start makes
      // each comparison run almost to the end, so a search through the whole list becomes costly.
      paths.push_back("generated/output-of-a-build-step-" + std::to_string(1'000'000 + i) + ".txt");
      put(paths.back());
    }
    // The clock starts after the files are written, so the cost of creating them is left out of
    // the measurement.
    const double start = tarvo::testing::cpu_seconds();
    EXPECT_TRUE(act({.action = "discard", .paths = paths}));
    const double spent = tarvo::testing::cpu_seconds() - start;
    EXPECT_FALSE(stdfs::exists(project_dir() / paths.back()));
    return spent;
  };
  constexpr size_t kSmall = 600;
  constexpr size_t kGrowth = 16;
  // With 16 times the files, linear work costs about 16 times as much, while a search of every
  // file for every path would cost about 256 times as much.
  tarvo::testing::expect_proportional_growth(cost, kSmall, kGrowth);
}

TEST_F(GitPanelTest, PathsAreFileNamesNotPatterns) {
  init_repo(project_dir());
  put("keep.txt");
  commit_all(project_dir(), "first");
  // Read as patterns, these names would also clean ab.txt and stage sb.txt.
  put("a*.txt");
  put("ab.txt");
  ASSERT_TRUE(act({.action = "discard", .paths = Paths{"a*.txt"}}));
  EXPECT_FALSE(stdfs::exists(project_dir() / "a*.txt"));
  EXPECT_TRUE(stdfs::exists(project_dir() / "ab.txt"));
  put("s?.txt");
  put("sb.txt");
  ASSERT_TRUE(act({.action = "stage", .paths = Paths{"s?.txt"}}));
  EXPECT_EQ(staged(), "s?.txt\n");
  // Read as git's pathspec syntax, ":(top)" would find the existing sb.txt and stage it. As a
  // literal name it matches no file, so git add has to fail.
  EXPECT_TRUE(act({.action = "stage", .paths = Paths{":(top)sb.txt"}}).error().starts_with("git add: "));
}

// A selection whose names together pass the system's limit on a command
// line is staged, unstaged and discarded whole. Long names keep their count
// low: git matches each file against every name given.
TEST_F(GitPanelTest, SelectionsPastTheCommandLineLimitAreActedOnWhole) {
  // Each folder name has 240 characters and each file name 206, which stays below the usual limit
  // of 255 for one path component.
  const std::string folders = std::string(240, 'a') + "/" + std::string(240, 'b') + "/" + std::string(240, 'c') + "/";
  init_repo(project_dir());
  put("keep.txt", "original\n");
  Paths tracked, untracked;
  size_t bytes = 0;
  for (size_t i = 0; bytes <= static_cast<size_t>(::sysconf(_SC_ARG_MAX)); ++i) {
    const std::string name = folders + std::string(200, 'n') + std::to_string(100'000 + i);
    tracked.push_back("t/" + name);
    untracked.push_back("u/" + name);
    // Counts both names with their closing zero bytes: 2 * (931 + 1) = 1864 a round. With a limit
    // of 2,097,152 bytes the loop ends after 1126 rounds, which gives 2252 names.
    bytes += 2 * (tracked.back().size() + 1);
  }
  for (const auto& path : tracked) put(path, "original\n");
  commit_all(project_dir(), "first");
  for (const auto& path : tracked) put(path, "edited\n");
  for (const auto& path : untracked) put(path);
  put("keep.txt", "edited\n");
  Paths all = tracked;
  all.insert(all.end(), untracked.begin(), untracked.end());

  ASSERT_TRUE(act({.action = "stage", .paths = all}));
  const std::string listed = staged();
  // Git prints one line per staged file, and these names need no quoting, so the number of line
  // feeds equals the number of paths. A batch that was dropped would leave the count short.
  EXPECT_EQ(static_cast<size_t>(std::count(listed.begin(), listed.end(), '\n')), all.size());
  ASSERT_TRUE(act({.action = "unstage", .paths = all}));
  EXPECT_EQ(staged(), "");
  ASSERT_TRUE(act({.action = "discard", .paths = all}));
  for (const auto& path : tracked) ASSERT_EQ(read_file(project_dir() / path), "original\n") << path;
  for (const auto& path : untracked) ASSERT_FALSE(stdfs::exists(project_dir() / path)) << path;
  // The leading space means the index is unchanged. This single line shows that no tracked edit or
  // untracked file is left over, and that keep.txt, which was not selected, kept its edit.
  EXPECT_EQ(run_git(project_dir(), {"status", "--porcelain"}), " M keep.txt\n");
}

// Names that hold glob characters or a line feed name their own file alone
// in every action.
TEST_F(GitPanelTest, NamesWithGlobCharactersOrALineFeedNameOneFile) {
  init_repo(project_dir());
  const Paths odd = {"a*.txt", "line\nfeed.txt", "[ab].txt"};
  // Each of these is what a misreading would hit: "a*.txt" as a pattern matches ab.txt and a.txt,
  // "[ab].txt" matches a.txt and b.txt, and a name cut at its line feed becomes "line".
  const Paths near = {"ab.txt", "line", "a.txt", "b.txt"};
  for (const auto& path : odd) put(path);
  for (const auto& path : near) put(path);
  // Git sorts by bytes, so "[" (0x5b) comes before "a" (0x61), and it prints the name with the
  // line feed in quotes with an escape.
  const std::string odd_staged = "[ab].txt\na*.txt\n\"line\\nfeed.txt\"\n";
  ASSERT_TRUE(act({.action = "stage", .paths = odd}));
  EXPECT_EQ(staged(), odd_staged);
  ASSERT_TRUE(act({.action = "unstage", .paths = odd}));  // rm --cached
  EXPECT_EQ(staged(), "");

  // Nothing is staged at this point, so the commit has to be allowed empty. It exists to give the
  // repository a HEAD, which moves unstage to its other way of working.
  run_git(project_dir(), {"commit", "-q", "--allow-empty", "-m", "first"});
  ASSERT_TRUE(act({.action = "stage", .paths = odd}));
  EXPECT_EQ(staged(), odd_staged);
  // Leaving "a*.txt" out of the request shows that the entries not named stay staged.
  ASSERT_TRUE(act({.action = "unstage", .paths = Paths{"line\nfeed.txt", "[ab].txt"}}));  // reset
  EXPECT_EQ(staged(), "a*.txt\n");
  ASSERT_TRUE(act({.action = "unstage", .paths = Paths{"a*.txt"}}));
  // None of these files is in HEAD or the index any more, so discard deletes them; the second half
  // repeats the check with committed files, which are restored instead.
  ASSERT_TRUE(act({.action = "discard", .paths = odd}));
  for (const auto& path : odd) EXPECT_FALSE(stdfs::exists(project_dir() / path)) << path;
  for (const auto& path : near) EXPECT_TRUE(stdfs::exists(project_dir() / path)) << path;

  // Tracked, each restored alone.
  for (const auto& path : odd) put(path, "original\n");
  for (const auto& path : near) put(path, "original\n");
  commit_all(project_dir(), "second");
  for (const auto& path : odd) put(path, "edited\n");
  for (const auto& path : near) put(path, "edited\n");
  ASSERT_TRUE(act({.action = "discard", .paths = odd}));
  for (const auto& path : odd) EXPECT_EQ(read_file(project_dir() / path), "original\n") << path;
  for (const auto& path : near) EXPECT_EQ(read_file(project_dir() / path), "edited\n") << path;
}

TEST_F(GitPanelTest, CommitTrimsTheMessageAndAnswersTheSha) {
  init_repo(project_dir());
  put("a.txt");
  run_git(project_dir(), {"add", "a.txt"});
  // A message of nothing but white space counts as no message, with the same error as a missing
  // one.
  EXPECT_EQ(act({.action = "commit", .message = " \n "}).error(), "Escreva a mensagem do commit.");
  EXPECT_EQ(act({.action = "commit"}).error(), "Escreva a mensagem do commit.");
  const Json answer = ok({.action = "commit", .message = "  first commit \n"});
  EXPECT_EQ(answer["sha"], head());
  // The format prints the message with its line end and the log adds another, hence two line
  // feeds. The blanks around the given text must be gone.
  EXPECT_EQ(run_git(project_dir(), {"log", "-1", "--format=%B"}), "first commit\n\n");
  // The only change was committed above, so here it is git that refuses and not the message check.
  auto nothing = act({.action = "commit", .message = "again"});
  ASSERT_FALSE(nothing);
  EXPECT_TRUE(nothing.error().starts_with("git commit: ")) << nothing.error();
}

TEST_F(GitPanelTest, SwitchAndBranches) {
  init_repo(project_dir());
  put("a.txt");
  commit_all(project_dir(), "first");
  // These names are refused before git switch runs, as the fixed error text shows. An unknown but
  // well-formed name such as "nope" further down does reach git and brings back git's error.
  for (const char* bad : {"-x", "a..b", "my branch", "a:b", "a~1", ""}) {
    EXPECT_EQ(act({.action = "switch", .branch = bad}).error(), "Nome de branch inválido.") << bad;
  }
  EXPECT_EQ(act({.action = "switch"}).error(), "Nome de branch inválido.");
  // Outer spaces are trimmed before the name is checked, while the inner space of "my branch"
  // above makes a name invalid.
  EXPECT_EQ(json::dump_compact(ok({.action = "switch", .branch = " feature/x ", .create = true})),
            R"({"current":"feature/x"})");
  EXPECT_EQ(json::dump_compact(ok({.action = "branches"})),
            R"({"branches":["feature/x","main"],"current":"feature/x"})");
  ASSERT_TRUE(act({.action = "switch", .branch = "main"}));
  EXPECT_EQ(ok({.action = "branches"})["current"], "main");
  EXPECT_TRUE(act({.action = "switch", .branch = "nope"}).error().starts_with("git switch: "));

  // With a detached HEAD no branch is current, so the answer is null and not a commit id or a
  // placeholder text.
  run_git(project_dir(), {"checkout", "-q", "--detach"});
  EXPECT_TRUE(ok({.action = "branches"})["current"].is_null());
}

// git keeps white space other than ASCII in a branch name (a no-break
// space, an ideographic space): the names are answered as git gives them.
TEST_F(GitPanelTest, BranchNamesAreAnsweredAsGitGivesThem) {
  init_repo(project_dir());
  put("a.txt");
  commit_all(project_dir(), "first");
  const std::string spaced = "\xc2\xa0n\xe3\x80\x80";
  // The branch is made by git directly, since valid_branch refuses white space of this kind.
  run_git(project_dir(), {"switch", "-q", "-c", spaced});
  const Json branches = ok({.action = "branches"});
  // Trimming by Unicode rules would strip both ends of the name and leave "n", which names no
  // branch here.
  EXPECT_EQ(branches["branches"], Json::array({"main", spaced}));
  EXPECT_EQ(branches["current"], spaced);
}

TEST_F(GitPanelTest, LogLimits) {
  init_repo(project_dir());
  // A repository without commits gives an empty list, not git's error about the unborn branch.
  EXPECT_EQ(json::dump_compact(ok({.action = "log"})), "[]");
  add_commits(205);
  struct Case {
    std::optional<uint32_t> limit;
    size_t expected;
  };
  // No limit means 30, zero is raised to 1, and 1000 is cut to 200. The 205 commits exceed that
  // cap, so the cap and not the length of the history decides the last count.
  for (const auto& c : {Case{std::nullopt, 30}, Case{0, 1}, Case{5, 5}, Case{1000, 200}}) {
    EXPECT_EQ(ok({.action = "log", .limit = c.limit}).size(), c.expected) << c.limit.value_or(99999);
  }
  const Json first = ok({.action = "log", .limit = 1})[0];
  EXPECT_EQ(first["sha"], head());
  EXPECT_EQ(first["shortSha"], text::trim(run_git(project_dir(), {"rev-parse", "--short", "HEAD"})));
  EXPECT_EQ(first["author"], "T");
  // Commit 205 carries the time 1700000000 + 205, which is 22:13:20 plus 3 minutes 25 seconds.
  EXPECT_EQ(first["date"], "2023-11-14T22:16:45+00:00");
  EXPECT_EQ(first["subject"], "c205");
}

TEST_F(GitPanelTest, ShowAnswers) {
  init_repo(project_dir());
  put("src/a.ts", "export const a = 1;\n");
  put("big.bin", std::string(3 * 1024 * 1024, 'b'));
  // The length is given because the text holds zero bytes, at which a plain C string would end.
  put("logo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  // The zero byte sits at offset 8000, right after 8000 letters, and the file must still count as
  // text: a zero that late does not make it binary.
  put("late-zero.txt", std::string(8000, 'a') + std::string("\0tail", 5));
  commit_all(project_dir(), "first");
  put("src/a.ts", "export const a = 2;\n");
  // HEAD now holds "a = 1" and the index "a = 2", so the text in an answer tells which of the two
  // was read.
  run_git(project_dir(), {"add", "src/a.ts"});

  // Without a ref the committed version is shown; an empty ref is a different request and reads
  // the index.
  auto show = [&](std::optional<std::string> path, std::optional<std::string> ref = std::nullopt) {
    return act({.action = "show", .ref = std::move(ref), .path = std::move(path)});
  };
  EXPECT_EQ(json::dump_compact(*show("./src//a.ts")),
            R"({"binary":false,"exists":true,"path":"src/a.ts","text":"export const a = 1;\n"})");
  EXPECT_EQ((*show("src/a.ts", ""))["text"], "export const a = 2;\n");  // ":path" is the index
  // A path that the revision lacks is answered with exists false, not with an error; the same goes
  // for a revision that cannot be found.
  EXPECT_EQ(json::dump_compact(*show("absent.txt")),
            R"({"binary":false,"exists":false,"path":"absent.txt","text":null})");
  EXPECT_EQ(json::dump_compact(*show("big.bin")),
            R"({"binary":false,"exists":true,"path":"big.bin","text":null,"tooLarge":true})");
  EXPECT_EQ(json::dump_compact(*show("logo.png")), R"({"binary":true,"exists":true,"path":"logo.png","text":null})");
  EXPECT_EQ((*show("late-zero.txt"))["binary"], false);
  EXPECT_EQ(show(std::nullopt).error(), "Caminho de arquivo inválido.");
  EXPECT_EQ(show("../x").error(), "O caminho precisa ficar dentro do projeto.");
  // Option-like revisions name nothing and never reach git as options.
  const stdfs::path planted = root() / "planted";
  // Taken as an option, this would make git write its output to that file, so the missing file
  // afterwards shows that the text was not passed on as one.
  EXPECT_EQ((*show("src/a.ts", "--output=" + planted.string()))["exists"], false);
  EXPECT_EQ((*show("src/a.ts", "-p"))["exists"], false);
  EXPECT_FALSE(stdfs::exists(planted));
  EXPECT_EQ((*show("src/a.ts", "no-such-ref"))["exists"], false);
}

TEST_F(GitPanelTest, RunnerEnvironmentAndFailures) {
  // The script drops the leading "-C folder" pair and then either fails with four lines of error
  // text or prints the variables it received. Its cat would wait if the runner left standard input
  // open.
  write_script(root() / "bin/git",
               "#!/bin/sh\n"
               "[ \"$1\" = -C ] && shift 2\n"
               "if [ \"$1\" = fail ]; then printf 'one\\ntwo\\nthree\\nfour\\n' >&2; exit 3; fi\n"
               "cat\n"  // an empty standard input ends at once
               "printf '%s|%s|%s|%s|%s' \"$GIT_TERMINAL_PROMPT\" \"$GIT_OPTIONAL_LOCKS\" \"$LC_ALL\" "
               "\"$GIT_LITERAL_PATHSPECS\" \"${GIT_GLOB_PATHSPECS-unset}\"\n");
  prepend_path(root() / "bin");
  // Git refuses to run with both literal and glob pathspecs switched on, so an inherited setting
  // has to be removed, not just outweighed. The script prints "unset" when the variable is absent,
  // which differs from an empty value.
  set_env("GIT_GLOB_PATHSPECS", "1");
  auto out = git(project_dir(), {"env"});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, "0|0|C|1|unset");
  // Four lines were written and the last three are kept, joined by spaces; "x" is an argument and
  // does not appear in the prefix.
  EXPECT_EQ(git(project_dir(), {"fail", "x"}).error(), "git fail: two three four");
  // With PATH leading to a folder that does not exist, no git can be found, so the failure comes
  // from starting the program and not from its exit status.
  set_path((root() / "nothing").string());
  EXPECT_EQ(git(project_dir(), {"status"}).error(),
            "Não foi possível executar o git: No such file or directory (os error 2)");
}

// Sends raw JSON through the command registry, so the decoding of arguments is tested too, which
// the typed requests of act bypass.
class GitActionCommandTest : public GitPanelTest {
 protected:
  Result<Json> invoke(Json request) {
    return registry_.invoke("git_action", {{"request", std::move(request)}}, AppHandle(testing::test_context()));
  }
  Registry registry_ = testing::registry_of(commands());
};

TEST_F(GitActionCommandTest, DecodesTheRequestRecord) {
  init_repo(project_dir());
  // An unknown key is ignored and a null for the optional paths counts as absent. The branch list
  // is empty because main has no commit yet, though it is already current.
  auto r = invoke({{"projectPath", project()}, {"action", "branches"}, {"unknown", 1}, {"paths", nullptr}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::dump_compact(*r), R"({"branches":[],"current":"main"})");

  // Unlike paths, create is a plain boolean: it may be left out, as in the request above, but an
  // explicit null is refused.
  auto bad = invoke({{"projectPath", project()}, {"action", "switch"}, {"branch", "x"}, {"create", nullptr}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid args `request` for command `git_action`: invalid type: null, expected a boolean");
  auto missing = invoke({{"action", "status"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "invalid args `request` for command `git_action`: missing field `projectPath`");
}

}  // namespace
}  // namespace tarvo::git_panel
