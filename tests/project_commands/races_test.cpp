// The project's `.tarvo` swapped for a link to a folder outside, over and
// over, while the templates are saved: no swap may let a save write
// anything outside the project.
#include <filesystem>

#include "project_commands/store.h"
#include "testlib/swapper.h"
#include "testlib/test_env.h"

namespace tarvo::project_commands {
namespace {

namespace stdfs = std::filesystem;

constexpr int kRounds = 400;

class ProjectCommandsRacesTest : public testing::TempEnvTest {};

TEST_F(ProjectCommandsRacesTest, ASwappedTarvoFolderNeverLeadsASaveOutside) {
  const stdfs::path outside = root() / "outside";
  stdfs::create_directories(outside);
  stdfs::create_directories(project_dir() / ".tarvo");
  stdfs::create_directory_symlink(outside, project_dir() / "swap");
  // Every tenth save runs with the swaps held and the real folder in place:
  // it must go through, whatever the racing saves before it left.
  int held = 0;
  {
    testing::Swapper swapper(project_dir() / ".tarvo", project_dir() / "swap");
    for (int i = 0; i < kRounds && stdfs::is_empty(outside); ++i) {
      if (i % 10 != 9) {
        (void)save_in(project_dir().string(), std::nullopt);
        continue;
      }
      swapper.hold();
      const auto saved = save_in(project_dir().string(), std::nullopt);
      EXPECT_TRUE(saved) << "save " << i << ", nothing swapped: " << saved.error();
      ++held;
      swapper.release();
    }
  }
  EXPECT_TRUE(stdfs::is_empty(outside));
  EXPECT_EQ(held, kRounds / 10);
}

}  // namespace
}  // namespace tarvo::project_commands
