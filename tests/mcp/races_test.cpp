// The project's `.vund` swapped for a link to a folder outside, over and
// over, while servers are saved to the project's document: no swap may let
// a save create or write anything outside the project.
#include "mcp_env.h"
#include "testlib/swapper.h"

namespace tarvo::mcp {
namespace {

namespace stdfs = std::filesystem;

constexpr int kRounds = 400;

class McpRacesTest : public testing::McpTest {};

TEST_F(McpRacesTest, ASwappedVundFolderNeverLeadsASaveOutside) {
  const stdfs::path outside = root() / "outside";
  stdfs::create_directories(outside);
  stdfs::create_directories(project_dir() / ".vund");
  stdfs::create_directory_symlink(outside, project_dir() / "swap");
  // Every tenth save runs with the swaps held and the real folder in place:
  // it must go through, whatever the racing saves before it left.
  int held = 0;
  {
    tarvo::testing::Swapper swapper(project_dir() / ".vund", project_dir() / "swap");
    for (int i = 0; i < kRounds && stdfs::is_empty(outside); ++i) {
      const Json save =
          project_request({{"name", "s" + std::to_string(i)}, {"transport", "stdio"}, {"command", "npx"}});
      if (i % 10 != 9) {
        (void)call("save_mcp_server", save);
        continue;
      }
      swapper.hold();
      const auto saved = call("save_mcp_server", save);
      EXPECT_TRUE(saved) << "save " << i << ", nothing swapped: " << saved.error();
      ++held;
      swapper.release();
    }
  }
  EXPECT_TRUE(stdfs::is_empty(outside));
  EXPECT_EQ(held, kRounds / 10);
}

}  // namespace
}  // namespace tarvo::mcp
