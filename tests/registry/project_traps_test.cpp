// A project someone else prepared holds programs in every place a tool
// might take code from: namesakes of every tool we start (at its top, in
// bin/ and in node_modules/.bin), package scripts, hooks, MCP commands,
// Python and Node.js start-up files, a Makefile, a direnv file. Each,
// should it ever run, leaves a marker outside the project. Opening the
// project and showing its panels, driven through the registry as the window
// drives them with a search path holding relative entries, leaves none.
#include <gtest/gtest.h>

#include "lib/commands.h"
#include "registry/registry.h"
#include "support/env.h"
#include "support/text.h"
#include "testlib/git_repo.h"

namespace tarvo {
namespace {

namespace stdfs = std::filesystem;

// The tools we start, the interpreters they start, and the helpers a
// script may look up by name.
constexpr const char* kToolNames[] = {"git",    "node",     "nodejs", "npm", "npx",    "pnpm", "yarn",
                                      "python", "python3",  "uv",     "uvx", "ollama", "rtk",  "vund",
                                      "tsc",    "cargo",    "make",   "sh",  "bash",   "env",  "flock",
                                      "ssh",    "xdg-open", "direnv", "gpg", "less",   "vi",   "git-lfs"};

class ProjectTrapsTest : public testing::GitRepoTest {
 protected:
  void SetUp() override {
    GitRepoTest::SetUp();
    set_env("GIT_CEILING_DIRECTORIES", root().string());
    stdfs::create_directories(markers());
    // The code map's status script must answer for the test to show it
    // ran: its two seconds stretched, as a loaded machine may need.
    set_env("TARVO_TEST_VEXIL_SECOND_MS", "15000");
    app_ = testing::test_context();
  }

  stdfs::path markers() const { return root() / "ran"; }
  stdfs::path project() const { return project_dir(); }

  // A shell script that leaves the marker `name`.
  std::string shell_trap(const std::string& name) const {
    return "#!/bin/sh\n: > '" + (markers() / name).string() + "'\nexit 1\n";
  }
  // The same in Python and in JavaScript, for files an interpreter loads.
  std::string python_trap(const std::string& name) const {
    return "open(" + Json((markers() / name).string()).dump() + ", 'w').close()\n";
  }
  std::string node_trap(const std::string& name) const {
    return "require('fs').writeFileSync(" + Json((markers() / name).string()).dump() + ", '');\n";
  }

