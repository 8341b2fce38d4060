// A name inside the project that flips between a plain entry and a link to
// something outside, while the file commands act on it again and again: no
// flip may let a command reach outside the project.
#include <fcntl.h>
#include <unistd.h>

#include "files/edits.h"
#include "files/preview.h"
#include "files/tree.h"
#include "support/fd.h"
#include "testlib/swapper.h"
#include "testlib/test_env.h"

namespace tarvo::files {
namespace {

namespace stdfs = std::filesystem;

constexpr int kCalls = 1500;

class RacesTest : public testing::TempEnvTest {};

struct RaceCase {
  const char* what;
  // The name that flips, below the project, and its inside form.
  const char* flipping;
  bool folder;
  const char* acted_on;  // the path the command is given
};

TEST_F(RacesTest, NoFlipOfALinkReachesOutside) {
  const RaceCase cases[] = {
      {"write", "notes.md", false, "notes.md"},
      {"read", "notes.md", false, "notes.md"},
      {"delete", "d", true, "d/x.txt"},
      {"rename", "d", true, "d/x.txt"},
      {"list", "d", true, "d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const stdfs::path project = project_dir() / c.what;
    const stdfs::path outside = root() / (std::string("outside-") + c.what);
    stdfs::create_directories(project);
    stdfs::create_directories(outside);
    write_file(outside / "notes.md", "OUTSIDE");
    write_file(outside / "x.txt", "OUTSIDE");
    const stdfs::path inside = project / c.flipping;
    if (c.folder) {
      write_file(inside / "x.txt", "inside");
    } else {
      write_file(inside, "inside");
    }
    const stdfs::path link = project / "swap";
    stdfs::create_symlink(c.folder ? outside : outside / c.flipping, link);
    const Fd real_folder(::open(inside.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));

    const std::string what = c.what;
    int reached_outside = 0;
    testing::swap_while(inside, link, [&] {
      for (int i = 0; i < kCalls; ++i) {
        if (what == "write") {
          (void)write_project_file(project.string(), c.acted_on, "PWNED");
        } else if (what == "read") {
          auto read = read_project_file(project.string(), c.acted_on);
          if (read && read->text == "OUTSIDE") ++reached_outside;
        } else if (what == "list") {
          auto listing = list_project_files(project.string(), c.acted_on);
          if (listing && kProjectFileListing.encode(*listing).dump().find("notes.md") != std::string::npos) ++reached_outside;
        } else if (what == "delete") {
          (void)delete_project_entry(project.string(), c.acted_on, false);
          // Put the file back inside the real folder, wherever it is now.
          Fd again(::openat(real_folder.get(), "x.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        } else {
          (void)rename_project_entry(project.string(), c.acted_on, "y.txt");
          ::renameat(real_folder.get(), "y.txt", real_folder.get(), "x.txt");
        }
      }
    });
    EXPECT_EQ(reached_outside, 0);
    EXPECT_EQ(read_file(outside / "notes.md"), "OUTSIDE");
    EXPECT_EQ(read_file(outside / "x.txt"), "OUTSIDE");
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(outside / "y.txt")));
  }
}

}  // namespace
}  // namespace tarvo::files
