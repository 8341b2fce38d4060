#include "registry/manifest.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "lib/commands.h"
#include "registry/registry.h"

namespace tarvo {
namespace {

Result<Json> nothing(Call&) { return Json(nullptr); }
Result<std::any> no_record(const Json&) { return std::any(); }

TEST(CommandManifest, HoldsThe149CommandsWithTheirClassesAndLocks) {
  std::set<std::string_view> names;
  std::map<ExecClass, int> classes;
  std::map<std::string_view, int> locks;
  for (const auto& row : command_manifest()) {
    names.insert(row.name);
    EXPECT_GE(row.name.size(), 9u) << row.name;
    EXPECT_LE(row.name.size(), 34u) << row.name;
    classes[row.exec]++;
    EXPECT_EQ(row.exec == ExecClass::serial, !row.lock.empty()) << row.name;
    if (!row.lock.empty()) locks[row.lock]++;
  }
  EXPECT_EQ(command_manifest().size(), 149u);
  EXPECT_EQ(names.size(), 149u);
  const std::map<ExecClass, int> expected_classes = {{ExecClass::quick, 17},   {ExecClass::async, 5},
                                                     {ExecClass::plain, 59},   {ExecClass::serial, 28},
                                                     {ExecClass::catalog, 26}, {ExecClass::own_task, 14}};
  EXPECT_EQ(classes, expected_classes);
  const std::map<std::string_view, int> expected_locks = {
      {"SKILL_OPERATIONS", 8}, {"CONFIG_OPERATIONS", 7},  {"PIPELINE_OPERATIONS", 4}, {"CHECKPOINT_OPERATIONS", 4},
      {"KEY_OPERATIONS", 3},   {"CATALOG_OPERATIONS", 1}, {"OLLAMA_PULLS", 1}};
  EXPECT_EQ(locks, expected_locks);
}

TEST(CommandManifest, EveryDeclaredCommandAgreesWithIt) {
  auto registry = Registry::create(all_commands());
  ASSERT_TRUE(registry) << registry.error();
  for (const Command& c : all_commands()) EXPECT_EQ(registry->find(c.name), &c) << c.name;
}

TEST(CommandManifest, MismatchedDeclarationsAreRefusedByName) {
  static background::OperationLock other{"OTHER_OPERATIONS"};
  struct Case {
    Command command;
    const char* error;
  };
  const Case cases[] = {
      {{.name = "list_catalogue", .exec = ExecClass::catalog, .handler = nothing},
       "command `list_catalogue` is not in the command manifest"},
      {{.name = "probe_vund", .exec = ExecClass::plain, .handler = nothing},
       "command `probe_vund`: declared plain, the manifest says own_task"},
      {{.name = "list_turn_checkpoints",
        .params = {{"request", ParamKind::record}},
        .exec = ExecClass::serial,
        .lock = &other,
        .decoder = no_record,
        .handler = nothing},
       "command `list_turn_checkpoints`: declared lock `OTHER_OPERATIONS`, the manifest says `CHECKPOINT_OPERATIONS`"},
      {{.name = "list_catalog", .exec = ExecClass::catalog, .handler = nothing},
       "command `list_catalog`: declared a different shared state object than the manifest"},
      {{.name = "get_host_capabilities", .exec = ExecClass::quick}, "command `get_host_capabilities`: no handler"},
      {{.name = "get_host_capabilities",
        .params = {{"request", ParamKind::record}},
        .exec = ExecClass::quick,
        .handler = nothing},
       "command `get_host_capabilities`: a record parameter without a decoder"},
  };
  for (const auto& c : cases) {
    auto verified = verify_commands(std::span(&c.command, 1));
    ASSERT_FALSE(verified) << c.command.name;
    EXPECT_EQ(verified.error(), c.error);
    EXPECT_FALSE(Registry::create(std::span(&c.command, 1)));
  }
  const Command twice[] = {{.name = "get_host_capabilities", .exec = ExecClass::quick, .handler = nothing},
                           {.name = "get_host_capabilities", .exec = ExecClass::quick, .handler = nothing}};
  EXPECT_EQ(verify_commands(twice).error(), "command `get_host_capabilities` is declared twice");
}

}  // namespace
}  // namespace tarvo
