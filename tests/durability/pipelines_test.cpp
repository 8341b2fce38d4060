// A pipeline program imported into a project: an import cut short at any of
// its changes says so and leaves neither the program nor its staging folder,
// and an answered one survives a power cut whole.
#include <gtest/gtest.h>

#include <csignal>

#include "durability/durability_env.h"
#include "pipelines/import.h"
#include "pipelines/store.h"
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

// A removal cut short at any of its changes, by a failure or by the process
// killed there: the program is left whole, or gone with its folder, and the
// same program can then be imported again (a half-removed folder at its
// name, listed as nothing, refused the import).
TEST_F(PipelinesDurability, ARemovalCutShortAtAnyChangeLeavesTheProgramWholeOrGone) {
  pipelines::ImportPipelineProgramRequest direct;
  direct.target = {std::nullopt, "project", project_dir().string()};
  direct.source_path = (root() / "flow.json").string();
  ASSERT_TRUE(pipelines::import_pipeline_program_blocking(direct));
  const stdfs::path pristine = root() / "pipelines-before";
  stdfs::copy(scope(), pristine, stdfs::copy_options::recursive);
  const std::string program = read_file(scope() / "flow" / "program.json");
  const std::string manifest = read_file(scope() / "flow" / "manifest.json");
  const Json remove{{"scope", "project"}, {"projectPath", project_dir().string()}, {"programId", "flow"}};
  for (const std::string how : {"TARVO_FAULTS_FAIL_AT", "TARVO_FAULTS_KILL_AT"}) {
    bool finished = false;
    for (int at = 1; at < 50 && !finished; ++at) {
      stdfs::remove_all(scope());
      stdfs::copy(pristine, scope(), stdfs::copy_options::recursive);
      const auto run = invoke_run({.args = {"remove_pipeline_program", Json{{"request", remove}}.dump()},
                                   .env = {{"TARVO_FAULTS_ROOT", (project_dir() / ".vund").string()},
                                           {how, std::to_string(at)}}});
      finished = run.status.success();
      const stdfs::path left = scope() / "flow";
      const auto is_whole = [&] {
        return stdfs::exists(left / "program.json") && read_file(left / "program.json") == program &&
               stdfs::exists(left / "manifest.json") && read_file(left / "manifest.json") == manifest;
      };
      const bool whole = is_whole();
      EXPECT_TRUE(whole || !stdfs::exists(left)) << how << " " << at << ": " << run.err;
      if (!whole) {
        auto again = pipelines::import_pipeline_program_blocking(direct);
        EXPECT_TRUE(again && again->imported == std::vector<std::string>{"flow"})
            << how << " " << at << ": " << (again ? Json(again->skipped).dump() : again.error());
        EXPECT_EQ(pipelines::managed_pipelines_at(scope(), "project").size(), 1u) << how << " " << at;
      }
    }
    EXPECT_TRUE(finished) << how;
  }

  // An answered removal stays made after a power cut.
  stdfs::remove_all(scope());
  stdfs::copy(pristine, scope(), stdfs::copy_options::recursive);
  auto& journal = power_cut_journal(project_dir() / ".vund");
  ASSERT_TRUE(pipelines::remove_pipeline_program_blocking({direct.target, "flow"}));
  EXPECT_FALSE(stdfs::exists(journal.restore(journal.mark(), cut()) / "pipelines" / "flow"));
}

// An import and a removal killed at each of their writes in turn: the next
// import finds the program whole or puts it in, and leaves the store
// holding it and nothing else, where the hidden folders of the killed ones
// (a staging folder, a program moved aside to be removed) piled up.
TEST_F(PipelinesDurability, WhatAKilledImportOrRemovalLeftIsGoneAfterTheNextImport) {
  pipelines::ImportPipelineProgramRequest direct;
  direct.target = {std::nullopt, "project", project_dir().string()};
  direct.source_path = (root() / "flow.json").string();
  ASSERT_TRUE(pipelines::import_pipeline_program_blocking(direct));
  const stdfs::path installed = root() / "pipelines-installed";
  stdfs::copy(scope(), installed, stdfs::copy_options::recursive);
  const std::string program = read_file(scope() / "flow" / "program.json");
  const Json remove{{"scope", "project"}, {"projectPath", project_dir().string()}, {"programId", "flow"}};
  const auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(scope())) names.push_back(entry.path().filename().string());
    return names;
  };
  for (const std::string command : {"import_pipeline_program", "remove_pipeline_program"}) {
    const Json request = command == "remove_pipeline_program" ? remove : this->request();
    bool finished = false;
    for (int at = 1; at < 50 && !finished; ++at) {
      stdfs::remove_all(scope());
      stdfs::create_directories(scope());
      if (command == "remove_pipeline_program") stdfs::copy(installed, scope(), stdfs::copy_options::recursive);
      const auto run = invoke_run({.args = {command, Json{{"request", request}}.dump()},
                                   .env = {{"TARVO_FAULTS_ROOT", (project_dir() / ".vund").string()},
                                           {"TARVO_FAULTS_KILL_AT", std::to_string(at)}}});
      finished = run.status.success();
      ASSERT_TRUE(finished || run.status.signal == SIGKILL) << command << " " << at << ": " << run.err;
      const auto again = pipelines::import_pipeline_program_blocking(direct);
      EXPECT_TRUE(again) << command << " killed at write " << at << ": " << again.error();
      EXPECT_EQ(entries(), std::vector<std::string>{"flow"}) << command << " killed at write " << at;
      EXPECT_EQ(read_file(scope() / "flow" / "program.json"), program) << command << " killed at write " << at;
    }
    EXPECT_TRUE(finished) << command;
  }
}

}  // namespace
}  // namespace tarvo::testing
