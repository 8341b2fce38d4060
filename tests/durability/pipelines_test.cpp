// A pipeline program imported into a project: an import cut short at any of
// its changes says so and leaves neither the program nor its staging folder,
// and an answered one survives a power cut whole.
#include <gtest/gtest.h>

#include "durability/durability_env.h"
#include "pipelines/import.h"
#include "support/json.h"
#include "support/process.h"

namespace tarvo::testing {
namespace {

class PipelinesDurability : public DurabilityTest {
 protected:
  void SetUp() override {
    DurabilityTest::SetUp();
    stdfs::create_directories(scope());
    write_file(root() / "flow.json", R"({"id": "flow", "name": "Flow", "description": "", "steps": [{"id": "one",
        "promptTemplate": "x"}], "limits": {"maxCycles": 1, "maxDurationSeconds": 60, "maxDelegations": 0}})");
  }

  stdfs::path scope() const { return project_dir() / ".vund" / "pipelines"; }
  Json request() const {
    return Json{{"scope", "project"}, {"projectPath", project_dir().string()}, {"sourcePath", (root() / "flow.json").string()}};
  }

  // The import through tarvo-invoke, the `at`-th change below `.vund`
  // failing with EIO.
  process::RunOutput import_failing_at(int at) {
    return invoke_run({.args = {"import_pipeline_program", Json{{"request", request()}}.dump()},
                       .env = {{"TARVO_FAULTS_ROOT", (project_dir() / ".vund").string()},
                               {"TARVO_FAULTS_FAIL_AT", std::to_string(at)}}});
  }
};

TEST_F(PipelinesDurability, AFailedImportLeavesNothingAndAnAnsweredOneSurvivesAPowerCut) {
  bool finished = false;
  for (int at = 1; at < 50 && !finished; ++at) {
    const auto run = import_failing_at(at);
    finished = run.status.success();
    if (finished) break;
    EXPECT_NE(run.err.find("Input/output error (os error 5)"), std::string::npos) << at << ": " << run.err;
    EXPECT_TRUE(stdfs::is_empty(scope())) << at;
  }
  ASSERT_TRUE(finished);
  stdfs::remove_all(scope() / "flow");

  auto& journal = power_cut_journal(project_dir() / ".vund");
  pipelines::ImportPipelineProgramRequest direct;
  direct.target = {std::nullopt, "project", project_dir().string()};
  direct.source_path = (root() / "flow.json").string();
  ASSERT_TRUE(pipelines::import_pipeline_program_blocking(direct));
  const stdfs::path after = journal.restore(journal.mark(), cut()) / "pipelines" / "flow";
  for (const char* file : {"program.json", "manifest.json"}) {
    EXPECT_EQ(read_file(after / file), read_file(scope() / "flow" / file)) << file;
    EXPECT_FALSE(read_file(after / file).empty()) << file;
  }
}

}  // namespace
}  // namespace tarvo::testing
