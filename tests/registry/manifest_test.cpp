/*
 * Holds the command manifest and the modules' declarations to each other, and pins the words in
 * which a mismatch is refused. verify_commands judges the declarations themselves, verify_coverage
 * asks that a list as a whole matches the manifest, and Registry::check_states asks that the
 * shared states lent to commands are registered. Registry::create demands full coverage, while
 * create_subset accepts a partial list but still refuses a badly formed declaration. Adding a
 * command means new totals here as well as its row and declaration.
 */
#include "registry/manifest.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "lib/commands.h"
#include "registry/registry.h"

namespace tarvo {
namespace {

// Fills the run slot, so that a case below is not refused merely for having no handler.
Result<Json> empty_handler(Call&) { return Json(nullptr); }
Result<std::any> no_args(const Json&, bool, std::string_view) { return std::any(); }

// Given together with no_args it makes a complete argument list; given alone, or with the decoder
// alone, it makes the two half-filled ones that are refused.
constexpr FieldInfo kRequestParam[] = {{"request", FieldKind::record}};

// The class and lock of each command are written in its declaration alone
// (the --describe snapshot pins them one by one); here, their totals.
TEST(CommandManifest, HoldsThe149CommandsAndTheDeclarationsTheirClassesAndLocks) {
  // A set drops repeats, so 149 names out of 149 rows means that no two rows share one.
  std::set<std::string_view> names;
  for (const auto& row : command_manifest()) {
    names.insert(row.name);
    EXPECT_GE(row.name.size(), 9u) << row.name;
    EXPECT_LE(row.name.size(), 34u) << row.name;
  }
  std::map<ExecClass, int> classes;
  std::map<std::string_view, int> locks;
  for (const Command& c : all_commands()) {
    classes[c.exec]++;
    // Compares two conditions: a serial command must have a lock, and one of another class must
    // have none. The lock totals below therefore add up to the serial count: 8 + 7 + 4 + 4 + 3 + 1
    // + 1 = 28.
    EXPECT_EQ(c.exec == ExecClass::serial, c.lock != nullptr) << c.name;
    if (c.lock) locks[c.lock->name()]++;
  }
  EXPECT_EQ(command_manifest().size(), 149u);
  EXPECT_EQ(names.size(), 149u);
  // These add up to the whole manifest, 17 + 5 + 59 + 28 + 26 + 14 = 149, so moving a command to
  // another class changes two of them.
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
  // Compares addresses, not contents: the registry must point at the declarations it was given,
  // and all_commands() must yield the same objects on each call.
  for (const Command& c : all_commands()) EXPECT_EQ(registry->find(c.name), &c) << c.name;
}

TEST(CommandManifest, MismatchedDeclarationsAreRefusedByName) {
  static background::OperationLock other{"OTHER_OPERATIONS"};
  struct Case {
    Command command;
    const char* error;
  };
  // Messages are compared whole, so the order of the checks matters where a case breaks two rules.
  // `list_catalogue` is both unknown and not lent the catalog state, and the name must be reported
  // first; `list_catalog`, with the right name, gets the message about the state.
  const Case cases[] = {
      {{.name = "list_catalogue", .wire = {.run = empty_handler}, .exec = ExecClass::catalog},
       "command `list_catalogue` is not in the command manifest"},
      {{.name = "list_turn_checkpoints",
        .wire = {.args = {kRequestParam, no_args}, .run = empty_handler},
        .exec = ExecClass::serial},
       "command `list_turn_checkpoints`: serial without an operation lock"},
      {{.name = "git_action", .wire = {.run = empty_handler}, .exec = ExecClass::plain, .lock = &other},
       "command `git_action`: an operation lock outside serial"},
      {{.name = "list_catalog", .wire = {.run = empty_handler}, .exec = ExecClass::catalog},
       "command `list_catalog`: catalog, but not lent the catalog state"},
      {{.name = "get_host_capabilities", .exec = ExecClass::quick}, "command `get_host_capabilities`: no handler"},
      {{.name = "get_host_capabilities", .wire = {.args = {kRequestParam}, .run = empty_handler}, .exec = ExecClass::quick},
       "command `get_host_capabilities`: parameters without a decoder"},
      {{.name = "get_host_capabilities", .wire = {.args = {{}, no_args}, .run = empty_handler}, .exec = ExecClass::quick},
       "command `get_host_capabilities`: a decoder without parameters"},
      {{.name = "cancel_app_update",
        .wire = {.run = empty_handler},
        .exec = ExecClass::quick,
        .state = StateId::app_updater,
        .staged = true},
       "command `cancel_app_update`: staged, but quick has no executor to hand over"},
      {{.name = "list_catalog",
        .wire = {.run = empty_handler},
        .exec = ExecClass::catalog,
        .state = StateId::catalog,
        .staged = true},
       "command `list_catalog`: staged, but catalog has no executor to hand over"},
      {{.name = "git_action", .wire = {.run = empty_handler}, .exec = ExecClass::plain, .join_failure_prefix = "x: "},
       "command `git_action`: a join-failure prefix outside own_task"},
  };
  for (const auto& c : cases) {
    auto verified = verify_commands(std::span(&c.command, 1));
    ASSERT_FALSE(verified) << c.command.name;
    EXPECT_EQ(verified.error(), c.error);
    // A subset is excused from coverage only, so these faults must stop it too.
    EXPECT_FALSE(Registry::create_subset(std::span(&c.command, 1)));
  }
  // Either entry would do alone; only the repetition is refused.
  const Command twice[] = {{.name = "get_host_capabilities", .wire = {.run = empty_handler}, .exec = ExecClass::quick},
                           {.name = "get_host_capabilities", .wire = {.run = empty_handler}, .exec = ExecClass::quick}};
  EXPECT_EQ(verify_commands(twice).error(), "command `get_host_capabilities` is declared twice");
}

TEST(CommandManifest, DeclaredIsTheManifestLessItsPlannedRows) {
  std::set<std::string_view> built;
  size_t planned = 0;
  for (const auto& row : command_manifest()) {
    if (row.planned) {
      ++planned;
    } else {
      built.insert(row.name);
    }
  }
  EXPECT_EQ(planned, 0u);  // every module is built
  std::set<std::string_view> declared;
  for (const Command& c : all_commands()) declared.insert(c.name);
  EXPECT_EQ(declared, built);
  EXPECT_EQ(declared.size(), 149u);
}

// As a deleted line in lib/commands.cpp would leave it: start-up refuses,
// naming every command of the missing module.
TEST(CommandManifest, AModuleLeftOutOfTheCommandListIsRefused) {
  const auto modules = command_modules();
  for (size_t left_out = 0; left_out < modules.size(); ++left_out) {
    // Holds copies, and the registry made from it points into them, so it has to outlive that
    // registry within each round.
    std::vector<Command> rest;
    for (size_t i = 0; i < modules.size(); ++i) {
      if (i != left_out) rest.insert(rest.end(), modules[i].begin(), modules[i].end());
    }
    auto registry = Registry::create(rest);
    ASSERT_FALSE(registry) << left_out;
    // One error must name all the commands left out, so the check may not stop at the first. A
    // module without commands would fail the assertion above, since leaving it out changes
    // nothing.
    for (const Command& c : modules[left_out]) {
      EXPECT_NE(registry.error().find("command `" + std::string(c.name) +
                                      "` is built, but no module declares it: is its module's line missing from "
                                      "lib/commands.cpp?"),
                std::string::npos)
          << registry.error();
    }
    EXPECT_TRUE(Registry::create_subset(rest)) << left_out;
  }
}

// No row is planned any more; the rule still holds for a manifest that has
// one: a planned row declared is refused, and so is a built row missing.
TEST(CommandManifest, APlannedCommandDeclaredIsRefused) {
  std::vector<ManifestRow> rows(command_manifest().begin(), command_manifest().end());
  // Sets the flag on one row of the copy and clears it on the others; the real manifest stays as
  // it is.
  for (auto& row : rows) row.planned = row.name == "managed_browser_action";
  auto refused = verify_coverage(all_commands(), rows);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "command `managed_browser_action` is declared, but the manifest marks it planned: remove planned(...) from its row");
  std::vector<Command> without;
  for (const Command& c : all_commands()) {
    if (c.name != "managed_browser_action") without.push_back(c);
  }
  // A planned row may go undeclared, so the same altered rows accept the list once that command is
  // gone.
  EXPECT_TRUE(verify_coverage(without, rows));
  EXPECT_TRUE(verify_coverage(all_commands()));
}

// An empty state object: its id is all that tells one slot from another, so no real state has to
// be built.
template <StateId Id>
struct Slot {
  static constexpr StateId kStateId = Id;
};

// Registers a Slot for each index except left_out. With indexes 0 to 3 and left_out at 2, it
// manages 0, 1 and 3. The skipped arm is void() because both arms of the conditional need the same
// type.
template <size_t... I>
void manage_all_but(StateRegistry& states, StateId left_out, std::index_sequence<I...>) {
  ((static_cast<StateId>(I) == left_out ? void() : states.manage(std::make_shared<Slot<static_cast<StateId>(I)>>())),
   ...);
}

// A state object a declaration is lent but nobody registered fails the
// start, naming a command that needs it.
TEST(CommandManifest, EveryLentStateMustBeRegistered) {
  auto registry = Registry::create(all_commands());
  ASSERT_TRUE(registry) << registry.error();
  std::set<StateId> lent;
  for (const Command& c : all_commands()) {
    if (c.state) lent.insert(*c.state);
  }
  EXPECT_EQ(lent.size(), 8u);
  // Relies on the ids running from 0 without gaps and on count_ coming last.
  constexpr auto kAll = std::make_index_sequence<static_cast<size_t>(StateId::count_)>();
  for (StateId left_out : lent) {
    StateRegistry states;
    manage_all_but(states, left_out, kAll);
    auto checked = registry->check_states(states);
    ASSERT_FALSE(checked) << state_name(left_out);
    // Only part of the message is matched, as several commands may be lent the same state and the
    // test does not fix which is named.
    EXPECT_NE(checked.error().find("is lent the shared state `" + std::string(state_name(left_out)) +
                                   "`, which is not registered"),
              std::string::npos)
        << checked.error();
  }
  StateRegistry all;
  // count_ lies one past the last index, so it matches none and every state is registered.
  manage_all_but(all, StateId::count_, kAll);
  EXPECT_TRUE(registry->check_states(all));
}

}  // namespace
}  // namespace tarvo
