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

#include <map>

namespace tarvo::checkpoints {
namespace {

namespace stdfs = std::filesystem;

using testing::CheckpointTest;

class LookAlikeTest : public CheckpointTest {
 protected:
  // Two folders whose paths differ only in case share one store.
  std::string upper() const { return (root() / "PROJ").string(); }
  std::string lower() const { return (root() / "proj").string(); }
  void SetUp() override {
    CheckpointTest::SetUp();
    write_file(root() / "PROJ" / "only-in-twin.txt", "twin");
    write_file(root() / "proj" / "work.txt", "work");
    ASSERT_EQ(store_key(upper()), store_key(lower()));
  }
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
  EXPECT_EQ(restore_in(data_dir(), lower(), twin.id, std::nullopt).error(),
            "Checkpoint não encontrado para este projeto.");
  EXPECT_EQ(diff_in(data_dir(), lower(), twin.id).error(), "Checkpoint não encontrado para este projeto.");
  EXPECT_EQ(read_file_in(data_dir(), lower(), twin.id, "only-in-twin.txt").error(),
            "Checkpoint não encontrado para este projeto.");
  EXPECT_EQ(read_file(root() / "proj" / "work.txt"), "work");

  const auto own = capture_in(lower() + "/");  // a trailing separator names the same folder
  EXPECT_EQ(listed(lower()), 1u);
  EXPECT_EQ(listed(upper()), 1u);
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
  list["checkpoints"][0].erase("projectPath");
  write_file(list_file, list.dump());

  EXPECT_EQ(listed(lower()), 0u);
  capture_in(lower());  // rewrites the list under the other path
  EXPECT_EQ(listed(upper()), 1u);
  EXPECT_EQ(listed(lower()), 1u);
  auto restored = restore_in(data_dir(), upper(), twin.id, std::nullopt);
  ASSERT_TRUE(restored.has_value()) << restored.error();
}

class StoreFaultTest : public CheckpointTest {
 protected:
  Result<CheckpointRestore> restore(const std::string& id) { return restore_in(data_dir(), project(), id, std::nullopt); }
  std::map<std::string, std::string> kept(const CheckpointRestore& r) {
    std::map<std::string, std::string> out;
    for (const auto& s : r.skipped.value_or(std::vector<SkippedPath>{})) out[s.path] = s.reason;
    return out;
  }
};

TEST_F(StoreFaultTest, AnIndexLockNoOperationOwnsIsTakenAway) {
  put("a.txt", "1");
  const auto first = must_capture();
  put("a.txt", "2");
  write_file(git_dir() / "index.lock", "");  // left by a git killed part way
  must_capture();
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
  auto busy = create_in_with_expiry(data_dir(), CaptureRequest{project(), std::nullopt, "", std::nullopt},
                                    CaptureOptions{.budget = std::chrono::milliseconds(60)});
  ::close(other);
  EXPECT_EQ(busy.error(), "Outro checkpoint está em andamento; este turno seguirá sem uma nova captura.");
  EXPECT_TRUE(capture().has_value());
}

TEST_F(StoreFaultTest, AFifoWhereAFileWasIsStagedAsMissingAndKept) {
  put("a.txt", "1");
  put("pipe", "a file once");
  const auto first = must_capture();
  stdfs::remove(project_dir() / "pipe");
  ASSERT_EQ(::mkfifo((project_dir() / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((project_dir() / "new-pipe").c_str(), 0600), 0);
  put("a.txt", "2");
  const auto second = capture();
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(tree_paths(second->commit), "a.txt\n");

  auto r = restore(first.id);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->restored, std::vector<std::string>{"a.txt"});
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
  ASSERT_TRUE(stdfs::remove(git_dir() / "objects" / blob.substr(0, 2) / blob.substr(2)));

  auto r = restore(first.id);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->restored, std::vector<std::string>{"b.txt"});
  EXPECT_EQ(r->removed, std::vector<std::string>{"c.txt"});
  ASSERT_TRUE(r->skipped.has_value());
  ASSERT_EQ(r->skipped->size(), 1u);
  const SkippedPath& skipped = r->skipped->front();
  EXPECT_EQ(skipped.path, "a.txt");
  EXPECT_TRUE(skipped.reason.starts_with("Não foi possível restaurar este arquivo: git checkout falhou: "))
      << skipped.reason;
  EXPECT_EQ(read_file(project_dir() / "b.txt"), "b1");
}

}  // namespace
}  // namespace tarvo::checkpoints
