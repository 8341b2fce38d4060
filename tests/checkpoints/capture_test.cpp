/*
 * Checks checkpoints of a project folder with git itself. A capture stages the project's files in
 * a repository of its own below the data folder, commits them under a ref named by the
 * checkpoint's id, and adds an entry to checkpoints.json. The tests capture through the fixture,
 * then look at the repository, the list and the project folder, and list, diff or restore where
 * that matters. Captures share the mutex in CHECKPOINT_OPERATIONS and do not queue: one that finds
 * it held answers busy.
 */
#include "checkpoints/capture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "checkpoint_env.h"
#include "checkpoints/inspect.h"
#include "checkpoints/operations.h"
#include "checkpoints/restore.h"
#include "support/hash.h"
#include "support/json.h"
#include "support/text.h"

namespace tarvo::checkpoints {
namespace {

namespace stdfs = std::filesystem;

using testing::CheckpointTest;

class CaptureTest : public CheckpointTest {
 protected:
  // Measures the expiry on a clock the test holds still, so the time left for the capture is
  // exact.
  Result<TurnCheckpoint> capture_expiring(int64_t expires_at, const ManualClock& clock) {
    CaptureOptions options;
    options.clock = &clock;
    return create_in_with_expiry(data_dir(), CaptureRequest{project(), std::nullopt, "", expires_at}, options);
  }
  // Reads from disk on each call, so it shows what the last capture wrote.
  Json list_file() const { return json::parse_json(read_file(store_dir() / "checkpoints.json")).value(); }
};

TEST_F(CaptureTest, FirstCaptureCreatesTheStore) {
  put("src/main.ts", "console.log(1)\n");
  const auto c = must_capture("Primeiro");

  // Later steps lean on these settings: core.autocrlf off stores file bytes unchanged,
  // core.quotepath off leaves non-ASCII names unescaped in git's output, and gc.auto 0 keeps git
  // from starting a cleanup of its own.
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"core.autocrlf", "false"}, {"core.quotepath", "false"}, {"gc.auto", "0"},
           {"core.longpaths", "true"}, {"core.bare", "false"}}) {
    EXPECT_EQ(store_git({"config", "--get", key}), value + "\n") << key;
  }
  EXPECT_EQ(read_file(git_dir() / "info" / "exclude"),
            ".git/\nnode_modules/\ntarget/\ndist/\nbuild/\n.next/\n.turbo/\n.venv/\nvenv/\n__pycache__/\n"
            ".tmp-*/\ncoverage/\n*.log\n");

  // Parsing gives back the same text, so the id is a UUID already in its canonical form.
  EXPECT_EQ(hash::parse_uuid(c.id).value_or(""), c.id);
  EXPECT_EQ(c.label, "Primeiro");
  EXPECT_FALSE(c.session_id.has_value());
  EXPECT_TRUE(c.skipped_large_files.empty());
  EXPECT_GT(c.created_at, 0);
  // The ref keeps the commit reachable, so git does not treat it as garbage.
  EXPECT_EQ(store_git({"rev-parse", "refs/tarvo/checkpoints/" + c.id}), c.commit + "\n");
  EXPECT_EQ(store_git({"rev-list", "--parents", "-n", "1", c.commit}), c.commit + "\n");  // no parent
  EXPECT_EQ(store_git({"log", "-1", "--format=%an <%ae>|%cn <%ce>|%s", c.commit}),
            "Tarvo <checkpoints@tarvo.local>|Tarvo <checkpoints@tarvo.local>|Primeiro\n");
  EXPECT_EQ(tree_paths(c.commit), "src/main.ts\n");

  const std::string file = read_file(store_dir() / "checkpoints.json");
  // The file must match the serialized list byte for byte: no final newline, and an empty list of
  // skipped files written out as [] rather than omitted.
  EXPECT_EQ(file, json::dump_pretty(meta_json(CheckpointMeta{project(), {c}})));
  EXPECT_NE(file.back(), '\n');
  EXPECT_NE(file.find("\"skippedLargeFiles\": []"), std::string::npos);
}

