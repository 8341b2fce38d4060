// An import or a removal waits for the store's kernel lock only so long:
// another process that holds it and is stuck (stopped, frozen in a
// debugger) gets the operation's refusal, never a command that does not
// answer.
#include <fcntl.h>
#include <sys/file.h>

#include <functional>

#include "pipelines_env.h"
#include "support/fd.h"
#include "testlib/tree_snapshot.h"

namespace tarvo::pipelines {
namespace {

namespace stdfs = std::filesystem;

constexpr const char* kStoreBusy =
    "outra janela ou operação está usando a pasta de pipelines; tente novamente em instantes";

class StoreLockWait : public testing::PipelinesTest {};

TEST_F(StoreLockWait, AHolderPastTheWaitIsRefusedAndTheSameOperationGoesOnOnceItLetsGo) {
  const stdfs::path kept = root() / "sources" / "kept.json";
  const stdfs::path added = root() / "sources" / "added.json";
  write_file(kept, program_doc("kept").dump());
  write_file(added, program_doc("added").dump());
  ASSERT_TRUE(call("import_pipeline_program", scoped({{"sourcePath", kept.string()}})));
  // Another process's import, which only the store's holder may clear.
  write_file(project_scope() / ".flow.importing-0123abcd" / "program.json", "{}");

  struct Case {
    const char* what;
    std::function<Result<Json>()> operation;
  };
  const std::vector<Case> cases = {
      {"import", [&] { return call("import_pipeline_program", scoped({{"sourcePath", added.string()}})); }},
      {"removal", [&] { return call("remove_pipeline_program", scoped({{"programId", "kept"}})); }},
  };
  set_env("TARVO_TEST_LOCK_WAIT_MS", "50");
  Fd other(::open(project_scope().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(other);
  ASSERT_EQ(::flock(other.get(), LOCK_EX), 0);
  const auto before = tarvo::testing::tree_snapshot(project_dir());
  for (const Case& c : cases) {
    const Result<Json> answer = c.operation();
    EXPECT_EQ(answer ? "answered" : answer.error(), kStoreBusy) << c.what;
    EXPECT_EQ(tarvo::testing::tree_snapshot(project_dir()), before) << c.what;
  }

  ASSERT_EQ(::flock(other.get(), LOCK_UN), 0);
  for (const Case& c : cases) {
    const Result<Json> answer = c.operation();
    EXPECT_TRUE(answer) << c.what << ": " << answer.error();
  }
  EXPECT_FALSE(stdfs::exists(project_scope() / ".flow.importing-0123abcd"));
  EXPECT_TRUE(stdfs::exists(project_scope() / "added" / "program.json"));
  EXPECT_FALSE(stdfs::exists(project_scope() / "kept"));
}

}  // namespace
}  // namespace tarvo::pipelines
