// The router commands under test: a registry of the module's commands, the
// test's own local-data folder, and the API address pointed at a local
// server when a test starts one.
#pragma once

#include <gtest/gtest.h>

#include "auto_router/commands.h"
#include "registry/registry.h"
#include "testlib/test_env.h"

namespace tarvo::auto_router {

namespace stdfs = std::filesystem;

inline constexpr const char* kNoKey = R"({"configured":false,"source":null,"storageAvailable":false})";

class RouterTest : public tarvo::testing::TempEnvTest {
 protected:
  void SetUp() override {
    TempEnvTest::SetUp();
    app_ = tarvo::testing::test_context(&events_);
    local_ = app_->paths.app_local_data;
    stdfs::create_directories(local_);
  }

  const stdfs::path& local() const { return local_; }
  Result<Json> call(std::string_view name, Json args = Json::object()) {
    return registry_.invoke(name, std::move(args), AppHandle(app_));
  }
  static std::string dump(const Result<Json>& answer) {
    return answer ? json::dump_compact(*answer) : "error: " + answer.error();
  }

  tarvo::testing::EventRecorder events_;
  Registry registry_ = tarvo::testing::registry_of(commands());
  std::shared_ptr<AppContext> app_;
  stdfs::path local_;
};

}  // namespace tarvo::auto_router
