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

class ProjectCommandsRacesTest : public testing::TempEnvTest {};

TEST_F(ProjectCommandsRacesTest, ASwappedTarvoFolderNeverLeadsASaveOutside) {
  const stdfs::path outside = root() / "outside";
  stdfs::create_directories(outside);
  stdfs::create_directories(project_dir() / ".tarvo");
  stdfs::create_directory_symlink(outside, project_dir() / "swap");
  int saved = 0;
  testing::swap_while(project_dir() / ".tarvo", project_dir() / "swap", [&] {
    for (int i = 0; i < 400 && stdfs::is_empty(outside); ++i) {
      if (save_in(project_dir().string(), std::nullopt)) ++saved;
    }
  });
  EXPECT_TRUE(stdfs::is_empty(outside));
  EXPECT_GT(saved, 0);
}

}  // namespace
}  // namespace tarvo::project_commands
