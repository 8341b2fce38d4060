/*
 * Exercises the checkpoint store end to end: captures of a real project folder go into a private
 * git repository beside a JSON list, and listings, diffs and restores read them back. The first
 * fixture makes two project paths collide on one store and checks that neither path sees the
 * other's checkpoints. The second damages or occupies parts of a store between operations and
 * checks what is refused, set aside or skipped, and that the user's files survive. The last test
 * needs no store and feeds status listings straight to the parser. Error texts are compared in
 * Portuguese, exactly or by prefix, so rewording one breaks these tests.
 */
#include "checkpoints/store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "checkpoint_env.h"
#include "checkpoints/inspect.h"
#include "checkpoints/restore.h"
#include "support/store_key.h"

#include <functional>
#include <map>

namespace tarvo::checkpoints {
namespace {

namespace stdfs = std::filesystem;

using testing::CheckpointTest;

// Needs a file system that tells case apart; on one that does not, both paths would name a single
// folder and the files of the two projects would mix.
class LookAlikeTest : public CheckpointTest {
 protected:
  // Two folders whose paths differ only in case share one store.
  std::string upper() const { return (root() / "PROJ").string(); }
  std::string lower() const { return (root() / "proj").string(); }
  // The final assertion guards the premise: if the two keys ever differed, the tests below would
  // pass without any sharing to test.
  void SetUp() override {
    CheckpointTest::SetUp();
    write_file(root() / "PROJ" / "only-in-twin.txt", "twin");
    write_file(root() / "proj" / "work.txt", "work");
    ASSERT_EQ(store_key(upper()), store_key(lower()));
  }
  // Takes the path as given, so a test can spell the same folder differently. ASSERT macros cannot
  // be used in a function that returns a value, so a failed capture is recorded and an empty
  // checkpoint comes back.
  TurnCheckpoint capture_in(const std::string& project) {
    auto c = create_turn_checkpoint(data_dir(), CaptureRequest{project, std::nullopt, "", std::nullopt});
    EXPECT_TRUE(c.has_value()) << (c ? "" : c.error());
    return c ? *c : TurnCheckpoint{};
  }
  size_t listed(const std::string& project) { return list_in(data_dir(), project, std::nullopt).value().size(); }
};

TEST_F(LookAlikeTest, ACheckpointServesOnlyThePathItWasTakenFrom) {
  const auto twin = capture_in(upper());
  EXPECT_EQ(listed(lower()), 0u);
  // Knowing a valid id is not enough: restore, diff and file reading each match it against the
  // asking path and give the same answer as for an id that is not there.
  EXPECT_EQ(restore_in(data_dir(), lower(), twin.id, std::nullopt).error(),
            "Checkpoint não encontrado para este projeto.");
  EXPECT_EQ(diff_in(data_dir(), lower(), twin.id).error(), "Checkpoint não encontrado para este projeto.");
  EXPECT_EQ(read_file_in(data_dir(), lower(), twin.id, "only-in-twin.txt").error(),
            "Checkpoint não encontrado para este projeto.");
  // The refused restore must also have left the work tree of the other project alone.
  EXPECT_EQ(read_file(root() / "proj" / "work.txt"), "work");

  const auto own = capture_in(lower() + "/");  // a trailing separator names the same folder
  EXPECT_EQ(listed(lower()), 1u);
  EXPECT_EQ(listed(upper()), 1u);
  // The counts alone would not notice swapped owners, so the ids are compared too.
  EXPECT_EQ(list_in(data_dir(), upper(), std::nullopt).value()[0].id, twin.id);
  EXPECT_EQ(list_in(data_dir(), lower(), std::nullopt).value()[0].id, own.id);
  // Answers keep their keys: the recorded path stays in the list file.
  EXPECT_FALSE(kTurnCheckpoint.encode(own).contains("projectPath"));
}

TEST_F(LookAlikeTest, OlderListsBelongToThePathTheyName) {
  const auto twin = capture_in(upper());
  // A list written before entries named their project.
  const stdfs::path list_file = data_dir() / "checkpoints" / store_key(upper()) / "checkpoints.json";
  Json list = json::parse_json_strict(read_file(list_file)).value();
  // The list holds one entry, so removing the key from entry 0 leaves no entry with a path of its
  // own.
  list["checkpoints"][0].erase("projectPath");
  write_file(list_file, list.dump());

  EXPECT_EQ(listed(lower()), 0u);
  capture_in(lower());  // rewrites the list under the other path
  // The old entry must keep its owner through a rewrite made for the other path: one checkpoint
  // each, not two for the latest writer.
  EXPECT_EQ(listed(upper()), 1u);
  EXPECT_EQ(listed(lower()), 1u);
  auto restored = restore_in(data_dir(), upper(), twin.id, std::nullopt);
  ASSERT_TRUE(restored.has_value()) << restored.error();
}

// Shares short forms for the tests that break a store and then use it again; those tests work on
// the fixture's one project.
class StoreFaultTest : public CheckpointTest {
 protected:
  Result<CheckpointRestore> restore(const std::string& id) { return restore_in(data_dir(), project(), id, std::nullopt); }
  // Maps each skipped path to its reason, so a comparison does not depend on the order of the
  // report. An absent list counts as empty, which lets a test state that nothing else was skipped.
  std::map<std::string, std::string> kept(const CheckpointRestore& r) {
    std::map<std::string, std::string> out;
    for (const auto& s : r.skipped.value_or(std::vector<SkippedPath>{})) out[s.path] = s.reason;
    return out;
  }
};

// The stores hold copies of every project file, a private .env with its keys
// included: their folder is this user's alone, whatever the umask, and one
// an older version left open to others is closed.
TEST_F(StoreFaultTest, TheStoresAreReadableByThisUserAlone) {
  // With this mask a folder made with mode 0777 would come out as 0755, so finding 0700 below
  // shows that the store narrows the mode itself.
  const mode_t old_mask = ::umask(022);
  put(".env", "API_KEY=sk-s3cr3t");
  ::chmod((project_dir() / ".env").c_str(), 0600);
  must_capture();
  struct stat st{};
  ASSERT_EQ(::stat((data_dir() / "checkpoints").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The folder now exists already, so this capture shows that the mode is corrected on later use
  // and not just at creation.
  ASSERT_EQ(::chmod((data_dir() / "checkpoints").c_str(), 0755), 0);
  must_capture();
  ASSERT_EQ(::stat((data_dir() / "checkpoints").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::umask(old_mask);
}

TEST_F(StoreFaultTest, AnIndexLockNoOperationOwnsIsTakenAway) {
  put("a.txt", "1");
  const auto first = must_capture();
  put("a.txt", "2");
  write_file(git_dir() / "index.lock", "");  // left by a git killed part way
  must_capture();
  // Planted a second time because the capture has cleared the first one, and restore has to get
  // past a leftover lock on its own. Git refuses to update an index while this file exists.
  write_file(git_dir() / "index.lock", "");
  auto r = restore(first.id);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(read_file(project_dir() / "a.txt"), "1");
}

TEST_F(StoreFaultTest, ACaptureMeetingAStoreHeldElsewhereAnswersBusy) {
  put("a.txt", "1");
  must_capture();
  // Another process's operation: a lock on its own open file.
  const int other = ::open((store_dir() / "store.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  // flock belongs to the open file, so a second open conflicts even within one process. The 60 ms
  // budget limits the wait before the busy answer. Closing the descriptor afterwards frees the
  // lock, and the capture that follows must succeed.
  auto busy = create_in_with_expiry(data_dir(), CaptureRequest{project(), std::nullopt, "", std::nullopt},
                                    CaptureOptions{.budget = std::chrono::milliseconds(60)});
  ::close(other);
  EXPECT_EQ(busy.error(), "Outro checkpoint está em andamento; este turno seguirá sem uma nova captura.");
  EXPECT_TRUE(capture().has_value());
}

TEST_F(StoreFaultTest, ALinkAtTheStoresLockIsRefusedNotFollowed) {
  put("a.txt", "1");
  must_capture();
  const stdfs::path outside = root() / "outside" / "made-through-the-link";
  // The parent folder exists but the target does not, so an open that followed the link and
  // created the file would succeed and leave a trace for the last check to find.
  stdfs::create_directories(outside.parent_path());
  stdfs::remove(store_dir() / "store.lock");
  stdfs::create_symlink(outside, store_dir() / "store.lock");
  const std::string refused = "A trava dos checkpoints deste projeto (" + (store_dir() / "store.lock").string() +
                              ") não é um arquivo comum; remova-a para voltar a usar os checkpoints.";
  const auto captured = capture();
  ASSERT_FALSE(captured.has_value());
  EXPECT_EQ(captured.error(), refused);
  const auto listed = list_in(data_dir(), project(), std::nullopt);
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error(), refused);
  // symlink_status looks at the path itself without following links, so anything created there
  // would be seen.
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(outside)));
}

// The private repository is a folder the store made: a link in its place is
// set aside like a repository git cannot open, and the repository it names
// is never written.
TEST_F(StoreFaultTest, ALinkInPlaceOfTheRepositoryIsSetAsideNotWritten) {
  put("a.txt", "1");
  must_capture();
  const stdfs::path other = root() / "other";
  // A complete repository with a commit: one that git would open without complaint through the
  // link, so the store has to notice the link itself.
  write_file(other / "o.txt", "o");
  git_in(other, {"init", "--quiet"});
  git_in(other, {"add", "o.txt"});
  git_in(other, {"commit", "--quiet", "-m", "o"});
  const std::string head = read_file(other / ".git" / "HEAD");
  stdfs::remove_all(git_dir());
  stdfs::create_directory_symlink(other / ".git", git_dir());

  put("a.txt", "2");
  const auto next = must_capture();
  // An unchanged HEAD and no refs/tarvo folder show that the capture wrote neither its commit nor
  // its names through the link.
  EXPECT_EQ(read_file(other / ".git" / "HEAD"), head);
  EXPECT_FALSE(stdfs::exists(other / ".git" / "refs" / "tarvo"));
  EXPECT_FALSE(stdfs::is_symlink(git_dir()));
  // Unlike a damaged repository of the store's own, the linked one must not lend its objects to
  // the new repository.
  EXPECT_FALSE(stdfs::exists(git_dir() / "objects" / "info" / "alternates"));
  EXPECT_EQ(store_git({"rev-parse", "refs/tarvo/checkpoints/" + next.id}), next.commit + "\n");
  std::vector<stdfs::path> aside;
  for (const auto& entry : stdfs::directory_iterator(store_dir())) {
    if (entry.path().filename().string().starts_with("git.damaged-")) aside.push_back(entry.path());
  }
  // The link itself was renamed, not what it points to; the repository it names stays where it
  // was.
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(stdfs::is_symlink(aside[0]));
}

TEST_F(StoreFaultTest, AFifoWhereAFileWasIsStagedAsMissingAndKept) {
  put("a.txt", "1");
  put("pipe", "a file once");
  const auto first = must_capture();
  // One FIFO replaces a captured file and the other is new. Opening a FIFO for reading normally
  // blocks until a writer appears, so neither may be read as a file.
  stdfs::remove(project_dir() / "pipe");
  ASSERT_EQ(::mkfifo((project_dir() / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((project_dir() / "new-pipe").c_str(), 0600), 0);
  put("a.txt", "2");
  const auto second = capture();
  ASSERT_TRUE(second.has_value()) << second.error();
  // Neither pipe is in the tree: the replaced file counts as deleted and the new FIFO is left out.
  EXPECT_EQ(tree_paths(second->commit), "a.txt\n");

  auto r = restore(first.id);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->restored, std::vector<std::string>{"a.txt"});
  // The exact comparison also shows that new-pipe, which the checkpoint never held, is not
  // reported as skipped.
  EXPECT_EQ(kept(*r), (std::map<std::string, std::string>{
                          {"pipe", "Um arquivo especial (FIFO, socket ou dispositivo) ocupa agora o lugar deste "
                                   "arquivo; ele foi mantido e o arquivo não foi restaurado."}}));
  struct stat st;
  ASSERT_EQ(::lstat((project_dir() / "pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(StoreFaultTest, APathGitCannotCheckOutIsSkippedAndTheRestFinishes) {
  put("a.txt", "a1");
  put("b.txt", "b1");
  const auto first = must_capture();
  put("a.txt", "a2");
  put("b.txt", "b2");
  put("c.txt", "added");
  // The checkpoint's content of a.txt is gone from the store: its checkout
  // fails, in a batch and alone.
  const std::string blob = store_git({"rev-parse", first.commit + ":a.txt"}).substr(0, 40);
  // A loose object lies in a folder named by the first two digits of its id, with the remaining 38
  // as its file name. The assertion also proves the object was stored loose; from a pack it could
  // not be removed this way.
  ASSERT_TRUE(stdfs::remove(git_dir() / "objects" / blob.substr(0, 2) / blob.substr(2)));

  auto r = restore(first.id);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->restored, std::vector<std::string>{"b.txt"});
  EXPECT_EQ(r->removed, std::vector<std::string>{"c.txt"});
  // One unreadable file must not stop the others: b.txt is put back and c.txt, absent from the
  // checkpoint, is removed, while a.txt is reported with git's own failure.
  ASSERT_TRUE(r->skipped.has_value());
  ASSERT_EQ(r->skipped->size(), 1u);
  const SkippedPath& skipped = r->skipped->front();
  EXPECT_EQ(skipped.path, "a.txt");
  EXPECT_TRUE(skipped.reason.starts_with("Não foi possível restaurar este arquivo: git checkout falhou: "))
      << skipped.reason;
  EXPECT_EQ(read_file(project_dir() / "b.txt"), "b1");
}

// A repository git cannot open (a power cut emptied its HEAD) is set aside,
// never removed, and a new one borrows its objects: the listed checkpoints
// stay readable and restorable, and captures go on from the newest.
TEST_F(StoreFaultTest, ARepositoryGitCannotOpenIsSetAsideAndItsCheckpointsKept) {
  // Git recognises a repository by a valid HEAD, an objects folder and a refs folder. Each case
  // spoils HEAD or refs and leaves the objects whole, which is what makes recovery possible.
  const struct {
    std::string name;
    std::function<void(const stdfs::path&)> damage;
  } cases[] = {
      {"empty HEAD", [this](const stdfs::path& git) { write_file(git / "HEAD", ""); }},
      {"no HEAD", [](const stdfs::path& git) { stdfs::remove(git / "HEAD"); }},
      {"HEAD of zeros", [this](const stdfs::path& git) { write_file(git / "HEAD", std::string(23, '\0')); }},
      {"no refs folder", [](const stdfs::path& git) { stdfs::remove_all(git / "refs"); }},
  };
  for (const auto& c : cases) {
    // Every case starts from an empty store, so the counts below, two checkpoints and one folder
    // set aside, belong to this case alone.
    stdfs::remove_all(store_dir());
    put("a.txt", "1");
    const auto first = must_capture();
    put("a.txt", "2");
    put("b.txt", "b");
    const auto second = must_capture();
    c.damage(git_dir());

    // The list file lies outside the git folder and survives the damage. Listing is the first
    // operation after it, and it alone must bring about the repair checked below.
    const auto listed = list_in(data_dir(), project(), std::nullopt);
    ASSERT_TRUE(listed.has_value()) << c.name << ": " << listed.error();
    EXPECT_EQ(listed->size(), 2u) << c.name;
    std::vector<std::string> aside;
    for (const auto& entry : stdfs::directory_iterator(store_dir())) {
      if (entry.path().filename().string().starts_with("git.damaged-")) aside.push_back(entry.path().filename());
    }
    ASSERT_EQ(aside.size(), 1u) << c.name;
    EXPECT_TRUE(stdfs::exists(store_dir() / aside[0] / "objects")) << c.name;
    // The new store names the listed checkpoints again.
    EXPECT_EQ(store_git({"rev-parse", "refs/tarvo/checkpoints/" + first.id}), first.commit + "\n") << c.name;

    // The content was written before the damage, so reading it goes through the borrowed objects
    // in the folder set aside; deleting that folder would lose it.
    EXPECT_EQ(read_file_in(data_dir(), project(), second.id, "b.txt").value().text, std::optional<std::string>("b"))
        << c.name;
    auto restored = restore(first.id);
    ASSERT_TRUE(restored.has_value()) << c.name << ": " << restored.error();
    EXPECT_EQ(read_file(project_dir() / "a.txt"), "1") << c.name;
    EXPECT_FALSE(stdfs::exists(project_dir() / "b.txt")) << c.name;

    put("a.txt", "3");
    const auto third = must_capture();
    // The parent is the second checkpoint even though the first was restored in between: a capture
    // follows the newest checkpoint, not the restored one.
    EXPECT_EQ(store_git({"rev-parse", third.commit + "^"}), second.commit + "\n") << c.name;
    EXPECT_EQ(list_in(data_dir(), project(), std::nullopt).value().size(), 3u) << c.name;
    // A failed EXPECT does not leave the loop, so a b.txt that survived the restore is cleared
    // here, before it could enter the next case's first checkpoint.
    stdfs::remove(project_dir() / "b.txt");
  }
}

// The store's own reading of "git status --porcelain=v2 -z".
TEST(WorkTreeStatus, RecordsAreReadAsGitWritesThem) {
  using namespace std::string_literals;
  // The fields between the two status letters and the path: a submodule field, three modes, then
  // two object ids. An unmerged record has four modes and three ids, so the path starts at a
  // different field for each record type.
  const std::string modes = "N... 100644 100644 100644 ";
  const std::string ids = std::string(40, 'a') + " " + std::string(40, 'b') + " ";
  // The s suffix matters: a plain "\0" would append as an empty C string, and the record would
  // lose its terminator.
  const auto one = [&](std::string xy, std::string path) { return "1 " + xy + " " + modes + ids + path + "\0"s; };
  // A rename or copy spans two NUL-ended pieces, new path first. The second has no type letter, so
  // a parser that did not consume it with the first would read it as a record of its own.
  const auto two = [&](std::string xy, std::string path, std::string from) {
    return "2 " + xy + " " + modes + ids + "R100 " + path + "\0"s + from + "\0"s;
  };
  const std::string unmerged = "u UU N... 100644 100644 100644 100644 " + std::string(40, 'a') + " " +
                               std::string(40, 'b') + " " + std::string(40, 'c') + " both.txt\0"s;
  // The second letter tells the work tree's state: ".M" is listed as changed, while "M." is not,
  // as the index already holds that content. Ignored folders keep their trailing slash.
  const struct {
    std::string name;
    std::string listing;
    std::vector<std::string> changed;
    std::vector<std::string> ignored;
  } cases[] = {
      {"nothing", "", {}, {}},
      {"work tree change", one(".M", "a.txt"), {"a.txt"}, {}},
      {"index only", one("M.", "a.txt"), {}, {}},
      {"deleted", one(".D", "gone.txt"), {"gone.txt"}, {}},
      {"spaces in the path", one(".M", "a b  c.txt"), {"a b  c.txt"}, {}},
      {"untracked and ignored", "? new.txt\0! build/\0"s, {"new.txt"}, {"build/"}},
      {"header", "# branch.oid (initial)\0"s + one(".M", "a.txt"), {"a.txt"}, {}},
      {"unmerged", unmerged, {"both.txt"}, {}},
      // git writes ".R" for a rename in the work tree (after "git add -N");
      // its source follows whatever the letters are, and is gone from the
      // work tree: both are staged, and the next record stays its own.
      {"work tree rename",
       two(".R", "docs.md", "README.md") + one(".M", "other.txt"),
       {"docs.md", "README.md", "other.txt"},
       {}},
      {"index rename",
       two("R.", "docs.md", "README.md") + one(".M", "other.txt"),
       {"docs.md", "README.md", "other.txt"},
       {}},
      {"copy", two(".C", "copy.md", "README.md"), {"copy.md", "README.md"}, {}},
      {"renamed and changed", two("RM", "n.txt", "o.txt"), {"n.txt", "o.txt"}, {}},
      {"a source that looks like a record",
       two(".R", "new", "1 .M " + modes + ids + "x") + one(".M", "y"),
       {"new", "1 .M " + modes + ids + "x", "y"},
       {}},
      {"untracked before tracked", one(".M", "t.txt") + "? u.txt\0"s, {"u.txt", "t.txt"}, {}},
  };
  for (const auto& c : cases) {
    auto read = parse_work_tree_status(c.listing);
    ASSERT_TRUE(read.has_value()) << c.name << ": " << read.error();
    // The vectors are compared in order: untracked paths come before tracked ones, as in the last
    // case, where t.txt is listed first but u.txt leads.
    EXPECT_EQ(read->changed, c.changed) << c.name;
    EXPECT_EQ(read->ignored, c.ignored) << c.name;
  }
  // In turn: a record with too few fields, a rename without its source, an unknown record type and
  // an untracked record without a path. Each fails the whole reading instead of being passed over,
  // since a dropped record would mean a change missing from a checkpoint.
  for (const std::string& broken : {"1 .M short\0"s, "2 .R " + modes + ids + "R100 lonely\0"s, "x what\0"s, "?\0"s}) {
    auto read = parse_work_tree_status(broken);
    ASSERT_FALSE(read.has_value()) << broken;
    EXPECT_TRUE(read.error().starts_with("git status falhou: ")) << read.error();
  }
}

}  // namespace
}  // namespace tarvo::checkpoints
