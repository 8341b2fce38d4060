// Listing, inspecting and restoring wait for the store's kernel lock only so
// long: another process that holds it and is stuck (stopped, frozen in a
// debugger, a capture's git hung until its own deadline) gets the
// operation's refusal, never a command that does not answer.
#include <fcntl.h>
#include <sys/file.h>

#include <functional>

#include "checkpoint_env.h"
#include "checkpoints/inspect.h"
#include "checkpoints/restore.h"
#include "support/fd.h"
#include "testlib/tree_snapshot.h"

namespace tarvo::checkpoints {
namespace {

constexpr const char* kStoreBusy =
    "Outra janela ou operação está usando os checkpoints deste projeto; tente novamente em instantes.";

class StoreLockWait : public testing::CheckpointTest {};

TEST_F(StoreLockWait, AHolderPastTheWaitIsRefusedAndTheSameOperationGoesOnOnceItLetsGo) {
  put("a.txt", "1");
  const std::string id = must_capture().id;
  put("a.txt", "2");

  struct Case {
    const char* what;
    std::function<std::optional<std::string>()> operation;  // the error, if any
  };
  auto error_of = [](const auto& answer) { return answer ? std::nullopt : std::optional(answer.error()); };
  const std::vector<Case> cases = {
      {"list", [&] { return error_of(list_in(data_dir(), project(), std::nullopt)); }},
      {"diff", [&] { return error_of(diff_in(data_dir(), project(), id)); }},
      {"file", [&] { return error_of(read_file_in(data_dir(), project(), id, "a.txt")); }},
      {"restore", [&] { return error_of(restore_in(data_dir(), project(), id, std::nullopt)); }},
  };
  set_env("TARVO_TEST_LOCK_WAIT_MS", "50");
  Fd other(::open((store_dir() / "store.lock").c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(other);
  ASSERT_EQ(::flock(other.get(), LOCK_EX), 0);
  const auto project_before = tarvo::testing::tree_snapshot(project_dir());
  const auto store_before = tarvo::testing::tree_snapshot(store_dir());
  for (const Case& c : cases) {
    EXPECT_EQ(c.operation(), kStoreBusy) << c.what;
    EXPECT_EQ(tarvo::testing::tree_snapshot(project_dir()), project_before) << c.what;
    EXPECT_EQ(tarvo::testing::tree_snapshot(store_dir()), store_before) << c.what;
  }

  ASSERT_EQ(::flock(other.get(), LOCK_UN), 0);
  for (const Case& c : cases) EXPECT_EQ(c.operation(), std::nullopt) << c.what;
  EXPECT_EQ(read_file(project_dir() / "a.txt"), "1");
}

}  // namespace
}  // namespace tarvo::checkpoints
