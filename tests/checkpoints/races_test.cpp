// A folder of the project swapped for a link to a folder outside, over and
// over, while a checkpoint is restored into it: no swap may let the restore
// write, create or remove anything outside the project.
#include <fcntl.h>
#include <unistd.h>

#include "checkpoint_env.h"
#include "checkpoints/restore.h"
#include "support/fd.h"
#include "testlib/swapper.h"

namespace tarvo::checkpoints {
namespace {

namespace stdfs = std::filesystem;

constexpr int kRounds = 30;

class CheckpointRacesTest : public testing::CheckpointTest {};

TEST_F(CheckpointRacesTest, ASwappedFolderNeverLeadsARestoreOutside) {
  const stdfs::path outside = root() / "outside";
  write_file(outside / "kept.txt", "OUTSIDE");
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) names.push_back("f" + std::to_string(i) + ".txt");
  for (const auto& name : names) put("d/" + name, "checkpoint");
  const auto c = must_capture();
  const Fd real(::open((project_dir() / "d").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  stdfs::create_directory_symlink(outside, project_dir() / "swap");
  auto outside_untouched = [&] {
    return std::distance(stdfs::directory_iterator(outside), stdfs::directory_iterator()) == 1 &&
           read_file(outside / "kept.txt") == "OUTSIDE";
  };
  // Every tenth restore runs with the swaps held and the real folder in
  // place: it must go through, whatever the racing restores before it left.
  int held = 0;
  {
    tarvo::testing::Swapper swapper(project_dir() / "d", project_dir() / "swap");
    for (int i = 0; i < kRounds && outside_untouched(); ++i) {
      // Changed again in the real folder, wherever it stands now.
      for (const auto& name : names) {
        const Fd file(::openat(real.get(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (file) (void)::write(file.get(), "changed", 7);
      }
      if (i % 10 != 9) {
        (void)restore_in(data_dir(), project(), c.id, std::nullopt);
        continue;
      }
      swapper.hold();
      const auto restored = restore_in(data_dir(), project(), c.id, std::nullopt);
      EXPECT_TRUE(restored) << "restore " << i << ", nothing swapped: " << restored.error();
      for (const auto& name : names) EXPECT_EQ(read_file(project_dir() / "d" / name), "checkpoint") << name;
      ++held;
      swapper.release();
    }
  }
  EXPECT_TRUE(outside_untouched());
  EXPECT_EQ(held, kRounds / 10);
}

}  // namespace
}  // namespace tarvo::checkpoints
