// The user's own folders reached through links, as dotfiles managers and
// moved disks leave them: a HOME that is a link, a ~/.vund that GNU stow
// made a link into a dotfiles checkout, the desktop's data, config and cache
// folders behind a link, and a project opened by a path through those. The
// user-scope commands read and write through the links (the link stays and
// its target changes); Tarvo's own files land behind the linked data folder.
#include <gtest/gtest.h>

#include "testlib/invoke_script.h"
#include "testlib/test_env.h"

namespace tarvo {
namespace {

namespace stdfs = std::filesystem;

class UserLayoutsTest : public testing::TempEnvTest {
 protected:
  void SetUp() override {
    TempEnvTest::SetUp();
    stdfs::create_directories(real_home() / "code" / "app");
    stdfs::create_symlink(real_home(), root() / "home-link");
    set_env("HOME", linked_home().string());
    // GNU stow's layout: the whole ~/.vund is a relative link into the checkout.
    stdfs::create_symlink(stdfs::path("dotfiles") / "vund" / ".vund", real_home() / ".vund");
    stdfs::create_directories(root() / "xdg-real");
    stdfs::create_symlink(root() / "xdg-real", root() / "xdg-link");
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
      set_env(name, (root() / "xdg-link" / name).string());
    }
    for (const char* name : {"VUND_STUDIO_DATA_DIR", "FAKE_VUND_CONFIG_DIR", "FAKE_VUND_CONFIG_PATH_TEXT"}) {
      set_env(name, "");  // remembered for restoring
      ::unsetenv(name);
    }
  }

  stdfs::path real_home() const { return root() / "disk" / "home" / "u"; }
  stdfs::path linked_home() const { return root() / "home-link"; }
  stdfs::path agent() const { return real_home() / "dotfiles" / "vund" / ".vund" / "agent"; }
  std::string binary() const { return (testing::fixture_bin() / "vund").string(); }

  // One call of `script`, waited for: its value, or (the error failing the
  // test) an empty object.
  static Json ok(testing::InvokeScript& script, const std::string& cmd, Json args) {
    const Json answer = script.answer(script.call(cmd, std::move(args)));
    EXPECT_TRUE(answer.contains("ok")) << cmd << ": " << answer.dump();
    return answer.value("ok", Json::object());
  }
};

TEST_F(UserLayoutsTest, UserScopeAndOwnFilesWorkThroughTheUsersLinks) {
  write_file(agent() / "mcp.json", R"({"mcpServers":{"kept":{"command":"echo"}}})");
  write_file(agent() / "skills" / "mine" / "SKILL.md", "---\nname: mine\ndescription: d\n---\n");
  write_file(real_home() / "code" / "app" / "a.txt", "one");
  const Json program = {{"id", "flow"},
                        {"name", "Programa"},
                        {"description", "d"},
                        {"limits", {{"maxCycles", 2}, {"maxDurationSeconds", 120}, {"maxDelegations", 0}}},
                        {"steps", {{{"id", "one"}, {"promptTemplate", "Faça {{objective}}"}}}}};
  write_file(root() / "sources" / "flow.json", program.dump());
  const std::string project = (linked_home() / "code" / "app").string();

  testing::InvokeScript script;
  Json created = ok(script, "create_project", {{"request", {{"name", "app"}, {"folderPath", project}}}});
  EXPECT_EQ(created["folderPath"], (real_home() / "code" / "app").string());
  EXPECT_EQ(ok(script, "write_project_file", {{"root", project}, {"relativePath", "a.txt"}, {"text", "two"}}), nullptr);
  EXPECT_EQ(
      ok(script, "save_mcp_server",
         {{"request",
           {{"binary", binary()}, {"scope", "user"}, {"name", "added"}, {"transport", "stdio"}, {"command", "echo"}}}}),
      Json({{"configPath", (linked_home() / ".vund" / "agent" / "mcp.json").string()}}));
  EXPECT_EQ(ok(script, "save_mcp_server",
               {{"request",
                 {{"binary", binary()},
                  {"scope", "project"},
                  {"projectPath", project},
                  {"name", "here"},
                  {"transport", "stdio"},
                  {"command", "echo"}}}})["configPath"],
            (real_home() / "code" / "app" / ".vund" / "mcp.json").string());
  Json imported =
      ok(script, "import_pipeline_program",
         {{"request",
           {{"binary", binary()}, {"scope", "user"}, {"sourcePath", (root() / "sources" / "flow.json").string()}}}});
  EXPECT_EQ(imported["imported"], Json::array({"flow"}));
  ok(script, "set_vund_skill_enabled",
     {{"request", {{"binary", binary()}, {"folderName", "mine"}, {"scope", "user"}, {"enabled", false}}}});
  Json skills = ok(script, "list_vund_skills", {{"request", {{"binary", binary()}}}});
  ASSERT_EQ(skills.size(), 1u) << skills.dump();
  EXPECT_EQ(skills[0]["enabled"], false);
  ok(script, "create_turn_checkpoint", {{"request", {{"projectPath", project}}}});
  EXPECT_EQ(ok(script, "list_turn_checkpoints", {{"request", {{"projectPath", project}}}}).size(), 1u);

  // Every write went through the links, which stay links.
  EXPECT_TRUE(stdfs::is_symlink(root() / "home-link"));
  EXPECT_TRUE(stdfs::is_symlink(real_home() / ".vund"));
  EXPECT_EQ(read_file(real_home() / "code" / "app" / "a.txt"), "two");
  const std::string mcp = read_file(agent() / "mcp.json");
  EXPECT_NE(mcp.find("\"kept\""), std::string::npos) << mcp;
  EXPECT_NE(mcp.find("\"added\""), std::string::npos) << mcp;
  EXPECT_TRUE(stdfs::is_regular_file(agent() / "pipelines" / "flow" / "program.json"));
  EXPECT_TRUE(stdfs::is_regular_file(agent() / "skills" / "mine" / "SKILL.md.vund-disabled"));
  EXPECT_TRUE(
      stdfs::is_regular_file(root() / "xdg-real" / "XDG_DATA_HOME" / "com.darvel.vundstudio" / "workspace.sqlite3"));
}

}  // namespace
}  // namespace tarvo