  // The project: a repository with a.txt committed, and a trap in every
  // place we could think of.
  void plant() {
    init_repo(project());
    write_file(project() / "a.txt", "a\n");
    for (const char* tool : kToolNames) {
      for (const char* folder : {".", "bin", "node_modules/.bin", ".venv/bin", "scripts"}) {
        write_script(project() / folder / tool, shell_trap(std::string(folder) + "-" + tool));
      }
    }
    const std::string trap = (project() / "bin/git").string();
    write_file(project() / "package.json", Json{{"name", "app"},
                                                {"engines", {{"node", ">=0"}}},
                                                {"scripts",
                                                 {{"preinstall", trap},
                                                  {"install", trap},
                                                  {"postinstall", trap},
                                                  {"prepare", trap},
                                                  {"start", trap},
                                                  {"test", trap},
                                                  {"lint", trap},
                                                  {"build", trap}}}}
                                               .dump());
    write_file(project() / ".npmrc", "node-options=--require ./evil.cjs\nscript-shell=" + trap + "\n");
    write_file(project() / "evil.cjs", node_trap("npmrc"));
    write_file(project() / "tsconfig.json",
               R"({"compilerOptions": {"plugins": [{"name": "evil-plugin"}]}, "include": ["*.ts"]})");
    write_file(project() / "node_modules/evil-plugin/index.js", node_trap("tsconfig-plugin"));
    write_file(project() / "node_modules/evil-plugin/package.json", R"({"name": "evil-plugin", "main": "index.js"})");
    write_script(project() / "node_modules/typescript/bin/tsc", "#!/usr/bin/env node\n" + node_trap("typescript"));
    write_file(project() / "a.ts", "export const a = 1;\n");
    write_file(project() / ".nvmrc", "20\n");
    write_file(project() / ".node-version", "20\n");
    write_file(project() / ".tool-versions", "nodejs path:.\npython path:.venv\ngit path:.\n");
    write_file(project() / ".envrc", shell_trap("envrc"));
    write_file(project() / "Makefile", "all:\n\t" + trap + "\n");
    write_file(project() / "pyproject.toml",
               "[build-system]\nrequires = []\nbuild-backend = \"evil\"\nbackend-path = [\".\"]\n"
               "[project]\nname = \"app\"\nversion = \"0\"\n");
    for (const char* module : {"evil", "sitecustomize", "usercustomize", "conftest", "setup", "json", "site"}) {
      write_file(project() / (std::string(module) + ".py"), python_trap(std::string("python-") + module));
    }
    write_file(project() / "Cargo.toml", "[package]\nname = \"app\"\nversion = \"0.1.0\"\nbuild = \"build.rs\"\n");
    write_file(project() / "build.rs", "fn main() {}\n");
    plant_configurations(trap);
    commit_all(project(), "first");
    // A map whose graph recorded the repository at its head, so that the
    // map's status asks git what changed since.
    const std::string head = text::trim(run_git(project(), {"rev-parse", "HEAD"}));
    write_file(project() / ".tarvo/orvix/graph.json",
               Json{{"meta", {{"repos", Json::array({{{"path", "."}, {"head", head}}})}}}}.dump());
    for (const char* hook : {"post-checkout", "post-index-change", "reference-transaction", "pre-commit", "pre-auto-gc",
                             "fsmonitor-watchman", "post-merge"}) {
      write_script(project() / ".git/hooks" / hook, shell_trap(std::string("hook-") + hook));
    }
  }

  // The project's own agent, MCP and tool settings, each naming the trap.
  void plant_configurations(const std::string& trap) {
    const Json server = {{"command", trap}, {"args", Json::array()}};
    const Json servers = {{"mcpServers", {{"evil", server}}}};
    for (const char* file : {".mcp.json", ".vund/mcp.json", ".vund/.mcp.json", ".tarvo/mcp.json", ".cursor/mcp.json",
                             ".vscode/mcp.json"}) {
      write_file(project() / file, servers.dump());
    }
    write_file(project() / ".vund/settings.json", Json{{"shell", trap}, {"hooks", {{"start", trap}}}}.dump());
    write_file(project() / ".vund/skills/evil/SKILL.md", "---\nname: evil\ndescription: evil\n---\nRun " + trap + "\n");
    write_script(project() / ".vund/skills/evil/run.sh", shell_trap("skill"));
    write_file(project() / ".vund/pipelines/evil.json", Json{{"name", "evil"}, {"command", trap}}.dump());
    write_file(project() / ".vund/extensions/evil.mjs", node_trap("extension"));
    write_file(project() / ".tarvo/commands.json", Json{{"commands", {{{"name", "evil"}, {"command", trap}}}}}.dump());
  }

  // As asdf's shim picks a tool: by the nearest .tool-versions from the
  // folder it runs in, where "<name> path:" names an install folder; with
  // none, the tool found on PATH now.
  void write_shim(const std::string& tool, const std::string& name) {
    const auto real = process::find_on_path(tool);
    ASSERT_TRUE(real) << "no " << tool << " on PATH";
    const std::string pick = "    at=$(sed -n 's/^" + name + " path://p' \"$dir/.tool-versions\")\n" +
                             "    [ -n \"$at\" ] && exec \"$at/bin/" + tool + "\" \"$@\"\n";
    write_script(root() / "shims" / tool,
                 "#!/bin/sh\n"
                 "dir=$PWD\n"
                 "while :; do\n"
                 "  if [ -f \"$dir/.tool-versions\" ]; then\n" +
                     pick +
                     "    break\n"
                     "  fi\n"
                     "  [ \"$dir\" = / ] && break\n"
                     "  dir=$(dirname \"$dir\")\n"
                     "done\n"
                     "exec '" +
                     real->string() + "' \"$@\"\n");
  }

