// The explorer's status end to end: tarvo-invoke, the registry and the fake
// agent, each case in a process of its own.
#include "memory_explorer/status.h"

#include <gtest/gtest.h>

#include "memory_explorer/database.h"
#include "memory_env.h"
#include "testlib/invoke_script.h"

namespace tarvo::memory_explorer {
namespace {

namespace t = texts;
using testing::MemoryTest;

class StatusTest : public MemoryTest {
 protected:
  // An agent of its own for one case: the fake agent with a profile folder
  // and steering of its own.
  std::string case_agent(const std::string& name, const std::string& exports) {
    const auto folder = root() / "cases" / name;
    stdfs::create_directories(folder);
    const auto script = root() / "agents" / name;
    write_script(script, "#!/bin/sh\nexport FAKE_VUND_CONFIG_DIR='" + folder.string() + "'\n" + exports +
                             "exec '" + agent() + "' \"$@\"\n");
    return script.string();
  }

  static Json status(bool available, Json backend, bool supported, bool database, uint64_t projects,
                     uint64_t records, Json reason) {
    return kMemoryExplorerStatus.encode(MemoryExplorerStatus{available,
                                backend.is_null() ? std::nullopt : std::optional(backend.get<std::string>()),
                                supported,
                                database,
                                projects,
                                records,
                                reason.is_null() ? std::nullopt : std::optional(reason.get<std::string>())});
  }
};

// One tarvo-invoke process answers every case, each with its own agent.
TEST_F(StatusTest, ThroughTarvoInvoke) {
  ASSERT_TRUE(stdfs::exists(tarvo::testing::invoke_binary())) << "tarvo-invoke is not built";
  const auto database_in = [&](const std::string& name, const char* schema = testing::kAgentSchema) {
    auto db = sqlite::Db::open_file(root() / "cases" / name / "agent.db").value();
    EXPECT_TRUE(db.exec(schema));
    return db;
  };

  const struct {
    std::string agent;
    Json expected;
  } cases[] = {
      {case_agent("hindsight", "export FAKE_VUND_CONFIG_GET_TEXT='{\"value\":\"hindsight\"}'\n"),
       status(true, "hindsight", false, false, 0, 0,
              "O explorador mostra apenas a memória local do Vund. Backend ativo: hindsight.")},
      {case_agent("no-database", "export FAKE_VUND_CONFIG_GET_TEXT='aviso: configuração antiga\nlocal'\n"),
       status(true, "local", true, false, 0, 0, std::string(t::kDatabaseMissing))},
      {case_agent("valid", ""), status(true, "local", true, true, 2, 2, nullptr)},
      {case_agent("linked", ""), status(true, "local", true, false, 0, 0, std::string(t::kDatabaseNotRegular))},
      {case_agent("old-schema", ""), status(true, "local", true, false, 0, 0, std::string(t::kSchemaIncompatible))},
      {case_agent("failing", "export FAKE_VUND_CONFIG_FAIL=falhou\n"),
       status(false, nullptr, false, false, 0, 0, std::string(t::kBackendUnknown))},
  };
  {
    auto db = database_in("valid");
    add_record(db, {.thread_id = "a", .cwd = "/home/ana/app"});
    add_record(db, {.thread_id = "b", .cwd = "/home/ana/app", .raw = "", .summary = ""});
    add_record(db, {.thread_id = "c", .cwd = "/srv/api", .summary = "resumo"});
    add_record(db, {.thread_id = "d", .cwd = "  "});
  }
  stdfs::create_symlink(root() / "cases/valid/agent.db", root() / "cases/linked/agent.db");
  database_in("old-schema",
              "CREATE TABLE threads (id TEXT, cwd TEXT, source_kind TEXT);"
              "CREATE TABLE stage1_outputs (thread_id TEXT, source_updated_at INTEGER, raw_memory TEXT,"
              " rollout_summary TEXT, generated_at INTEGER);");

  std::string script;
  for (size_t i = 0; i < std::size(cases); ++i) {
    script += Json{{"id", i}, {"cmd", "get_memory_explorer_status"}, {"args", {{"binary", cases[i].agent}}}}.dump();
    script += "\n";
  }
  const auto run = tarvo::testing::invoke_run({.args = {"--script"}, .input = script});
  ASSERT_EQ(run.status.code, 0) << run.err;
  const auto answers = tarvo::testing::answers_by_id(run.out, std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(answers[i].contains("ok") ? answers[i]["ok"] : answers[i], cases[i].expected) << cases[i].agent;
  }
}

TEST_F(StatusTest, ReasonsOfTheSourceAndTheBackend) {
  set_env("FAKE_VUND_CONFIG_GET_TEXT", R"({"value":"Local"})");
  EXPECT_EQ(kMemoryExplorerStatus.encode(status_blocking(agent())), status(false, nullptr, false, false, 0, 0,
                                                       std::string(t::kBackendUnknown)));
  set_env("FAKE_VUND_CONFIG_GET_TEXT", "local");
  set_env("FAKE_VUND_CONFIG_PATH_TEXT", "perfil/relativo");
  EXPECT_EQ(kMemoryExplorerStatus.encode(status_blocking(agent())), status(true, "local", true, false, 0, 0,
                                                       std::string(t::kInvalidProfile)));
  // Asked for the backend twice (once for the status, once for the source),
  // then for the folder; each run is preceded by the agent's version probe.
  std::vector<Json> config_runs;
  for (const auto& argv : agent_runs()) {
    if (argv[0] == "config") config_runs.push_back(argv);
  }
  ASSERT_GE(config_runs.size(), 3u);
  EXPECT_EQ(config_runs[config_runs.size() - 3], Json({"config", "get", "memory.backend", "--json"}));
  EXPECT_EQ(config_runs[config_runs.size() - 2], Json({"config", "get", "memory.backend", "--json"}));
  EXPECT_EQ(config_runs.back(), Json({"config", "path"}));
}

TEST(StatusRecord, KeysInOrder) {
  MemoryExplorerStatus status;
  EXPECT_EQ(kMemoryExplorerStatus.encode(status).dump(),
            R"({"vundAvailable":false,"backend":null,"supported":false,"databaseAvailable":false,)"
            R"("projectCount":0,"recordCount":0,"reason":null})");
}

}  // namespace
}  // namespace tarvo::memory_explorer