TEST_F(CaptureTest, CapturesFormOneParentChain) {
  put("a.txt", "1");
  const auto first = must_capture();
  put("a.txt", "2");
  std::filesystem::remove(project_dir() / "a.txt");
  put("b.txt", "b");
  const auto second = must_capture("", "sessao-1");
  EXPECT_EQ(store_git({"rev-parse", second.commit + "^"}), first.commit + "\n");
  EXPECT_EQ(tree_paths(second.commit), "b.txt\n");  // the deletion is recorded
  EXPECT_EQ(second.session_id, "sessao-1");
  EXPECT_EQ(list_file()["checkpoints"].size(), 2u);
}

TEST_F(CaptureTest, LabelsAreCutNotTrimmed) {
  put("a.txt", "1");
  const std::string long_label(250, 'x');
  EXPECT_EQ(must_capture(long_label).label, std::string(200, 'x'));
  EXPECT_EQ(must_capture("").label, "Checkpoint");
  EXPECT_EQ(must_capture("  a  ").label, "  a  ");
  std::string accented;
  // 201 two-byte characters make 402 bytes. A cut at 200 bytes would leave only 100 of them, so
  // this shows that the limit counts characters.
  for (int i = 0; i < 201; ++i) accented += "é";
  EXPECT_EQ(text::char_count(must_capture(accented).label), 200u);
}

TEST_F(CaptureTest, LargeFilesAndIgnoredPathsStayOut) {
  // The limit is 5 MiB and includes its end: edge.bin at exactly 5242880 bytes is captured,
  // big.bin at 6 MiB is skipped.
  put("big.bin", std::string(6 * 1024 * 1024, 'x'));
  put("edge.bin", std::string(5 * 1024 * 1024, 'y'));
  // Paths ruled out by the store's exclude list or by the project's .gitignore are missing from
  // the tree and from the skipped files too, which name only what was too large.
  put("node_modules/dep/index.js", "x");
  put("run.log", "x");
  put(".gitignore", "secret/\n");
  put("secret/key.txt", "x");
  put("keep.txt", "x");
  const auto c = must_capture();
  EXPECT_EQ(c.skipped_large_files, std::vector<std::string>{"big.bin"});
  EXPECT_EQ(tree_paths(c.commit), ".gitignore\nedge.bin\nkeep.txt\n");
  EXPECT_EQ(list_file()["checkpoints"][0]["skippedLargeFiles"], Json::array({"big.bin"}));

  // A file that grows past the limit drops out of the next snapshot.
  put("keep.txt", std::string(5 * 1024 * 1024 + 1, 'z'));
  // keep.txt was in the last snapshot, so it has to be taken out of the index; merely not staging
  // it would carry its old content into the new tree.
  auto next = must_capture();
  std::sort(next.skipped_large_files.begin(), next.skipped_large_files.end());
  EXPECT_EQ(next.skipped_large_files, (std::vector<std::string>{"big.bin", "keep.txt"}));
  EXPECT_EQ(tree_paths(next.commit), ".gitignore\nedge.bin\n");
}

