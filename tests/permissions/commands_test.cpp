#include "permissions/commands.h"

#include <gtest/gtest.h>

#include "permissions/policy.h"
#include "registry/registry.h"
#include "testlib/test_env.h"

namespace tarvo::permissions {
namespace {

class PolicyCommandsTest : public tarvo::testing::TempEnvTest {
 protected:
  void SetUp() override {
    TempEnvTest::SetUp();
    app_ = tarvo::testing::test_context();
  }

  Result<Json> call(std::string_view name, Json request) {
    return registry_.invoke(name, Json{{"request", std::move(request)}}, AppHandle(app_));
  }

  Registry registry_ = tarvo::testing::registry_of(commands());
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

// The page saves a policy it read before: a grant the agent's extension
// stored since (it writes the same file whole) must not be undone by it.
TEST_F(PolicyCommandsTest, ASaveOverAPolicyChangedSinceThePageReadItIsRefused) {
  const std::string project = root().string();
  ASSERT_TRUE(call("save_permission_policy", Json{{"projectPath", project}, {"policy", {{"defaults", {{"shell", "ask"}}}}}}));
  const Json loaded = call("get_permission_policy", Json{{"projectPath", project}}).value();
  Json edited = loaded;
  edited["defaults"]["read"] = "deny";
  const Json granted = {{"defaults", {{"shell", "ask"}}},
                        {"rules", {{{"capability", "shell"}, {"match", "npm test"}, {"decision", "allow"}, {"createdAt", 7}}}}};
  ASSERT_TRUE(save_policy_in(app_->paths.data_dir, project, granted));
  const Json on_disk = call("get_permission_policy", Json{{"projectPath", project}}).value();

  auto refused = call("save_permission_policy", Json{{"projectPath", project}, {"policy", edited}, {"loaded", loaded}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), kPolicyChangedSinceRead);
  EXPECT_EQ(call("get_permission_policy", Json{{"projectPath", project}}).value(), on_disk);
  // A save that would change nothing (a second click on a save that went
  // through) is answered as done.
  EXPECT_EQ(call("save_permission_policy", Json{{"projectPath", project}, {"policy", on_disk}, {"loaded", loaded}}).value(),
            on_disk);

  // Over the policy it has now read (the user chose to replace it), the save goes through.
  edited = on_disk;
  edited["defaults"]["read"] = "deny";
  auto saved = call("save_permission_policy", Json{{"projectPath", project}, {"policy", edited}, {"loaded", on_disk}});
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ((*saved)["rules"].size(), 1u);
  EXPECT_EQ((*saved)["defaults"]["read"], "deny");
}

TEST_F(PolicyCommandsTest, Errors) {
  EXPECT_EQ(call("get_permission_policy", Json{{"policy", 1}}).error(),
            "invalid args `request` for command `get_permission_policy`: missing field `projectPath`");
  EXPECT_EQ(call("save_permission_policy", Json{{"projectPath", (root() / "missing").string()}}).error(),
            "A pasta do projeto não existe para ler ou salvar permissões.");
  app_->paths.data_dir.clear();
  app_->paths.app_data_error = "unknown path";
  EXPECT_EQ(call("get_permission_policy", Json{{"projectPath", root().string()}}).error(), "unknown path");
}

}  // namespace
}  // namespace tarvo::permissions
