// The project's `.vund` swapped for a link to a folder outside, over and
// over, while servers are saved to the project's document: no swap may let
// a save create or write anything outside the project.
#include "mcp_env.h"
#include "testlib/swapper.h"

namespace tarvo::mcp {
namespace {

class McpRacesTest : public testing::McpTest {};

TEST_F(McpRacesTest, ASwappedVundFolderNeverLeadsASaveOutside) {
  const stdfs::path outside = root() / "outside";
  stdfs::create_directories(outside);
  stdfs::create_directories(project_dir() / ".vund");
  stdfs::create_directory_symlink(outside, project_dir() / "swap");
  int saved = 0;
  tarvo::testing::swap_while(project_dir() / ".vund", project_dir() / "swap", [&] {
    for (int i = 0; i < 400 && stdfs::is_empty(outside); ++i) {
      const Json save =
          project_request({{"name", "s" + std::to_string(i)}, {"transport", "stdio"}, {"command", "npx"}});
      if (call("save_mcp_server", save)) ++saved;
    }
  });
  EXPECT_TRUE(stdfs::is_empty(outside));
  EXPECT_GT(saved, 0);
}

}  // namespace
}  // namespace tarvo::mcp
