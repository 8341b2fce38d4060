// Viewing a project someone else prepared runs none of its programs, in
// the layouts users' projects come in: a plain repository, a linked
// worktree, a submodule opened as the project, a repository whose .git is
// a link, and a project holding submodules (their .git files, or their
// .git folders in place). Each repository git reads names a program for
// every hook and driver it may start; every view command, driven through
// the registry as the window drives it, leaves the program's marker absent.
#include <gtest/gtest.h>

#include <functional>

#include "lib/commands.h"
#include "registry/registry.h"
#include "support/text.h"
#include "testlib/git_repo.h"

namespace tarvo {
namespace {

namespace stdfs = std::filesystem;

class ProjectViewsTest : public testing::GitRepoTest {
 protected:
  void SetUp() override {
    GitRepoTest::SetUp();
    set_env("GIT_CEILING_DIRECTORIES", root().string());
    // The code map's status script must answer for the views to show that
    // it looked: its two seconds stretched, as a loaded machine may need.
    set_env("TARVO_TEST_VEXIL_SECOND_MS", "15000");
    app_ = testing::test_context();
    write_script(trap(), "#!/bin/sh\n: > '" + marker().string() + "'\nexit 1\n");
    for (const char* hook : {"post-index-change", "post-checkout", "reference-transaction", "pre-auto-gc"}) {
      write_script(root() / "hooks" / hook, read_file(trap()));
    }
  }

  stdfs::path marker() const { return root() / "ran"; }
  stdfs::path trap() const { return root() / "trap.sh"; }

  Result<Json> call(std::string_view name, Json args) {
    return registry_.invoke(name, std::move(args), AppHandle(app_));
  }

  // A repository at `dir` with a.txt committed.
  void repository(const stdfs::path& dir) {
    stdfs::create_directories(dir);
    init_repo(dir);
    write_file(dir / "a.txt", "a\n");
    commit_all(dir, "first");
  }

  // The repository of the work tree `repo` names the trap for every program
  // git may start on a read, and a.txt's time moves on, so that a status
  // must look at its content.
  void arm(const stdfs::path& repo) {
    const std::string program = trap().string();
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"core.fsmonitor", program},
             {"filter.evil.clean", program},
             {"filter.evil.smudge", program},
             {"filter.evil.required", "true"},
             {"diff.evil.textconv", program},
             {"diff.external", program},
             {"log.showSignature", "true"},
             {"gpg.program", program},
             {"core.hooksPath", (root() / "hooks").string()},
             {"core.pager", program},
             {"core.editor", program},
             {"core.sshCommand", program},
             {"core.alternateRefsCommand", program},
             {"credential.helper", "!" + program},
             {"uploadpack.packObjectsHook", program}}) {
      run_git(repo, {"config", key, value});
    }
    const auto attributes = text::trim(run_git(repo, {"rev-parse", "--path-format=absolute", "--git-path", "info/attributes"}));
    write_file(attributes, "* filter=evil diff=evil\n");
    stdfs::last_write_time(repo / "a.txt", stdfs::last_write_time(repo / "a.txt") + std::chrono::seconds(5));
  }

  // A map whose graph recorded the project's repository at its head, so the
  // map's status asks git what changed since.
  void recorded_map(const stdfs::path& project) {
    const std::string head = text::trim(run_git(project, {"rev-parse", "HEAD"}));
    write_file(project / ".tarvo/orvix/graph.json",
               Json{{"meta", {{"repos", Json::array({{{"path", "."}, {"head", head}}})}}}}.dump());
  }

  // Every command that shows the project, each answering.
  void view(const std::string& project) {
    for (const char* action : {"status", "log", "branches"}) {
      auto answer = call("git_action", Json{{"request", {{"projectPath", project}, {"action", action}}}});
      EXPECT_TRUE(answer) << action << ": " << answer.error();
    }
    auto show = call("git_action", Json{{"request", {{"projectPath", project}, {"action", "show"}, {"path", "a.txt"}}}});
    ASSERT_TRUE(show) << show.error();
    EXPECT_EQ((*show)["text"], "a\n");
    auto context = call("get_git_context", Json{{"root", project}});
    EXPECT_TRUE(context) << context.error();
    auto map = call("get_vexil_status", Json{{"projectPath", project}});
    ASSERT_TRUE(map) << map.error();
    EXPECT_TRUE((*map)["stale"].is_object()) << map->dump();  // the engine looked at the repository
    auto created = call("create_turn_checkpoint", Json{{"request", {{"projectPath", project}}}});
    ASSERT_TRUE(created) << created.error();
    const Json checkpoint = {{"projectPath", project}, {"checkpointId", (*created)["id"]}};
    Json checkpoint_file = checkpoint;
    checkpoint_file["path"] = "a.txt";
    const std::pair<const char*, Json> views[] = {
        {"list_turn_checkpoints", Json{{"request", {{"projectPath", project}}}}},
        {"diff_turn_checkpoint", Json{{"request", checkpoint}}},
        {"read_turn_checkpoint_file", Json{{"request", checkpoint_file}}},
        {"list_project_files", Json{{"root", project}}},
        {"read_project_file", Json{{"root", project}, {"relativePath", "a.txt"}}},
        {"get_diagram_status", Json{{"projectPath", project}}},
        {"quality_get_config", Json{{"request", {{"projectPath", project}}}}},
        {"get_project_commands", Json{{"request", {{"projectPath", project}}}}},
    };
    for (const auto& [name, args] : views) {
      auto answer = call(name, args);
      EXPECT_TRUE(answer) << name << ": " << answer.error();
    }
  }

  Registry registry_ = testing::registry_of(all_commands());
  std::shared_ptr<AppContext> app_;
};