TEST_F(CaptureTest, ExpiryAndBudget) {
  put("a.txt", "1");
  const ManualClock clock(1'800'000'000'000);
  const int64_t now = clock.now_ms();
  // The last second before the expiry already counts as expired: now + 1000 leaves nothing, while
  // now + 1001 below leaves 1 ms. INT64_MIN is there because subtracting the clock's time from it
  // plainly would overflow.
  for (int64_t expires : {now + 1000, now, now - 5000, INT64_MIN}) {
    auto r = capture_expiring(expires, clock);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "A preparação deste envio expirou antes do checkpoint.");
  }
  EXPECT_FALSE(stdfs::exists(store_dir()));  // nothing was started

  // 1 ms is too short for the git runs, so this capture gets past the expiry check and fails on
  // time instead. The message speaks of 15 seconds whatever the budget was.
  auto tight = capture_expiring(now + 1001, clock);  // a budget of 1 ms
  ASSERT_FALSE(tight.has_value());
  EXPECT_NE(tight.error().find("O checkpoint excedeu o limite de 15 segundos."), std::string::npos) << tight.error();

  auto roomy = capture_expiring(now + 60'000, clock);
  ASSERT_TRUE(roomy.has_value()) << roomy.error();
  EXPECT_EQ(roomy->created_at, now);
  // The time left here would overflow if it were turned into nanoseconds as it stands, yet the
  // capture must work.
  EXPECT_TRUE(capture_expiring(INT64_MAX, clock).has_value());
}

TEST_F(CaptureTest, HeldLockAnswersBusyAtOnce) {
  put("a.txt", "1");
  {
    std::lock_guard held(CHECKPOINT_OPERATIONS.mutex());
    // The capture runs on another thread because a thread may not try to take a plain mutex it
    // already holds.
    auto r = std::async(std::launch::async, [&] { return capture(); }).get();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Outro checkpoint está em andamento; este turno seguirá sem uma nova captura.");
  }
  EXPECT_TRUE(capture().has_value());
}

TEST_F(CaptureTest, TwoCapturesTogetherOneIsBusy) {
  put("a.txt", "1");
  log_git_runs();
  const stdfs::path hold = root() / "hold";
  // The first capture is stopped inside a git run: hold.started shows that it has got there, and
  // hold.release lets it go on. The overlap is thus certain and not a matter of timing.
  set_env("TARVO_GIT_HOLD", hold.string());
  auto first = std::async(std::launch::async, [&] { return capture("primeira"); });
  while (!stdfs::exists(hold.string() + ".started")) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto second = capture("segunda");
  write_file(hold.string() + ".release", "");
  auto done = first.get();
  ASSERT_TRUE(done.has_value()) << done.error();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "Outro checkpoint está em andamento; este turno seguirá sem uma nova captura.");
  EXPECT_EQ(list_file()["checkpoints"].size(), 1u);
}

TEST_F(CaptureTest, KeepsTheNewest200AndDropsTheOldestRef) {
  put("a.txt", "1");
  const auto seed = must_capture();
  // Fill the list to 200 entries that share the seed's commit.
  CheckpointMeta meta{project(), {}};
  std::string refs;
  for (int i = 0; i < 200; ++i) {
    TurnCheckpoint c = seed;
    c.id = hash::uuid_v4();
    meta.checkpoints.push_back(c);
    refs += "create refs/tarvo/checkpoints/" + c.id + " " + seed.commit + "\n";
  }
  write_file(store_dir() / "checkpoints.json", json::dump_pretty(meta_json(meta)));
  write_file(root() / "refs.txt", refs);
  process::RunOptions update;
  // One update-ref run makes all 200 refs. The paths reach the script as $1 and $2 instead of
  // being pasted into it, so spaces in them do not split; the second "sh" fills $0.
  update.spawn.argv = {"sh", "-c", "git --git-dir \"$1\" update-ref --stdin < \"$2\"", "sh", git_dir().string(),
                       (root() / "refs.txt").string()};
  ASSERT_TRUE(process::run_bounded(update, process::deadline_in(std::chrono::seconds(60)))->status.success());

  put("a.txt", "2");
  const auto newest = must_capture("201");
  const Json list = list_file()["checkpoints"];
  // The 200 entries written above and the new one make 201, one over the limit. Entry 0 goes
  // together with its ref, entry 1 moves to the front, and the new one sits at index 199.
  ASSERT_EQ(list.size(), 200u);
  EXPECT_EQ(list[0]["id"], meta.checkpoints[1].id);
  EXPECT_EQ(list[199]["id"], newest.id);
  EXPECT_EQ(store_git({"for-each-ref", "refs/tarvo/checkpoints/" + meta.checkpoints[0].id}), "");
  EXPECT_NE(store_git({"for-each-ref", "refs/tarvo/checkpoints/" + meta.checkpoints[1].id}), "");
}

