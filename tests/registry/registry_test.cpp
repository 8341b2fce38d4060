#include "registry/registry.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "lib/command_table.h"
#include "lib/host_capabilities.h"
#include "registry/decode.h"

namespace tarvo {
namespace {

// Echoes what the registry decoded, so tests see exactly which keys reached
// the handler and as what.
Result<Json> echo(Call& call) {
  Json out = Json::object();
  for (const auto& p : call.row().parameters()) {
    out[std::string(p.key)] = call.has(p.key) ? call.json(p.key) : Json("<absent>");
  }
  return out;
}

Result<std::any> any_record(const Json& value) {
  static constexpr FieldSpec kFields[] = {{"projectPath", FieldKind::text}};
  TRY(decode_record(value, "DiagnosticsRequest", kFields));
  return std::any(value);
}

Result<Json> quick_thread(Call&) {
  std::ostringstream id;
  id << std::this_thread::get_id();
  return id.str();
}

const Binding kTestBindings[] = {
    {"set_project_archived", echo},
    {"read_project_file", echo},
    {"list_project_files", echo},
    {"stop_vund_session", echo},
    {"list_memory_files", echo},
    {"managed_browser_action", echo},
    {"import_vund_sessions", echo},
    {"check_project_diagnostics", echo, any_record},
    {"terminal_open", echo},
    {"list_direct_tools", quick_thread},
    {"get_host_capabilities", echo},
};

// Stands in for every shared state object except TerminalRegistry, which
// stays unregistered so the missing-state answer can be seen.
template <StateId Id>
struct Dummy {
  static constexpr StateId kStateId = Id;
};

class RegistryTest : public ::testing::Test {
 protected:
  RegistryTest() : registry_(command_table(), kTestBindings), context_(std::make_shared<AppContext>()), app_(context_) {
    context_->states.manage(std::make_shared<Dummy<StateId::vund_process>>());
    context_->states.manage(std::make_shared<Dummy<StateId::catalog>>());
    registry_.set_catalog_runner([](const AppHandle&, std::function<Result<Json>()> job) { return job(); });
  }

  // Dispatches and waits for the one answer; nullopt when not handled.
  std::optional<Answer> call(std::string_view name, Json args) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<Answer> answer;
    int answers = 0;
    Body body{std::move(args), false};
    const bool handled = registry_.dispatch(name, body, app_, [&](Answer a) {
      std::lock_guard lock(m);
      answer = std::move(a);
      ++answers;
      cv.notify_all();
    });
    if (!handled) return std::nullopt;
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return answer.has_value(); });
    EXPECT_EQ(answers, 1);
    return answer;
  }

  Registry registry_;
  std::shared_ptr<AppContext> context_;
  AppHandle app_;
};

TEST_F(RegistryTest, NamesMatchExactly) {
  for (const char* name : {"Set_project_archived", "set_project_archived ", "", "set_project", "rename_project",
                           "no_such_command_anywhere"}) {
    EXPECT_FALSE(call(name, Json::object())) << name;
  }
  EXPECT_EQ(not_found_text("Terminal_open"), "Command Terminal_open not found");
  EXPECT_TRUE(call("set_project_archived", {{"projectId", "p"}, {"archived", true}}));
}

TEST_F(RegistryTest, UnboundRowsAreNotFound) {
  // A row whose module has not bound a handler answers like an unknown name.
  EXPECT_EQ(registry_.find("create_project"), nullptr);
  EXPECT_FALSE(call("create_project", {{"request", Json::object()}}));
}

