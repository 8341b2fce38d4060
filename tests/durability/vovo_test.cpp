// The local classifier's work folder: once a preparation is answered as
// ready, a power cut keeps what npm installed there along with the marker
// that calls it ready, so the marker never stands for files the cut lost.
#include <gtest/gtest.h>

#include "auto_router/vovo.h"
#include "durability/durability_env.h"

namespace tarvo::testing {
namespace {

class VovoDurability : public DurabilityTest {
 protected:
  void SetUp() override {
    DurabilityTest::SetUp();
    set_env("npm_execpath", (fixtures_dir() / "vovo" / "npm-cli.js").string());
    app_ = test_context();
    local_ = app_->paths.app_local_data;
    stdfs::create_directories(local_);
  }

  std::shared_ptr<AppContext> app_;
  stdfs::path local_;
};

TEST_F(VovoDurability, AnAnsweredPreparationSurvivesAPowerCutWithWhatItInstalled) {
  auto& journal = power_cut_journal(local_);
  const auto prepared = auto_router::run_vovo_cli(AppHandle(app_), "prepare", Json::object());
  ASSERT_TRUE(prepared) << prepared.error();
  ASSERT_EQ((*prepared)["modelReady"], true);

  const stdfs::path work = stdfs::path(auto_router::kWorkFolder);
  const stdfs::path package = work / "node_modules" / "@vovo-labs" / "vovo";
  const auto after = journal.restore(journal.mark(), cut());
  EXPECT_TRUE(stdfs::exists(after / work / "model-ready.json"));
  for (const char* name : {"package.json", "index.mjs"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(stdfs::exists(after / package / name));
    EXPECT_EQ(read_file(after / package / name), read_file(local_ / package / name));
  }
}

TEST_F(VovoDurability, APreparationWhoseInstalledFilesCannotBeSyncedIsNotReady) {
  fail_syncs("node_modules", SyncKind::file);
  const auto prepared = auto_router::run_vovo_cli(AppHandle(app_), "prepare", Json::object());
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error(),
            "Não foi possível confirmar no disco os arquivos do Vovo; tente preparar de novo. EIO: i/o error, fsync\n");
  stop_failing_syncs();
  EXPECT_EQ(auto_router::run_vovo_cli(AppHandle(app_), "status", Json::object()).value()["modelReady"], false);
}

}  // namespace
}  // namespace tarvo::testing