// A list that cannot be read is never taken for an empty one: listing and
// the other commands fail, and a capture sets it aside whole before anything
// writes a new list, failing once to say so.
TEST_F(CaptureTest, AnUnreadableListFailsAndIsSetAsideBeforeANewOne) {
  put("a.txt", "1");
  const auto first = must_capture();
  const std::string good = read_file(store_dir() / "checkpoints.json");
  const stdfs::path list = store_dir() / "checkpoints.json";
  // The inner lambda copies bytes because it runs after the call that made it has returned.
  const auto regular = [this](std::string bytes) {
    return [this, bytes](const stdfs::path& p) { write_file(p, bytes); };
  };
  // Two cases hold a list that would parse: "huge" is the good one followed by 9 MiB of spaces, so
  // its size is what is refused, and the last is a link to a good list, so the link itself is
  // refused.
  const struct {
    std::string name;
    std::function<void(const stdfs::path&)> make;
    char kind;  // what is set aside: 'f' a file (its bytes kept), 'p' a FIFO, 'l' a link
  } cases[] = {
      {"cut", regular(good.substr(0, good.size() / 2)), 'f'},
      {"not json", regular("{not json"), 'f'},
      {"trailing text", regular("{\"checkpoints\": []} trailing"), 'f'},
      {"missing key", regular("{\"checkpoints\": [{\"id\": \"x\"}]}"), 'f'},
      {"duplicate key", regular("{\"projectPath\": \"a\", \"projectPath\": \"b\"}"), 'f'},
      {"bad UTF-8", regular("\xff\xfe"), 'f'},
      {"huge", [&](const stdfs::path& p) { write_file(p, good + std::string(9u << 20, ' ')); }, 'f'},
      {"fifo", [](const stdfs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, 'p'},
      {"link to a device", [](const stdfs::path& p) { stdfs::create_symlink("/dev/zero", p); }, 'l'},
      {"link to a good list",
       [&](const stdfs::path& p) {
         write_file(root() / "elsewhere.json", good);
         stdfs::create_symlink(root() / "elsewhere.json", p);
       },
       'l'},
  };
  for (const auto& c : cases) {
    stdfs::remove(list);
    c.make(list);
    std::string bytes;
    // Read before the capture moves the file, and for plain files only: a FIFO would wait for a
    // writer and /dev/zero has no end.
    if (c.kind == 'f') bytes = read_file(list);

    // Listing, diff and restore refuse with the same text and leave the list where it is, so the
    // capture below still finds it.
    const auto listed = list_in(data_dir(), project(), std::nullopt);
    ASSERT_FALSE(listed.has_value()) << c.name;
    EXPECT_TRUE(listed.error().starts_with("A lista de checkpoints deste projeto não pode ser lida ("))
        << listed.error();
    EXPECT_TRUE(listed.error().ends_with(
        "). Nenhum checkpoint foi apagado; o próximo checkpoint guardará a lista à parte e começará uma nova."))
        << listed.error();
    EXPECT_EQ(diff_in(data_dir(), project(), first.id).error(), listed.error()) << c.name;
    EXPECT_EQ(restore_in(data_dir(), project(), first.id, std::nullopt).error(), listed.error()) << c.name;

    // The capture that meets the bad list takes no snapshot. It moves the list aside and names the
    // new file in its error, so the user can find it.
    const auto refused = capture();
    ASSERT_FALSE(refused.has_value()) << c.name;
    EXPECT_TRUE(refused.error().starts_with("A lista de checkpoints deste projeto não pôde ser lida ("))
        << refused.error();
    EXPECT_TRUE(refused.error().ends_with(
        "; este turno seguirá sem uma nova captura, e o próximo checkpoint começará uma lista nova."))
        << refused.error();
    std::vector<stdfs::path> aside;
    for (const auto& entry : stdfs::directory_iterator(store_dir())) {
      if (entry.path().filename().string().starts_with("checkpoints.json.damaged-")) aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u) << c.name;
    EXPECT_NE(refused.error().find(aside[0].filename().string()), std::string::npos) << refused.error();
    // symlink_status looks at the link itself; status would follow it and report the device or
    // file behind it.
    const auto status = stdfs::symlink_status(aside[0]);
    if (c.kind == 'f') {
      EXPECT_EQ(read_file(aside[0]), bytes) << c.name;
    } else {
      EXPECT_EQ(status.type(), c.kind == 'p' ? stdfs::file_type::fifo : stdfs::file_type::symlink) << c.name;
    }
    // Removed so that the next case again finds exactly one list set aside.
    stdfs::remove(aside[0]);

    // The next capture starts a new list; the earlier commit stays in the
    // repository, unlisted.
    const auto next = must_capture();
    EXPECT_EQ(list_file()["checkpoints"].size(), 1u) << c.name;
    EXPECT_EQ(list_in(data_dir(), project(), std::nullopt).value().at(0).id, next.id);
    EXPECT_EQ(store_git({"cat-file", "-t", first.commit}), "commit\n");
  }
}

TEST_F(CaptureTest, MissingProjectFolder) {
  // A relative path, a missing folder and a plain file get the same answer.
  for (const std::string& path : std::vector<std::string>{"relative/project", (root() / "missing").string(), (root() / "file.txt").string()}) {
    write_file(root() / "file.txt", "x");
    auto r = create_turn_checkpoint(data_dir(), CaptureRequest{path, std::nullopt, "", std::nullopt});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "A pasta do projeto não existe para criar ou ler checkpoints.");
  }
}

