#include "checkpoints/commit_object.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "checkpoint_env.h"
#include "support/text.h"

namespace tarvo::checkpoints {
namespace {

namespace stdfs = std::filesystem;

using testing::CheckpointTest;

class CommitObjectTest : public CheckpointTest {
 protected:
  // The store, opened, with a tree of the project's files written.
  struct Opened {
    Store store;
    std::string tree;
  };
  std::optional<Opened> open_with_tree(bool barriers) {
    put("a.txt", "one");
    put("src/b.txt", "two");
    auto store = open_store_with_deadline(data_dir(), project(), std::nullopt);
    EXPECT_TRUE(store.has_value()) << (store ? "" : store.error());
    if (!store) return std::nullopt;
    if (barriers) {
      EXPECT_TRUE(use_barriers(*store).has_value());
    }
    EXPECT_TRUE(stage_work_tree(*store).has_value());
    auto tree = run_git(store->repo, {"write-tree"});
    EXPECT_TRUE(tree.has_value()) << (tree ? "" : tree.error());
    if (!tree) return std::nullopt;
    return Opened{std::move(*store), text::trim(*tree)};
  }

  stdfs::path loose(const std::string& id) const { return git_dir() / "objects" / id.substr(0, 2) / id.substr(2); }

  // What "git commit-tree" answers for the same inputs, dated by `date`
  // through git's own variables.
  std::string commit_tree(const Store& store, const std::string& tree, const std::optional<std::string>& parent,
                          const std::string& message, const std::string& date) {
    set_env("GIT_AUTHOR_DATE", date);
    set_env("GIT_COMMITTER_DATE", date);
    std::vector<std::string> args = {"commit-tree", tree};
    if (parent) args.insert(args.end(), {"-p", *parent});
    args.insert(args.end(), {"-m", message});
    auto id = run_git(store.repo, args);
    EXPECT_TRUE(id.has_value()) << (id ? "" : id.error());
    return id ? text::trim(*id) : std::string();
  }

