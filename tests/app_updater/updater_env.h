// The updater built as a platform with official installers, against the
// local HTTPS server standing in for the official update host, with an
// opener that only records what it was asked to open.
#pragma once

#include <gtest/gtest.h>

#include <mutex>

#include "app_updater/cache.h"
#include "app_updater/commands.h"
#include "app_updater/state.h"
#include "registry/registry.h"
#include "support/hash.h"
#include "testlib/https_server.h"
#include "testlib/test_env.h"

namespace tarvo::app_updater {

inline constexpr const char* kHost = "updates.tarvo.test";
inline constexpr const char* kManifestPath = "/downloads/macos-latest.json";
inline constexpr const char* kInstallerPath = "/downloads/Tarvo-0.9.44-arm64.dmg";

// A test first sets the scene with serve_update or place_record, then runs commands through call,
// and finally reads events, phases, opened or cache_names. SetUp selects macos-arm64; a test for
// another platform calls use_platform before its first command.
class UpdaterTest : public tarvo::testing::TempEnvTest {
 protected:
  void SetUp() override {
    TempEnvTest::SetUp();
    // The second name gives tests a host that the server answers for but that is not the official
    // one. If the start fails, the ASSERT ends SetUp and the test body does not run.
    auto started = tarvo::testing::HttpsServer::start(root() / "server", {kHost, "elsewhere.test"});
    ASSERT_TRUE(started) << started.error();
    server_ = std::make_unique<tarvo::testing::HttpsServer>(std::move(*started));
    context_ = tarvo::testing::test_context(&recorder_);
    app_ = AppHandle(context_);
    use_platform("macos-arm64");
  }

  UpdaterConfig config_for(const std::optional<std::string>& key) {
    UpdaterConfig config;
    config.platform_key = key;
    config.official_host = kHost;
    config.route = server_->route();
    // The path is recorded before the prepared error is returned, so opened() also lists failed
    // attempts. The lock lets the opener run on a different thread from the test. The lambda holds
    // a pointer to the fixture and must not be called after it is gone.
    config.opener = [this](const std::string& path) -> Status {
      std::lock_guard lock(mutex_);
      opened_.push_back(path);
      if (!opener_error_.empty()) return fail(opener_error_);
      return {};
    };
    return config;
  }
  // This builds a new state, so status and progress from the earlier one are not carried over.
  void use_platform(const std::optional<std::string>& key) {
    state_ = std::make_shared<AppUpdaterState>(config_for(key));
    context_->states.manage(state_);
  }

  stdfs::path cache() const { return root() / "xdg-cache" / "com.darvel.vundstudio" / "verified-updates"; }
  std::vector<std::string> cache_names() const {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error code overload a missing directory gives an empty list instead of an
    // exception. The names are sorted because directory order is unspecified.
    for (const auto& e : stdfs::directory_iterator(cache(), ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Serves a manifest of `version` for an installer holding `content`.
  Json serve_update(const std::string& content, const std::string& version = "0.9.44",
                    Json installer_route = Json::object(), bool with_bytes = true) {
    // The digest and size are taken from the same content that is served, so the manifest agrees
    // with the file: "abc" gives bytes 3. To test a mismatch, a caller must change the file or the
    // routes afterwards.
    write_file(root() / "installer.dmg", content);
    Json manifest = {{"version", version},
                     {"architecture", "arm64"},
                     {"installerUrl", "Tarvo-0.9.44-arm64.dmg"},
                     {"sha256", hash::sha256_hex(content)}};
    if (with_bytes) manifest["bytes"] = content.size();
    // The caller's route options are kept, but "file" is always set here and replaces any value
    // passed in.
    installer_route["file"] = (root() / "installer.dmg").string();
    server_->set_routes({{kManifestPath, {{"body", manifest.dump()}}}, {kInstallerPath, installer_route}});
    return manifest;
  }

  // A verified installer waiting in the cache, as a download leaves it.
  Record place_record(const std::string& content, bool scheduled, const std::string& version = "0.9.44",
                      const std::string& id = "6f1c0d6e-3a6b-4c1e-9f55-3d2b8b5b8f10") {
    UpdateNotice notice;
    notice.version = version;
    notice.installer_url = std::string("https://") + kHost + kInstallerPath;
    notice.sha256 = hash::sha256_hex(content);
    notice.bytes = content.size();
    notice.platform = "macos-arm64";
    Record record{id, notice, scheduled};
    // The record and the installer are tied together by the id, which is also the file name before
    // ".dmg". Two records in one test therefore need different ids.
    EXPECT_TRUE(write_record(cache(), record));
    write_file(cache() / (id + ".dmg"), content);
    return record;
  }

  Result<Json> call(std::string_view name, const Json& args) { return registry_.invoke(name, args, app_); }

  std::vector<Json> events() const {
    std::vector<Json> out;
    for (const auto& e : recorder_.named(std::string(kProgressEvent.name))) out.push_back(e.payload);
    return out;
  }
  std::vector<std::string> phases() const {
    std::vector<std::string> out;
    for (const auto& e : events()) out.push_back(e["phase"].get<std::string>());
    return out;
  }
  std::vector<std::string> opened() {
    // Returning a copy made under the lock lets a test examine the list while the opener may still
    // add to it.
    std::lock_guard lock(mutex_);
    return opened_;
  }

  std::unique_ptr<tarvo::testing::HttpsServer> server_;
  tarvo::testing::EventRecorder recorder_;
  std::shared_ptr<AppContext> context_;
  std::shared_ptr<AppUpdaterState> state_;
  AppHandle app_;
  const Registry registry_ = tarvo::testing::registry_of(commands());
  std::mutex mutex_;
  std::vector<std::string> opened_;
  // While this is empty the opener succeeds; a test sets it before the command whose opening
  // should fail.
  std::string opener_error_;
};

}  // namespace tarvo::app_updater