TEST_F(CaptureTest, RelativeDataFolderIsTheProcessesNotTheProjects) {
  put("a.txt", "1");
  const stdfs::path before = stdfs::current_path();
  stdfs::current_path(root());
  auto r = create_turn_checkpoint("data", CaptureRequest{project(), std::nullopt, "", std::nullopt});
  // Put back before the first assertion, because ASSERT returns early and later tests would then
  // run in the wrong folder.
  stdfs::current_path(before);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(stdfs::exists(store_dir() / "git" / "HEAD"));
  EXPECT_FALSE(stdfs::exists(project_dir() / "data"));
}

TEST_F(CaptureTest, NamesThatAreNotUtf8AreCaptured) {
  put("caf\xe9.txt", "1");
  // Git keeps names as raw bytes, but the skipped names go into JSON, which needs UTF-8, so the
  // byte \xff becomes U+FFFD there.
  put("big\xff.bin", std::string(6 * 1024 * 1024, 'x'));
  const auto c = must_capture();
  EXPECT_EQ(tree_paths(c.commit), "caf\xe9.txt\n");
  EXPECT_EQ(c.skipped_large_files, std::vector<std::string>{"big\xEF\xBF\xBD.bin"});
  // A later capture stages changed files by name, so this one fails if the name was altered on its
  // way to git.
  put("caf\xe9.txt", "2");
  must_capture();
}

TEST_F(CaptureTest, HungGitUnderAShortBudgetIsStopped) {
  put("a.txt", "1");
  must_capture();  // the store exists; the hung run is a staging one
  set_env("TARVO_FAKE_GIT_MODE", "hang");
  set_env("TARVO_FAKE_GIT_PIDS", (root() / "pids").string());
  prepend_path(testing::checkpoint_fixtures() / "fake-git");
  CaptureOptions options;
  // A short budget keeps the test quick; it does not change the message, which still names 15
  // seconds.
  options.budget = std::chrono::milliseconds(500);
  auto r = create_in_with_expiry(data_dir(), CaptureRequest{project(), std::nullopt, "", std::nullopt}, options);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Não foi possível executar o git: O checkpoint excedeu o limite de 15 segundos.");
  // Git refuses to write an index while index.lock exists, so one left behind by a stopped run
  // would make later captures fail.
  EXPECT_FALSE(stdfs::exists(git_dir() / "index.lock"));
}

