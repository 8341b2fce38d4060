// The memory preference markers beside the agent's configuration: a choice
// answered as kept is still there after a power cut, so the next read does
// not take an explicit "off" for a fresh install and turn memory on.
#include <gtest/gtest.h>

#include "durability/durability_env.h"
#include "vund/memory/settings.h"

namespace tarvo::testing {
namespace {

class MemoryMarkerDurability : public DurabilityTest {
 protected:
  stdfs::path config_dir() const { return root() / "cfg"; }

  void SetUp() override {
    DurabilityTest::SetUp();
    set_env("FAKE_VUND_CONFIG_DIR", config_dir().string());
    set_env("FAKE_VUND_CONFIG_DEFAULTS", R"({"memory.backend":"local"})");
    stdfs::create_directories(config_dir());
  }
};

TEST_F(MemoryMarkerDurability, AnExplicitOffSurvivesAPowerCut) {
  auto& journal = power_cut_journal(config_dir());
  const auto set = vund::memory::set_vund_memory_backend_blocking((fixture_bin() / "vund").string(), "off");
  ASSERT_TRUE(set) << set.error();
  const auto after = journal.restore(journal.mark(), cut());
  EXPECT_TRUE(stdfs::exists(after / vund::memory::kExplicitOffMarker));
  EXPECT_TRUE(stdfs::exists(after / vund::memory::kInitializedMarker));
}

}  // namespace
}  // namespace tarvo::testing
