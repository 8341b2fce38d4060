/*
 * Pins the shape of the command table: its size, the form of its names and parameter keys, and how
 * the commands divide among execution classes and locks. Each test walks the table afresh and
 * tallies it, so adding, removing or reclassifying a command means updating the matching totals
 * here.
 */
#include "lib/command_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "auto_router/operations.h"
#include "checkpoints/operations.h"
#include "mcp/operations.h"
#include "pipelines/operations.h"
#include "provider_accounts/operations.h"
#include "skills/operations.h"

namespace tarvo {
namespace {

TEST(CommandTable, Holds149DistinctNamesOfBoundedLength) {
  auto table = command_table();
  ASSERT_EQ(table.size(), 149u);
  std::set<std::string_view> names;
  for (const auto& row : table) {
    names.insert(row.name);
    EXPECT_GE(row.name.size(), 9u) << row.name;
    EXPECT_LE(row.name.size(), 34u) << row.name;
    for (const auto& p : row.parameters()) {
      EXPECT_EQ(p.key.find('_'), std::string_view::npos) << row.name << " " << p.key;
    }
  }
  // A duplicate name would leave the set smaller than the table, so both sizes must be 149.
  EXPECT_EQ(names.size(), 149u);
}

TEST(CommandTable, ExecutionClassesAndLocks) {
  std::map<ExecClass, int> classes;
  std::map<const background::OperationLock*, int> locks;
  for (const auto& row : command_table()) {
    // list_memory_projects runs a catalog job then a plain one: a plain command.
    classes[row.exec == ExecClass::catalog_then_plain ? ExecClass::plain : row.exec]++;
    // A serial command must name a lock and no other class may carry one.
    if (row.exec == ExecClass::serial) {
      ASSERT_NE(row.lock, nullptr) << row.name;
      locks[row.lock]++;
    } else {
      EXPECT_EQ(row.lock, nullptr) << row.name;
    }
  }
  // The six class totals add up to the whole table: 17 + 5 + 59 + 28 + 26 + 14 = 149.
  EXPECT_EQ(classes[ExecClass::quick], 17);
  EXPECT_EQ(classes[ExecClass::async], 5);
  EXPECT_EQ(classes[ExecClass::plain], 59);
  EXPECT_EQ(classes[ExecClass::serial], 28);
  EXPECT_EQ(classes[ExecClass::catalog], 26);
  EXPECT_EQ(classes[ExecClass::own_task], 14);
  // The lock totals add up to the 28 serial commands, so a serial command on a lock not listed
  // here would upset the sum.
  EXPECT_EQ(locks[&skills::SKILL_OPERATIONS], 8);
  EXPECT_EQ(locks[&mcp::CONFIG_OPERATIONS], 7);
  EXPECT_EQ(locks[&pipelines::PIPELINE_OPERATIONS], 4);
  EXPECT_EQ(locks[&checkpoints::CHECKPOINT_OPERATIONS], 4);
  EXPECT_EQ(locks[&auto_router::KEY_OPERATIONS], 3);
  EXPECT_EQ(locks[&auto_router::CATALOG_OPERATIONS], 1);
  EXPECT_EQ(locks[&provider_accounts::OLLAMA_PULLS], 1);
}

TEST(CommandTable, RecordParametersAreRequests) {
  int request_only = 0;
  for (const auto& row : command_table()) {
    auto params = row.parameters();
    // Counts commands whose sole parameter is "request", whatever its kind.
    if (params.size() == 1 && params[0].key == "request") ++request_only;
    for (const auto& p : params) {
      if (p.kind == ParamKind::record) {
        EXPECT_TRUE(p.key == "request" || p.key == "roots") << row.name;
        EXPECT_FALSE(p.record_type.empty()) << row.name;
      }
    }
  }
  EXPECT_EQ(request_only, 59);
}

}  // namespace
}  // namespace tarvo
