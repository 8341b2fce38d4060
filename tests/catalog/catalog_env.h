// Fixture for the catalog suites: a real catalog opened by the set-up hook
// in the test's own data folder, a manual clock, and calls through the same
// registry the window uses. Header-only: the suite builds only *_test.cpp.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app_updater/state.h"
#include "catalog/state.h"
#include "lib/assembly.h"
#include "support/clock.h"
#include "support/json.h"
#include "support/sqlite.h"
#include "testlib/test_env.h"

namespace tarvo::catalog::testing {

class CatalogTest : public tarvo::testing::TempEnvTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Calls a command through the registry (decode, then its execution class).
  Result<Json> call(std::string_view name, const Json& args = Json::object());
  // The call's value; fails the test on an error.
  Json ok(std::string_view name, const Json& args = Json::object());
  // The call's error text; fails the test on success.
  std::string err(std::string_view name, const Json& args = Json::object());

  // A folder under the test root, created.
  std::string folder(const std::string& name);
  // A new project at a new folder; answers its record.
  Json project(const std::string& name);

  // A separate connection to the catalog file for looking at rows.
  sqlite::Db raw();
  int64_t count(const std::string& sql);
  std::string text(const std::string& sql);

  CatalogState& state() { return *state_; }
  void advance(int64_t ms) { clock_->advance(std::chrono::milliseconds(ms)); }
  int64_t now() const { return clock_->now_ms(); }

  std::unique_ptr<Core> core_;
  std::shared_ptr<CatalogState> state_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(1'700'000'000'000);
};

inline void CatalogTest::SetUp() {
  TempEnvTest::SetUp();
  auto assembled = assemble_core(nullptr);
  ASSERT_TRUE(assembled) << assembled.error();
  core_ = std::move(*assembled);
  auto opened = setup(*core_);
  ASSERT_TRUE(opened) << opened.error();
  state_ = core_->handle.state<CatalogState>();
  ASSERT_TRUE(state_);
  state_->clock = clock_;
}

// The set-up hook started the updater's start-up pass on a thread of its
// own; let it finish before the test folder goes.
inline void CatalogTest::TearDown() {
  if (auto updater = core_ ? core_->handle.state<app_updater::AppUpdaterState>() : nullptr) {
    tarvo::testing::eventually([&updater] { return !updater->active(); });
  }
  TempEnvTest::TearDown();
}

inline Result<Json> CatalogTest::call(std::string_view name, const Json& args) {
  return core_->registry->invoke(name, args, core_->handle);
}

inline Json CatalogTest::ok(std::string_view name, const Json& args) {
  auto result = call(name, args);
  EXPECT_TRUE(result) << name << ": " << (result ? "" : result.error());
  return result ? *result : Json();
}

inline std::string CatalogTest::err(std::string_view name, const Json& args) {
  auto result = call(name, args);
  EXPECT_FALSE(result) << name << " answered " << (result ? result->dump() : "");
  return result ? std::string() : result.error();
}

inline std::string CatalogTest::folder(const std::string& name) {
  const auto path = root() / "folders" / name;
  std::filesystem::create_directories(path);
  return path.string();
}

inline Json CatalogTest::project(const std::string& name) {
  return ok("create_project", {{"request", {{"name", name}, {"folderPath", folder(name)}}}});
}

inline sqlite::Db CatalogTest::raw() {
  auto db = sqlite::Db::open_file(state_->database_path);
  EXPECT_TRUE(db) << db.error();
  return std::move(*db);
}

inline int64_t CatalogTest::count(const std::string& sql) {
  auto db = raw();
  auto stmt = db.prepare(sql);
  EXPECT_TRUE(stmt) << stmt.error();
  EXPECT_TRUE(stmt->first_row());
  return stmt->integer(0).value_or(-1);
}

inline std::string CatalogTest::text(const std::string& sql) {
  auto db = raw();
  auto stmt = db.prepare(sql);
  EXPECT_TRUE(stmt) << stmt.error();
  EXPECT_TRUE(stmt->first_row());
  return stmt->text(0).value_or("<not text>");
}

}  // namespace tarvo::catalog::testing