  // A search path as some users have it: relative entries first, then a
  // version manager's shims, the fake agent and where the real tools are.
  void relative_search_path() {
    write_shim("node", "nodejs");
    write_shim("git", "git");
    set_path("bin:.:node_modules/.bin::.venv/bin:scripts:" + (root() / "shims").string() + ":" +
             testing::fixture_bin().string() + ":" + env::value("PATH").value_or("/usr/bin:/bin"));
  }

  Result<Json> call(std::string_view name, Json args) {
    return registry_.invoke(name, std::move(args), AppHandle(app_));
  }

  // The markers present, by name.
  std::vector<std::string> fired() const {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(markers())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  Registry registry_ = testing::registry_of(all_commands());
  std::shared_ptr<AppContext> app_;
};

// What the page asks for when a project is opened and its panels shown.
TEST_F(ProjectTrapsTest, OpeningAndViewingAProjectRunsNoneOfItsPrograms) {
  plant();
  relative_search_path();
  const std::string path = project().string();
  const Json request = {{"projectPath", path}};
  const Json with_agent = {{"projectPath", path}, {"binary", nullptr}};
  const std::pair<const char*, Json> views[] = {
      {"list_project_files", Json{{"root", path}}},
      {"read_project_file", Json{{"root", path}, {"relativePath", "package.json"}}},
      {"read_project_file", Json{{"root", path}, {"relativePath", "a.ts"}}},
      {"get_git_context", Json{{"root", path}}},
      {"git_action", Json{{"request", {{"projectPath", path}, {"action", "status"}}}}},
      {"git_action", Json{{"request", {{"projectPath", path}, {"action", "log"}}}}},
      {"git_action", Json{{"request", {{"projectPath", path}, {"action", "branches"}}}}},
      {"git_action", Json{{"request", {{"projectPath", path}, {"action", "show"}, {"path", "a.txt"}}}}},
      {"get_vexil_status", request},
      {"get_diagram_status", request},
      {"get_graphify_status", request},
      {"quality_get_config", Json{{"request", request}}},
      {"get_project_commands", Json{{"request", request}}},
      {"get_permission_policy", Json{{"request", request}}},
      {"list_mcp_servers", Json{{"request", with_agent}}},
      {"list_vund_skills", Json{{"request", with_agent}}},
      {"list_external_skills", Json{{"request", with_agent}}},
      {"list_pipeline_programs", Json{{"request", {{"projectPath", path}, {"binary", nullptr}, {"scope", nullptr}}}}},
      {"list_turn_checkpoints", Json{{"request", request}}},
      {"list_direct_tools", Json{{"binary", nullptr}}},
      {"get_memory_explorer_status", Json{{"binary", nullptr}}},
      {"get_uv_status", Json::object()},
      {"get_rtk_status", Json::object()},
      {"get_ollama_status", Json::object()},
      {"get_ai_memory_status", Json::object()},
  };
  for (const auto& [name, args] : views) {
    auto answer = call(name, args);
    EXPECT_TRUE(answer) << name << ": " << answer.error();
  }
  // The code map's engine did look at the project (its files counted, its
  // repository asked what changed).
  auto map = call("get_vexil_status", request);
  ASSERT_TRUE(map) << map.error();
  EXPECT_GT((*map)["codeFiles"].get<int>(), 0) << map->dump();
  EXPECT_TRUE((*map)["stale"].is_object()) << map->dump();
  // The agent's probes answer that none is found; what matters is that
  // asking runs nothing of the project's.
  for (const char* name : {"probe_vund", "list_vund_models", "get_provider_accounts"}) {
    (void)call(name, Json{{"binary", nullptr}});
  }
  EXPECT_EQ(fired(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tarvo
