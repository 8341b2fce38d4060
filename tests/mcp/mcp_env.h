// Shared set-up of the MCP tests: a temporary environment with a known
// umask, the fake agent answering `config path` with <root>/agent, and a
// registry over the MCP commands.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "mcp/commands.h"
#include "registry/registry.h"
#include "support/json.h"
#include "testlib/test_env.h"

namespace tarvo::mcp::testing {

namespace stdfs = std::filesystem;
using tarvo::testing::fixture_bin;

class McpTest : public tarvo::testing::TempEnvTest {
 protected:
  void SetUp() override {
    TempEnvTest::SetUp();
    saved_umask_ = ::umask(022);
    for (const char* name : {"VUND_BINARY", "USERPROFILE", "FAKE_VUND_CONFIG_PATH_TEXT", "FAKE_VUND_CONFIG_FAIL"}) {
      unset_env(name);
    }
    set_path("/usr/local/bin:/usr/bin:/bin");
    set_env("FAKE_VUND_CONFIG_DIR", agent_dir().string());
    context_ = tarvo::testing::test_context();
  }

  void TearDown() override {
    ::umask(saved_umask_);
    TempEnvTest::TearDown();
  }

  void unset_env(const char* name) {
    set_env(name, "");  // remembered for restoring
    unsetenv(name);
  }

  stdfs::path agent_dir() const { return root() / "agent"; }
  stdfs::path user_doc() const { return agent_dir() / "mcp.json"; }
  stdfs::path project_doc() const { return project_dir() / ".vund" / "mcp.json"; }
  std::string binary() const { return (fixture_bin() / "vund").string(); }

  // A request naming the fake agent, with `fields` added.
  Json request(Json fields = Json::object()) const {
    Json r = {{"binary", binary()}};
    for (auto it = fields.begin(); it != fields.end(); ++it) r[it.key()] = it.value();
    return r;
  }
  Json project_request(Json fields = Json::object()) const {
    Json r = request({{"scope", "project"}, {"projectPath", project_dir().string()}});
    for (auto it = fields.begin(); it != fields.end(); ++it) r[it.key()] = it.value();
    return r;
  }

  // Calls a command as the window does (decoding and execution class).
  Result<Json> call(std::string_view name, Json request_value) {
    return registry_.invoke(name, Json{{"request", std::move(request_value)}}, AppHandle(context_));
  }

  static ino_t inode_of(const stdfs::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  static mode_t mode_of(const stdfs::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }

  Registry registry_ = tarvo::testing::registry_of(commands());
  std::shared_ptr<AppContext> context_;
  mode_t saved_umask_ = 022;
};

}  // namespace tarvo::mcp::testing
