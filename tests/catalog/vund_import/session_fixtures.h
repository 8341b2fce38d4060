// Agent session files written by tests: JSON lines built from small
// helpers, modification times set with utimensat. Header-only.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/json.h"
#include "testlib/test_env.h"

namespace tarvo::catalog::vund_import::testing {

namespace stdfs = std::filesystem;

inline std::string session_line(const std::string& id, const std::string& cwd, Json extra = Json::object()) {
  Json line = {{"type", "session"}, {"id", id}, {"cwd", cwd}};
  for (auto& [k, v] : extra.items()) line[k] = v;
  return line.dump();
}

inline std::string user_line(const std::string& text, Json timestamp = nullptr) {
  Json line = {{"type", "message"}, {"message", {{"role", "user"}, {"content", text}}}};
  if (!timestamp.is_null()) line["timestamp"] = timestamp;
  return line.dump();
}

inline std::string assistant_line(Json timestamp) {
  return Json{{"type", "message"}, {"timestamp", timestamp}, {"message", {{"role", "assistant"}, {"content", "ok"}}}}
      .dump();
}

inline std::string title_line(const std::string& title) { return Json{{"type", "title"}, {"title", title}}.dump(); }

inline void set_mtime(const stdfs::path& path, int64_t seconds, long nanos = 0) {
  const timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Writes the lines (each followed by "\n") and, when given, the time.
inline void write_lines(const stdfs::path& path, const std::vector<std::string>& lines, int64_t mtime = 0) {
  stdfs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto& l : lines) out << l << '\n';
  out.close();
  if (mtime != 0) set_mtime(path, mtime);
}

// A test folder with no agent variables from the outside world.
class SessionEnvTest : public tarvo::testing::TempEnvTest {
 protected:
  void SetUp() override {
    TempEnvTest::SetUp();
    for (const char* name : {"USERPROFILE", "ZEVO_CONFIG_DIR", "ZEVO_CODING_AGENT_DIR", "ZEVO_CODING_AGENT_SESSION_DIR",
                             "CLAUDE_CONFIG_DIR", "CODEX_HOME"}) {
      unset_env(name);
    }
  }
  void unset_env(const char* name) {
    set_env(name, "");  // remembered for restoring
    ::unsetenv(name);
  }
  stdfs::path sessions() const { return home() / ".vund" / "agent" / "sessions"; }
};

}  // namespace tarvo::catalog::vund_import::testing
