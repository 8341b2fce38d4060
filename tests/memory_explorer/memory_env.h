// Fixture for the memory explorer suites: a profile folder of the agent's
// in the test's own folder, an agent.db made with SQLite holding only the
// columns the explorer reads, memory folders, and the fake agent set up to
// report that profile. Header-only: the suite builds only *_test.cpp.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "memory_explorer/identity.h"
#include "memory_explorer/source.h"
#include "support/json.h"
#include "support/sqlite.h"
#include "testlib/test_env.h"

namespace tarvo::memory_explorer::testing {

namespace stdfs = std::filesystem;
using tarvo::testing::fixture_bin;

// The agent's tables with only the columns the explorer relies on.
inline constexpr const char* kAgentSchema =
    "CREATE TABLE threads (id TEXT PRIMARY KEY, cwd TEXT, source_kind TEXT);"
    "CREATE TABLE stage1_outputs (thread_id TEXT PRIMARY KEY, source_updated_at INTEGER, raw_memory TEXT,"
    " rollout_summary TEXT, rollout_slug TEXT, generated_at INTEGER);";

struct MemoryRecord {
  std::string thread_id;
  std::string cwd;
  int64_t updated_at = 0;
  std::optional<std::string> raw = std::string("memória");
  std::optional<std::string> summary = std::nullopt;
  std::optional<std::string> slug = std::nullopt;
};

class MemoryTest : public tarvo::testing::TempEnvTest {
 protected:
  void SetUp() override {
    TempEnvTest::SetUp();
    for (const char* name : {"VUND_BINARY", "VUND_PROFILE", "ZEVO_PROFILE", "ZEVO_CONFIG_DIR",
                             "FAKE_VUND_CONFIG_FAIL", "FAKE_VUND_CONFIG_PATH_TEXT", "FAKE_VUND_CONFIG_GET_TEXT",
                             "FAKE_VUND_CONFIG_PATH_EXIT"}) {
      unset_env(name);
    }
    set_path("/usr/local/bin:/usr/bin:/bin");
    stdfs::create_directories(profile());
    set_env("FAKE_VUND_CONFIG_DIR", profile().string());
    set_env("FAKE_VUND_CONFIG_DEFAULTS", R"({"memory.backend":"local"})");
    set_env("FAKE_VUND_LOG_DIR", log_dir().string());
  }

  void unset_env(const char* name) {
    set_env(name, "");  // remembered for restoring
    ::unsetenv(name);
  }

  // A profile folder other than the standard one: everything lies inside it.
  stdfs::path profile() const { return root() / "profile"; }
  stdfs::path database_path() const { return profile() / "agent.db"; }
  stdfs::path memories() const { return profile() / "memories"; }
  stdfs::path log_dir() const { return root() / "log"; }
  std::string agent() const { return (fixture_bin() / "vund").string(); }

  // The source as active_source answers it for profile().
  VundMemorySource source() const {
    const auto canonical = stdfs::canonical(profile());
    return {canonical, canonical / "agent.db", canonical, canonical / "memories", canonical};
  }

  // The memory folder of a working folder, created.
  stdfs::path memory_folder(const std::string& cwd) {
    std::string name = cwd.substr(1);
    for (char& c : name) {
      if (c == '/' || c == ':' || c == '\\') c = '-';
    }
    const auto folder = memories() / ("--" + name + "--");
    stdfs::create_directories(folder);
    return folder;
  }

  sqlite::Db create_database(const char* schema = kAgentSchema) {
    auto db = sqlite::Db::open_file(database_path());
    EXPECT_TRUE(db) << (db ? "" : db.error());
    // Rows added one by one need not wait for the disk.
    EXPECT_TRUE(db->exec("PRAGMA synchronous = OFF"));
    EXPECT_TRUE(db->exec(schema));
    return std::move(*db);
  }

  sqlite::Db open_database() {
    auto db = sqlite::Db::open_file(database_path(), {.create = false});
    EXPECT_TRUE(db) << (db ? "" : db.error());
    return std::move(*db);
  }

  void add_thread(sqlite::Db& db, const std::string& id, const std::string& cwd, const std::string& kind = "cli") {
    auto st = db.prepare("INSERT INTO threads (id, cwd, source_kind) VALUES (?1, ?2, ?3)");
    ASSERT_TRUE(st);
    st->bind(1, id).bind(2, cwd).bind(3, kind);
    ASSERT_TRUE(st->run());
  }

  void add_record(sqlite::Db& db, const MemoryRecord& r) {
    add_thread(db, r.thread_id, r.cwd);
    auto st = db.prepare(
        "INSERT INTO stage1_outputs (thread_id, source_updated_at, raw_memory, rollout_summary, rollout_slug,"
        " generated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    ASSERT_TRUE(st);
    st->bind(1, r.thread_id).bind(2, r.updated_at).bind(3, r.raw).bind(4, r.summary).bind(5, r.slug);
    st->bind(6, r.updated_at + 1);
    ASSERT_TRUE(st->run());
  }

  // The argv of every run of the fake agent so far.
  std::vector<Json> agent_runs() {
    std::vector<Json> out;
    const auto path = log_dir() / "calls.jsonl";
    if (!stdfs::exists(path)) return out;
    const std::string text = read_file(path);
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      if (end > start) out.push_back(Json::parse(text.substr(start, end - start))["argv"]);
      start = end + 1;
    }
    return out;
  }
};

inline std::string error_of(const auto& result) { return result ? std::string("ok") : result.error(); }

}  // namespace tarvo::memory_explorer::testing