  // git's exit and error text for a run against the store.
  std::pair<bool, std::string> store_git_status(std::vector<std::string> args) const {
    process::RunOptions options;
    options.spawn.argv = {"git", "--git-dir", git_dir().string()};
    options.spawn.argv.insert(options.spawn.argv.end(), args.begin(), args.end());
    auto out = process::run_bounded(options, process::deadline_in(std::chrono::seconds(60)));
    if (!out) return {false, out.error()};
    return {out->status.success(), out->out + out->err};
  }
};

struct StampCase {
  CommitStamp stamp;
  const char* date;  // the same moment as git reads it from its variables
};

// Written here or, for what git would rewrite, through git: either way the
// same object, with the same id, as "git commit-tree" makes, for a root
// commit and a child, with the barrier to come or synced at once.
TEST_F(CommitObjectTest, WritesTheCommitGitCommitTreeWrites) {
  const std::vector<std::string> messages = {
      "Checkpoint do turno",
      "Antes da edição: ação, coração, pão",
      "duas\nlinhas",
      "já termina em fim de linha\n",
      "  espaços e\ttabulação  ",
      "emoji 🚀 e CJK 漢字",
      "Latin-1 \xe9 solto",         // git rewrites it: through git
      "não-caractere \xef\xb7\x90",  // U+FDD0, which git refuses: through git
      "",
  };
  const std::vector<StampCase> stamps = {
      {{1700000000, 0}, "@1700000000 +0000"},
      {{1700000001, -210}, "@1700000001 -0330"},
      {{1700000002, 345}, "@1700000002 +0545"},
      {{1, -720}, "@1 -1200"},
  };
  for (const bool barriers : {true, false}) {
    auto opened = open_with_tree(barriers);
    ASSERT_TRUE(opened.has_value());
    const Store& store = opened->store;
    // Synced at once, the writing differs only in its syncs: two messages do.
    const size_t count = barriers ? messages.size() : 2;
    for (const auto& message : std::vector<std::string>(messages.begin(), messages.begin() + count)) {
      for (const auto& [stamp, date] : stamps) {
        SCOPED_TRACE(::testing::Message() << "barriers " << barriers << ", message \"" << message << "\", " << date);
        set_env("GIT_AUTHOR_DATE", date);
        set_env("GIT_COMMITTER_DATE", date);
        std::optional<std::string> parent;
        for (int generation = 0; generation < 2; ++generation) {
          auto ours = write_commit(store, opened->tree, parent, message, stamp);
          ASSERT_TRUE(ours.has_value()) << ours.error();
          const std::string bytes = store_git({"cat-file", "commit", *ours});
          const std::string shown = store_git({"cat-file", "-p", *ours});
          ASSERT_FALSE(bytes.empty());
          // Gone, so that git writes its own in its place.
          ASSERT_TRUE(stdfs::remove(loose(*ours)));
          const std::string theirs = commit_tree(store, opened->tree, parent, message, date);
          EXPECT_EQ(*ours, theirs);
          EXPECT_EQ(store_git({"cat-file", "commit", theirs}), bytes);
          EXPECT_EQ(store_git({"cat-file", "-p", theirs}), shown);
          if (message_kept_as_given(message)) {
            EXPECT_EQ(bytes, commit_text(opened->tree, parent, stamp, message));
          }
          parent = theirs;
        }
      }
    }
    const auto [whole, said] = store_git_status({"fsck", "--strict", "--no-dangling"});
    EXPECT_TRUE(whole) << said;
  }
}

// An object already there is left as it is, as git leaves it.
TEST_F(CommitObjectTest, AnObjectAlreadyThereIsNotWrittenAgain) {
  auto opened = open_with_tree(true);
  ASSERT_TRUE(opened.has_value());
  const CommitStamp stamp{1700000000, 60};
  auto first = write_commit(opened->store, opened->tree, std::nullopt, "x", stamp);
  ASSERT_TRUE(first.has_value()) << first.error();
  struct stat before;
  ASSERT_EQ(::stat(loose(*first).c_str(), &before), 0);
  EXPECT_EQ(before.st_mode & 07777, 0444u);
  auto again = write_commit(opened->store, opened->tree, std::nullopt, "x", stamp);
  ASSERT_EQ(again, first);
  struct stat after;
  ASSERT_EQ(::stat(loose(*first).c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  for (const auto& entry : stdfs::directory_iterator(loose(*first).parent_path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("tmp_obj_")) << entry.path();
  }
}

// The local offset a commit made now carries is the one git gives it.
TEST_F(CommitObjectTest, ACommitMadeNowCarriesGitsOffset) {
  auto opened = open_with_tree(false);
  ASSERT_TRUE(opened.has_value());
  for (const char* zone : {"UTC0", "XYZ+3:30", "ABC-5:45", "DEF-14"}) {
    SCOPED_TRACE(zone);
    set_env("TZ", zone);
    const CommitStamp stamp = commit_stamp_now();
    auto ident = run_git(opened->store.repo, {"var", "GIT_COMMITTER_IDENT"});
    ASSERT_TRUE(ident.has_value()) << ident.error();
    const std::string person = commit_text("t", std::nullopt, stamp, "");
    const std::string ours = person.substr(person.find('\n', person.find("committer ")) - 5, 5);
    EXPECT_EQ(text::trim(*ident).substr(text::trim(*ident).size() - 5), ours) << *ident;
  }
}

// Captures whose commits the store writes leave a repository git finds
// whole, every listed commit readable with its parent.
TEST_F(CommitObjectTest, CapturesLeaveARepositoryGitFindsWhole) {
  put("a.txt", "1");
  std::vector<TurnCheckpoint> made;
  for (const std::string label : {"", "primeira", "ação no arquivo", "três\nlinhas"}) {
    put("a.txt", label + "!");
    made.push_back(must_capture(label));
  }
  const auto [whole, said] = store_git_status({"fsck", "--strict", "--no-dangling"});
  EXPECT_TRUE(whole) << said;
  for (size_t i = 1; i < made.size(); ++i) {
    EXPECT_EQ(store_git({"rev-parse", made[i].commit + "^"}), made[i - 1].commit + "\n");
    EXPECT_EQ(store_git({"rev-parse", made[i].commit + "^{tree}"}), made[i].tree + "\n");
  }
  EXPECT_EQ(store_git({"log", "--format=%B", "-1", made.back().commit}), "três\nlinhas\n\n");
}

}  // namespace
}  // namespace tarvo::checkpoints