TEST_F(CaptureTest, AStoreCutWhileItWasMadeIsMadeAgain) {
  put("a.txt", "1");
  // A copy, because the pointer from getenv may no longer be valid once PATH is changed below.
  const std::string path = std::getenv("PATH");
  set_env("TARVO_FAKE_GIT_MODE", "init-cut");
  prepend_path(testing::checkpoint_fixtures() / "fake-git");
  CaptureOptions options;
  options.budget = std::chrono::milliseconds(500);
  ASSERT_FALSE(create_in_with_expiry(data_dir(), CaptureRequest{project(), std::nullopt, "", std::nullopt}, options));
  set_path(path);
  must_capture();
  // Creating a repository does not by itself set core.autocrlf, so this value shows that the
  // half-made store was set up to the end and not taken as finished.
  EXPECT_EQ(store_git({"config", "--get", "core.autocrlf"}), "false\n");
}

TEST_F(CaptureTest, AFolderReplacedByALinkDoesNotBreakTheStore) {
  put("dir/a.txt", "a");
  put("other/o.txt", "o");
  write_file(root() / "outside" / "x.txt", "outside");
  const auto c = must_capture();
  // The link leads first to a folder inside the project, then to one outside. Either way git
  // stores the link itself as one entry named dir, and nothing behind it is captured under that
  // name.
  for (const stdfs::path& target : {stdfs::path("other"), root() / "outside"}) {
    stdfs::remove_all(project_dir() / "dir");
    stdfs::create_directory_symlink(target, project_dir() / "dir");
    const auto next = must_capture();
    EXPECT_EQ(tree_paths(next.commit), "dir\nother/o.txt\n") << target;
    EXPECT_TRUE(diff_in(data_dir(), project(), c.id).has_value()) << target;
  }
  // The link has to go before dir/a.txt is written; through it the file would land in the outside
  // folder.
  auto r = restore_in(data_dir(), project(), c.id, std::nullopt);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->restored, std::vector<std::string>{"dir/a.txt"});
  EXPECT_EQ(r->removed, std::vector<std::string>{"dir"});  // the link, replaced by the folder
  EXPECT_FALSE(stdfs::is_symlink(project_dir() / "dir"));
  EXPECT_EQ(read_file(project_dir() / "dir/a.txt"), "a");
  EXPECT_FALSE(stdfs::exists(root() / "outside" / "a.txt"));
  EXPECT_EQ(read_file(root() / "outside" / "x.txt"), "outside");
  EXPECT_TRUE(diff_in(data_dir(), project(), c.id)->files.empty());
}

// HEAD's next text is written beside it before the rename: a link found at
// that name is replaced, never written through.
TEST_F(CaptureTest, ALinkWhereHeadsNextTextGoesIsNotWrittenThrough) {
  struct Case {
    const char* name;
    std::optional<std::string> outside_bytes;  // none: the link dangles
  };
  const Case cases[] = {{"a dangling link", std::nullopt}, {"a link to a file outside", "the user's own file\n"}};
  put("a.txt", "1");
  must_capture();
  for (const auto& c : cases) {
    const stdfs::path outside = root() / "outside" / c.name;
    if (c.outside_bytes) write_file(outside, *c.outside_bytes);
    // The folder must exist for the dangling link too. Otherwise a write through the link would
    // fail for want of a folder, and the test would pass without showing anything.
    stdfs::create_directories(outside.parent_path());
    stdfs::create_symlink(outside, git_dir() / "HEAD.next");
    put("a.txt", c.name);
    const auto next = must_capture();
    if (c.outside_bytes) {
      EXPECT_EQ(read_file(outside), *c.outside_bytes) << c.name;
    } else {
      // A write through the dangling link would have created its target.
      EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(outside))) << c.name;
    }
    EXPECT_FALSE(stdfs::is_symlink(git_dir() / "HEAD")) << c.name;
    // HEAD holds the commit's id itself, not the name of a branch.
    EXPECT_EQ(read_file(git_dir() / "HEAD"), next.commit + "\n") << c.name;
    stdfs::remove(git_dir() / "HEAD.next");
  }
}

