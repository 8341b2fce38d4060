// The agent installer's answer after an activated binary failed its final
// probe: the previous installation is said to be restored only when the
// managed name holds it again.
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "durability/durability_env.h"
#include "support/fs.h"
#include "support/hash.h"
#include "testlib/https_server.h"
#include "vund_installer/install.h"

namespace tarvo::testing {
namespace {

constexpr const char* kListingPath = "/repos/o/vund/releases/latest";
constexpr const char* kAssetPath = "/o/vund/releases/download/v4.10.2/vund-linux-x64";
constexpr uint64_t kTrailer = 256;

class AgentInstallDurability : public DurabilityTest {
 protected:
  void SetUp() override {
    DurabilityTest::SetUp();
    auto started = HttpsServer::start(root() / "server", {"api.release.test", "release.test"});
    ASSERT_TRUE(started) << started.error();
    server_ = std::make_unique<HttpsServer>(std::move(*started));
    context_ = test_context();
    app_ = AppHandle(context_);
    config_.release_url = std::string("https://api.release.test") + kListingPath;
    config_.download_base = "https://release.test/o/vund/releases/download";
    config_.allowed_hosts = {"release.test"};
    config_.route = server_->route();
  }

  stdfs::path target() const { return root() / "xdg-data" / "com.darvel.vundstudio" / "tools" / "vund" / "vund"; }

  // A release of v4.10.2 whose asset (the fake release program padded to the
  // smallest size taken, answering "vund 4.10.2") fails when run as "vund",
  // so the final probe of the activated binary fails.
  void serve_release_failing_its_final_probe() {
    const stdfs::path file = root() / "asset.bin";
    std::string program = fs::read_capped(FAKE_VUND_RELEASE, 1u << 30).value();
    std::string trailer = "FAKE-VUND\nvund 4.10.2\nvund\n";
    trailer.resize(kTrailer, '\0');
    std::ofstream(file, std::ios::binary).write(program.data(), static_cast<std::streamsize>(program.size()));
    ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(vund_installer::kMinBinaryBytes - kTrailer)), 0);
    std::ofstream(file, std::ios::binary | std::ios::app).write(trailer.data(), kTrailer);
    const std::string digest = hash::sha256_hex(read_file(file));
    const Json asset{{"name", "vund-linux-x64"}, {"digest", "sha256:" + digest}};
    const Json release{{"tag_name", "v4.10.2"}, {"assets", Json::array({asset})}};
    server_->set_routes({{kListingPath, {{"body", release.dump()}}},
                         {kAssetPath, {{"file", file.string()}, {"chunk", 1 << 20}}}});
  }

  std::unique_ptr<HttpsServer> server_;
  std::shared_ptr<AppContext> context_;
  AppHandle app_;
  vund_installer::InstallerConfig config_;
};

// Counted at the managed name alone, the first change is the new binary's
// rename into place and the second the old one's rename back over it.
TEST_F(AgentInstallDurability, ARestoreThatFailsIsNotAnsweredAsRestored) {
  const std::string old = "#!/bin/sh\nexit 1\n";
  write_script(target(), old);
  serve_release_failing_its_final_probe();
  set_env("TARVO_FAULTS_ROOT", target().string());
  set_env("TARVO_FAULTS_FAIL_AT", "2");
  const auto installed = vund_installer::install_native(app_, config_);
  set_env("TARVO_FAULTS_FAIL_AT", "");
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(),
            "o Vund foi movido para a pasta gerenciada, mas falhou na verificação final, e a instalação anterior "
            "não pôde ser restaurada: Input/output error (os error 5). Instale o Vund novamente.");
  EXPECT_NE(read_file(target()), old);
}

}  // namespace
}  // namespace tarvo::testing