TEST_F(RegistryTest, InvalidArgumentTexts) {
  struct Case {
    const char* command;
    Json args;
    const char* error;
  };
  const Case cases[] = {
      {"read_project_file", {{"root", "/r"}},
       "invalid args `relativePath` for command `read_project_file`: command read_project_file missing required key "
       "relativePath"},
      {"set_project_archived", {{"projectId", "p"}, {"archived", "true"}},
       "invalid args `archived` for command `set_project_archived`: invalid type: string \"true\", expected a boolean"},
      {"set_project_archived", {{"projectId", "p"}, {"archived", 1}},
       "invalid args `archived` for command `set_project_archived`: invalid type: integer `1`, expected a boolean"},
      {"set_project_archived", {{"projectId", nullptr}, {"archived", true}},
       "invalid args `projectId` for command `set_project_archived`: invalid type: null, expected a string"},
      {"stop_vund_session", {{"runtimeGeneration", -1}},
       "invalid args `runtimeGeneration` for command `stop_vund_session`: invalid value: integer `-1`, expected u64"},
      {"stop_vund_session", {{"runtimeGeneration", 1.5}},
       "invalid args `runtimeGeneration` for command `stop_vund_session`: invalid type: floating point `1.5`, "
       "expected u64"},
      {"list_memory_files", {{"projectId", "p"}, {"limit", 5000000000ull}},
       "invalid args `limit` for command `list_memory_files`: invalid value: integer `5000000000`, expected u32"},
      {"import_vund_sessions", {{"projectId", "p"}, {"extraRoots", {"a", 1}}},
       "invalid args `extraRoots` for command `import_vund_sessions`: invalid type: integer `1`, expected a string"},
      {"check_project_diagnostics", {{"request", {{"other", 1}}}},
       "invalid args `request` for command `check_project_diagnostics`: missing field `projectPath`"},
      {"check_project_diagnostics", {{"request", "x"}},
       "invalid args `request` for command `check_project_diagnostics`: invalid type: string \"x\", expected struct "
       "DiagnosticsRequest"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.command, c.args);
    ASSERT_TRUE(answer) << c.command;
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->payload, c.error);
  }
}

TEST_F(RegistryTest, OptionalNullIsAbsentAndExtraKeysIgnored) {
  auto absent = call("list_project_files", {{"root", "/r"}});
  auto null = call("list_project_files", {{"root", "/r"}, {"relativePath", nullptr}, {"RelativePath", "x"}, {"z", 1}});
  ASSERT_TRUE(absent && null);
  EXPECT_TRUE(absent->ok && null->ok);
  EXPECT_EQ(absent->payload, R"({"root":"/r","relativePath":"<absent>"})");
  EXPECT_EQ(null->payload, absent->payload);
}

TEST_F(RegistryTest, JsonValueArgumentPassesAnyValue) {
  auto answer = call("managed_browser_action", {{"root", "/r"}, {"action", "click"}, {"args", {1, "x", nullptr}}});
  ASSERT_TRUE(answer && answer->ok);
  EXPECT_EQ(answer->payload, R"({"root":"/r","action":"click","args":[1,"x",null]})");
}

TEST_F(RegistryTest, NonNegativeSignedIntegersFitUnsignedKinds) {
  // Values built in code are signed even when they are not negative.
  auto answer = call("stop_vund_session", {{"runtimeGeneration", static_cast<int64_t>(3)}});
  ASSERT_TRUE(answer && answer->ok);
  EXPECT_EQ(answer->payload, R"({"runtimeGeneration":3})");
}

TEST_F(RegistryTest, RawBytesBodyIsRefusedPerKey) {
  Body body{Json(), true};
  std::optional<Answer> answer;
  ASSERT_TRUE(registry_.dispatch("set_project_archived", body, app_, [&](Answer a) { answer = a; }));
  for (int i = 0; i < 500 && !answer; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->payload,
            "invalid args `projectId` for command `set_project_archived`: command set_project_archived expected a "
            "value for key projectId but the IPC call used a bytes payload");
}

TEST_F(RegistryTest, CommandsWithoutArgumentsTakeAnyBody) {
  for (Json body : {Json("garbage"), Json(5), Json::array(), Json::object()}) {
    auto answer = call("get_host_capabilities", body);
    ASSERT_TRUE(answer && answer->ok);
  }
}

TEST_F(RegistryTest, QuickCommandsAnswerOnTheDeliveringThread) {
  std::ostringstream me;
  me << std::this_thread::get_id();
  auto answer = call("list_direct_tools", Json::object());
  ASSERT_TRUE(answer && answer->ok);
  EXPECT_EQ(answer->payload, Json(me.str()).dump());
}

TEST_F(RegistryTest, MissingStateObjectIsReported) {
  // terminal_open injects TerminalRegistry, which this bare context lacks.
  auto answer = call("terminal_open", {{"request", Json::object()}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->payload,
            "state not managed for field `state` on command `terminal_open`. You must call `.manage()` before using "
            "this command");
}

TEST_F(RegistryTest, UnwritableValueAnswersJsonError) {
  Result<Json> bad = Json(std::string("\xff"));
  Answer a = make_answer(bad);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.payload.rfind("JSON error: ", 0), 0u);
}

}  // namespace
}  // namespace tarvo
