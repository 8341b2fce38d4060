// Listing, inspecting and restoring end at their limits: a git that never
// ends (a stuck disk, a hung file system under the project) is killed with
// its whole group, the operation answers, and the store is usable again.
#include <gtest/gtest.h>

#include <functional>

#include "checkpoint_env.h"
#include "checkpoints/inspect.h"
#include "checkpoints/restore.h"
#include "testlib/tree_snapshot.h"

namespace tarvo::checkpoints {
namespace {

namespace stdfs = std::filesystem;

const std::string kInspectionCut =
    "Não foi possível executar o git: A leitura dos checkpoints excedeu o limite de 2 minutos.";
const std::string kRestoreCut =
    "Não foi possível executar o git: A restauração do checkpoint excedeu o limite de 10 minutos; os arquivos "
    "restaurados até aqui foram mantidos e os demais ficaram como estavam.";

class OperationLimitTest : public testing::CheckpointTest {
 protected:
  void SetUp() override {
    CheckpointTest::SetUp();
    log_git_runs();
  }
  // git runs naming every one of `words` hang until their deadline.
  void hang_git_naming(const std::string& words) {
    set_env("TARVO_GIT_HANG", words);
    set_env("TARVO_GIT_HANG_PIDS", pids_file().string());
  }
  void stop_hanging() { set_env("TARVO_GIT_HANG", ""); }
  stdfs::path pids_file() const { return root() / "hung.pids"; }

  // Runs `operation` under growing limits until it reached the hung git;
  // answers its error at that attempt.
  std::string cut_at_limit(const std::function<std::optional<std::string>()>& operation) {
    std::string error;
    const bool reached = tarvo::testing::with_growing_limit(std::chrono::milliseconds(1500), [&](auto limit) {
      stdfs::remove(pids_file());
      set_env("TARVO_TEST_CHECKPOINT_LIMIT_MS", std::to_string(limit.count()));
      error = operation().value_or("<no error>");
      return !tarvo::testing::pids_in(pids_file()).empty();
    });
    EXPECT_TRUE(reached) << "the hung git never started";
    return error;
  }

  // The hung git and the child it started are gone with their group.
  void expect_group_ended() {
    const auto pids = tarvo::testing::pids_in(pids_file());
    ASSERT_EQ(pids.size(), 2u);
    EXPECT_TRUE(tarvo::testing::process_gone(pids[0]));
    EXPECT_TRUE(tarvo::testing::gone_soon(pids[1]));
    EXPECT_FALSE(stdfs::exists(git_dir() / "index.lock"));
  }
};

template <typename T>
std::optional<std::string> error_of(const Result<T>& answer) {
  return answer ? std::nullopt : std::optional(answer.error());
}

TEST_F(OperationLimitTest, AListingWhoseGitHangsAnswersAtItsLimit) {
  hang_git_naming("init");
  const std::string error = cut_at_limit([&] { return error_of(list_in(data_dir(), project(), std::nullopt)); });
  EXPECT_EQ(error, kInspectionCut);
  expect_group_ended();

  stop_hanging();
  auto listed = list_in(data_dir(), project(), std::nullopt);
  ASSERT_TRUE(listed.has_value()) << listed.error();
  EXPECT_TRUE(listed->empty());
}

TEST_F(OperationLimitTest, ADiffOrAFileReadWhoseGitHangsAnswersAtItsLimit) {
  put("a.txt", "1");
  const std::string id = must_capture().id;
  put("a.txt", "2");
  struct Case {
    const char* what;
    const char* hung;  // the git run that never ends
    std::function<std::optional<std::string>()> operation;
  };
  const std::vector<Case> cases = {
      {"diff", "status", [&] { return error_of(diff_in(data_dir(), project(), id)); }},
      {"file", "cat-file", [&] { return error_of(read_file_in(data_dir(), project(), id, "a.txt")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hang_git_naming(c.hung);
    EXPECT_EQ(cut_at_limit(c.operation), kInspectionCut);
    expect_group_ended();
    stop_hanging();
    EXPECT_EQ(c.operation(), std::nullopt);
  }
}

// A restore cut at its limit keeps what it restored, each file whole, and
// leaves the rest as it was; run again, it restores the rest.
TEST_F(OperationLimitTest, ARestoreWhoseGitHangsAnswersAtItsLimitWithEachFileWhole) {
  auto name = [](int i) { return "f/" + std::string(i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i) + ".txt"; };
  for (int i = 0; i < 250; ++i) put(name(i), "v1");
  const std::string id = must_capture().id;
  for (int i = 0; i < 250; ++i) put(name(i), "v2 of " + name(i));
  put("added.txt", "new");

  // The second checkout (paths 200 to 249) hangs.
  hang_git_naming("checkout " + name(249));
  const std::string error = cut_at_limit([&] { return error_of(restore_in(data_dir(), project(), id, std::nullopt)); });
  EXPECT_EQ(error, kRestoreCut);
  expect_group_ended();
  std::map<std::string, std::string> expected = {{"added.txt", "new"}, {"f/", ""}};
  for (int i = 0; i < 250; ++i) expected[name(i)] = i < 200 ? "v1" : "v2 of " + name(i);
  EXPECT_EQ(tarvo::testing::tree_snapshot(project_dir()), expected);
  EXPECT_FALSE(stdfs::exists(store_dir() / "restore"));

  stop_hanging();
  auto again = restore_in(data_dir(), project(), id, std::nullopt);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->restored.size(), 50u);
  EXPECT_EQ(again->removed, std::vector<std::string>{"added.txt"});
  EXPECT_EQ(read_file(project_dir() / name(249)), "v1");
}

}  // namespace
}  // namespace tarvo::checkpoints
