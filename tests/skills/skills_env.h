// Shared set-up of the skills tests: a temporary environment, the fake agent
// answering `config path` with <root>/agent (so the user skills folder is
// <root>/agent/skills), a registry over the skill commands and small
// builders for skills, records and links.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "registry/registry.h"
#include "skills/commands.h"
#include "support/json.h"
#include "testlib/test_env.h"

namespace tarvo::skills::testing {

namespace stdfs = std::filesystem;
using tarvo::testing::fixture_bin;

class SkillsTest : public tarvo::testing::TempEnvTest {
 protected:
  void SetUp() override {
    TempEnvTest::SetUp();
    for (const char* name : {"VUND_BINARY", "FAKE_VUND_CONFIG_PATH_TEXT", "FAKE_VUND_CONFIG_FAIL", "CODEX_HOME"}) {
      unset_env(name);
    }
    set_path("/usr/local/bin:/usr/bin:/bin");
    set_env("FAKE_VUND_CONFIG_DIR", agent_dir().string());
    context_ = tarvo::testing::test_context();
  }

  void unset_env(const char* name) {
    set_env(name, "");  // remembered for restoring
    unsetenv(name);
  }

  stdfs::path agent_dir() const { return root() / "agent"; }
  stdfs::path user_skills() const { return agent_dir() / "skills"; }
  stdfs::path project_skills() const { return project_dir() / ".vund" / "skills"; }
  std::string binary() const { return (fixture_bin() / "vund").string(); }

  // A skill folder whose instruction file (`file`) holds a front matter with
  // `name` and `description` (none when both are empty).
  stdfs::path make_skill(const stdfs::path& skills_folder, const std::string& folder, const std::string& name = "",
                         const std::string& description = "", const std::string& file = "SKILL.md") {
    std::string body;
    if (!name.empty() || !description.empty()) {
      body = "---\nname: " + name + "\ndescription: " + description + "\n---\n";
    }
    write_file(skills_folder / folder / file, body + "# Instructions\n");
    return skills_folder / folder;
  }

  Result<Json> call(std::string_view name, Json request_value) {
    return registry_.invoke(name, Json{{"request", std::move(request_value)}}, AppHandle(context_));
  }
  Result<Json> call_raw(std::string_view name, Json args) { return registry_.invoke(name, std::move(args), AppHandle(context_)); }

  static void make_fifo(const stdfs::path& path) {
    stdfs::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
  }

  Registry registry_ = tarvo::testing::registry_of(commands());
  std::shared_ptr<AppContext> context_;
};

}  // namespace tarvo::skills::testing