// git add fails on a nested repository that has no commit yet, and stores one that has commits as
// a bare reference without its files. Both states are tried, and in both the folder has to stay
// out of the snapshot.
TEST_F(CaptureTest, ANestedRepositoryIsLeftOut) {
  put("a.txt", "a");
  put("sub/s.txt", "s");
  git_in(project_dir() / "sub", {"init", "--quiet"});  // no commit yet
  const auto first = must_capture();
  EXPECT_EQ(tree_paths(first.commit), "a.txt\n");

  git_in(project_dir() / "sub", {"add", "s.txt"});
  git_in(project_dir() / "sub", {"commit", "--quiet", "-m", "x"});
  put("lib/new/b.txt", "b");
  git_in(project_dir() / "lib/new", {"init", "--quiet"});
  put("c.txt", "c");
  const auto second = must_capture();
  EXPECT_EQ(tree_paths(second.commit), "a.txt\nc.txt\n");

  // c.txt came after the first capture and is removed. The nested repositories are not in that
  // snapshot either, but they must be left alone: their files were never captured, so a restore
  // could not bring them back.
  auto r = restore_in(data_dir(), project(), first.id, std::nullopt);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->removed, std::vector<std::string>{"c.txt"});
  EXPECT_EQ(read_file(project_dir() / "sub/s.txt"), "s");
  EXPECT_TRUE(stdfs::exists(project_dir() / "sub/.git/HEAD"));
  EXPECT_EQ(read_file(project_dir() / "lib/new/b.txt"), "b");
}

TEST_F(CaptureTest, TheFirstCaptureStagesInOneRunLaterOnesInBatches) {
  for (int i = 0; i < 450; ++i) put("f/" + std::to_string(i) + ".txt", "v1");
  put("big.bin", std::string(5 * 1024 * 1024 + 1, 'b'));
  put("sub/s.txt", "s");
  git_in(project_dir() / "sub", {"init", "--quiet"});
  const stdfs::path log = log_git_runs();
  // Staging runs: "add -A" over the whole tree, "update-index --add" for listed paths.
  auto count_adds = [&] {
    std::istringstream lines(read_file(log));
    size_t adds = 0;
    for (std::string line; std::getline(lines, line);) {
      // The bool adds 1 for each line of the log that is a staging run.
      adds += line.contains(" add -A ") || line.contains(" update-index --add ");
    }
    // Removing the log makes the next count cover only the capture that follows.
    stdfs::remove(log);
    return adds;
  };
  const auto first = must_capture();
  EXPECT_EQ(count_adds(), 1u);
  EXPECT_EQ(first.skipped_large_files, std::vector<std::string>{"big.bin"});
  // big.bin and sub are asked for as well, yet only f/0.txt comes back: the single run over the
  // whole tree has to leave out large files and nested repositories by itself.
  EXPECT_EQ(store_git({"ls-tree", "-r", "--name-only", first.commit, "big.bin", "sub", "f/0.txt"}), "f/0.txt\n");

  for (int i = 0; i < 450; ++i) put("f/" + std::to_string(i) + ".txt", "v2");
  const auto second = must_capture();
  // 450 changed paths take three runs, as batches of 200 would give: 200, 200 and 50.
  EXPECT_EQ(count_adds(), 3u);
  EXPECT_EQ(store_git({"show", second.commit + ":f/449.txt"}), "v2");
}

}  // namespace
}  // namespace tarvo::checkpoints