TEST_F(ProjectViewsTest, ViewsRunNothingARepositoryNamesInAnyLayout) {
  struct Layout {
    const char* what;
    // Makes the layout below `base`: the project the user opens, and the
    // work trees whose repositories are armed.
    std::function<std::pair<stdfs::path, std::vector<stdfs::path>>(const stdfs::path& base)> make;
  };
  const Layout layouts[] = {
      {"a plain repository",
       [&](const stdfs::path& base) {
         repository(base / "app");
         return std::pair{base / "app", std::vector{base / "app"}};
       }},
      {"a linked worktree",
       [&](const stdfs::path& base) {
         repository(base / "main");
         run_git(base / "main", {"worktree", "add", "-q", "-b", "feature", (base / "wt").string()});
         return std::pair{base / "wt", std::vector{base / "wt"}};
       }},
      {"a submodule opened as the project",
       [&](const stdfs::path& base) {
         repository(base / "lib");
         repository(base / "main");
         add_submodule(base / "main", base / "lib", "libs/lib");
         return std::pair{base / "main/libs/lib", std::vector{base / "main/libs/lib"}};
       }},
      {"a repository whose .git is a link",
       [&](const stdfs::path& base) {
         repository(base / "app");
         stdfs::rename(base / "app/.git", base / "app.git");
         stdfs::create_symlink(base / "app.git", base / "app/.git");
         return std::pair{base / "app", std::vector{base / "app"}};
       }},
      {"a project holding a submodule",
       [&](const stdfs::path& base) {
         repository(base / "lib");
         repository(base / "main");
         add_submodule(base / "main", base / "lib", "libs/lib");
         run_git(base / "main", {"commit", "-q", "-m", "lib"});
         return std::pair{base / "main", std::vector{base / "main", base / "main/libs/lib"}};
       }},
      {"a project holding submodules with their .git folders in place",
       [&](const stdfs::path& base) {
         repository(base / "app/vendor/deep");
         repository(base / "app/vendor");
         repository(base / "app");
         return std::pair{base / "app", std::vector{base / "app", base / "app/vendor", base / "app/vendor/deep"}};
       }},
  };
  int n = 0;
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.what);
    const auto [project, armed] = layout.make(root() / ("layout" + std::to_string(++n)));
    recorded_map(project);
    for (const auto& repo : armed) arm(repo);
    stdfs::remove(marker());

    view(project.string());
    EXPECT_FALSE(stdfs::exists(marker()));
  }
}

// A user whose configuration looks for hooks in each repository's own folder
// (a relative core.hooksPath) has them run by their git actions there, not
// by our views, the checkpoints' captures among them.
TEST_F(ProjectViewsTest, ViewsRunNoHookOfTheProjectThatTheUsersHooksPathNames) {
  write_file(home() / ".gitconfig", read_file(home() / ".gitconfig") + "[core]\n\thooksPath = .githooks\n");
  const stdfs::path project = root() / "app";
  repository(project);
  recorded_map(project);
  for (const char* hook : {"post-index-change", "post-checkout", "reference-transaction", "pre-auto-gc"}) {
    write_script(project / ".githooks" / hook, read_file(trap()));
  }
  stdfs::remove(marker());

  view(project.string());
  EXPECT_FALSE(stdfs::exists(marker()));
}

}  // namespace
}  // namespace tarvo
