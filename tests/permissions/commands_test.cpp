#include "permissions/commands.h"

#include <gtest/gtest.h>

#include "registry/registry.h"
#include "testlib/test_env.h"

namespace tarvo::permissions {
namespace {

CommandRow policy_row(std::string_view name) {
  CommandRow r;
  r.name = name;
  r.params[0] = Param{"request", ParamKind::record, false, "PolicyRequest"};
  r.param_count = 1;
  r.inject_app = true;
  r.exec = ExecClass::plain;
  r.subsystem = 3;
  return r;
}

const CommandRow kRows[] = {policy_row("get_permission_policy"), policy_row("save_permission_policy")};

class PolicyCommandsTest : public tarvo::testing::TempEnvTest {
 protected:
  PolicyCommandsTest() : registry_(kRows, command_bindings()), app_(std::make_shared<AppContext>()) {}

  Result<Json> call(std::string_view name, Json request) {
    Body body{Json{{"request", std::move(request)}}, false};
    const Binding& binding = *registry_.binding(name);
    auto decoded = registry_.decode(*registry_.find(name), binding, body, AppHandle(app_));
    if (!decoded) return fail(decoded.error());
    return registry_.execute(binding, *decoded);
  }

  Registry registry_;
  std::shared_ptr<AppContext> app_;
};

TEST_F(PolicyCommandsTest, SaveThenGet) {
  const std::string project = root().string();
  const Json policy = {{"preset", "leitura"}, {"defaults", {{"edit", "deny"}}}};
  auto saved = call("save_permission_policy", Json::array({project, policy}));
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ((*saved)["preset"], "leitura");
  EXPECT_EQ(call("get_permission_policy", Json{{"projectPath", project}}).value(), *saved);
  // get ignores a policy it is sent.
  EXPECT_EQ(call("get_permission_policy", Json{{"projectPath", project}, {"policy", "x"}}).value(), *saved);
  // Without a policy the save stores the all-allow "personalizado" document.
  EXPECT_EQ(call("save_permission_policy", Json{{"projectPath", project}}).value()["preset"], "personalizado");
}

TEST_F(PolicyCommandsTest, Errors) {
  EXPECT_EQ(call("get_permission_policy", Json{{"policy", 1}}).error(),
            "invalid args `request` for command `get_permission_policy`: missing field `projectPath`");
  EXPECT_EQ(call("save_permission_policy", Json{{"projectPath", (root() / "missing").string()}}).error(),
            "A pasta do projeto não existe para ler ou salvar permissões.");
  set_env("VUND_STUDIO_DATA_DIR", "");
  app_->paths.app_data_error = "unknown path";
  EXPECT_EQ(call("get_permission_policy", Json{{"projectPath", root().string()}}).error(), "unknown path");
}

}  // namespace
}  // namespace tarvo::permissions
