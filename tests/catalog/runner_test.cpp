/*
 * Checks how catalog operations are run: one at a time under a lock, and not at all once one of
 * them has thrown. The first two tests call run_catalog_blocking with small lambdas, and the
 * poisoning test also sends the commands in kEveryCommand to see that they are refused. The last
 * test runs a few commands through the separate tarvo-invoke program and compares what it prints
 * with the expected records.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "catalog/runner.h"
#include "catalog_env.h"
#include "support/process.h"
#include "testlib/invoke_script.h"

namespace tarvo::catalog {
namespace {

using testing::CatalogTest;

using RunnerTest = CatalogTest;

// Arguments that decode for every catalog command, so the call reaches the runner.
const std::vector<std::pair<std::string, Json>> kEveryCommand = {
    {"list_catalog", {{"request", Json::object()}}},
    {"ensure_default_project", Json::object()},
    {"create_project", {{"request", {{"name", "n"}, {"folderPath", "/"}}}}},
    {"create_session", {{"request", {{"projectId", "p"}}}}},
    {"rename_project", {{"request", {{"projectId", "p"}, {"name", "n"}}}}},
    {"move_project_folder", {{"request", {{"projectId", "p"}, {"folderPath", "/"}}}}},
    {"set_project_archived", {{"projectId", "p"}, {"archived", true}}},
    {"delete_project_record", {{"projectId", "p"}}},
    {"rename_session", {{"request", {{"sessionId", "s"}, {"title", "t"}}}}},
    {"set_session_archived", {{"sessionId", "s"}, {"archived", false}}},
    {"delete_session_record", {{"sessionId", "s"}}},
    {"clone_session_record",
     {{"request", {{"sourceSessionId", "s"}, {"title", "t"}, {"preserveLineage", false}, {"messages", Json::array()}}}}},
    {"save_session_runtime", {{"request", {{"sessionId", "s"}}}}},
    {"mark_session_opened", {{"request", {{"sessionId", "s"}}}}},
    {"load_session_messages", {{"sessionId", "s"}}},
    {"save_session_messages", {{"request", {{"sessionId", "s"}, {"messages", Json::array()}}}}},
    {"create_client_space", {{"request", {{"name", "n"}}}}},
    {"rename_client_space", {{"request", {{"name", "n"}, {"spaceId", "x"}}}}},
    {"delete_client_space", {{"spaceId", "x"}}},
    {"set_project_client_space", {{"request", {{"projectId", "p"}}}}},
    {"set_session_client_space", {{"request", {{"sessionId", "s"}}}}},
    {"save_client_space_memberships",
     {{"request", {{"spaceId", "x"}, {"projectIds", Json::array()}, {"sessionIds", Json::array()}}}}},
    {"backup_catalog", {{"destination", "/nowhere/b.sqlite3"}}},
    {"restore_catalog", {{"source", "/nowhere/b.sqlite3"}}},
};

// An exception inside one operation is turned into an error result and leaves the catalog
// unusable: later operations are refused without being run.
TEST_F(RunnerTest, FaultPoisonsTheLockForEveryCatalogCommand) {
  // Ties the table to a fixed size, so adding or removing an entry makes this number need a change
  // too.
  ASSERT_EQ(kEveryCommand.size(), 24u);
  // Makes sure each name is registered; otherwise the refusals checked below could come from an
  // unknown command and not from the lock.
  for (const auto& [name, args] : kEveryCommand) ASSERT_NE(core_->registry->find(name), nullptr) << name;

  auto faulted = run_catalog_blocking<int>(state(), [](const CatalogState&) -> Result<int> {
    throw std::runtime_error("disk on fire");
  });
  ASSERT_FALSE(faulted);
  // rfind with position 0 is a starts-with test. Only the prefix is pinned, and what follows it is
  // left open.
  EXPECT_EQ(faulted.error().rfind("não foi possível concluir a tarefa em segundo plano: ", 0), 0u) << faulted.error();

  bool ran = false;
  auto after = run_catalog_blocking<int>(state(), [&](const CatalogState&) -> Result<int> {
    ran = true;
    return 1;
  });
  EXPECT_FALSE(ran);
  EXPECT_EQ(after.error(), "o catálogo local ficou indisponível");
  // Many of these arguments name ids that do not exist. Getting the lock's message for them shows
  // that the refusal comes before any lookup.
  for (const auto& [name, args] : kEveryCommand) {
    EXPECT_EQ(err(name, args), "o catálogo local ficou indisponível") << name;
  }
  // ensure_default_project was among the refused commands, so it must have stopped before creating
  // its folder.
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "Workspace"));
}

TEST_F(RunnerTest, OperationsRunOneAtATime) {
  // Guards the list independently of the runner's lock, so if two operations did overlap, the test
  // would fail on the order and not through a data race.
  std::mutex m;
  std::vector<std::string> order;
  auto note = [&](const std::string& what) {
    std::lock_guard lock(m);
    order.push_back(what);
  };
  std::promise<void> first_inside;
  std::promise<void> second_sent;
  // The async policy matters: a deferred task would start only at get(), and the wait on
  // first_inside below would never return.
  auto first = std::async(std::launch::async, [&] {
    return run_catalog_blocking<int>(state(), [&](const CatalogState&) -> Result<int> {
      note("first start");
      first_inside.set_value();
      second_sent.get_future().wait();
      // Give the second call time to reach the lock; it must still wait.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      note("first end");
      return 1;
    });
  });
  // The second call is launched only once the first is inside its operation; otherwise the second
  // could take the lock first and the expected order would not hold.
  first_inside.get_future().wait();
  auto second = std::async(std::launch::async, [&] {
    return run_catalog_blocking<int>(state(), [&](const CatalogState&) -> Result<int> {
      note("second start");
      return 2;
    });
  });
  // Has to come before first.get(), because the first operation waits for this signal and would
  // otherwise never end.
  second_sent.set_value();
  EXPECT_EQ(*first.get(), 1);
  EXPECT_EQ(*second.get(), 2);
  EXPECT_EQ(order, (std::vector<std::string>{"first start", "first end", "second start"}));
}

TEST_F(RunnerTest, CommandsAnswerThroughTarvoInvoke) {
  if (!std::filesystem::exists(tarvo::testing::invoke_binary())) GTEST_SKIP() << "tarvo-invoke is not built";
  auto invoke = [](const std::string& name, const Json& args) {
    return tarvo::testing::invoke_run({.args = {name, args.dump()}});
  };
  const auto created = invoke("create_project", {{"request", {{"name", "Via invoke"}, {"folderPath", folder("via")}}}});
  ASSERT_EQ(created.status.code, 0) << created.err;
  const Json record = Json::parse(created.out);
  EXPECT_EQ(record["name"], "Via invoke");
  const auto listed = invoke("list_catalog", {{"request", Json::object()}});
  ASSERT_EQ(listed.status.code, 0) << listed.err;
  const Json snapshot = Json::parse(listed.out);
  EXPECT_EQ(snapshot["projectCount"], 1);
  EXPECT_EQ(snapshot["projects"][0]["id"], record["id"]);
  // Comparing the serialized text checks key order as well as values, so listing must build the
  // record exactly as creation does.
  EXPECT_EQ(snapshot["projects"][0].dump(), record.dump());
  // A refused command shows as exit code 1 with the message somewhere in err, so the text around
  // it is left open.
  const auto refused = invoke("rename_project", {{"request", {{"projectId", "nope"}, {"name", "x"}}}});
  EXPECT_EQ(refused.status.code, 1);
  EXPECT_NE(refused.err.find("Projeto não encontrado."), std::string::npos);
}

}  // namespace
}  // namespace tarvo::catalog
