#include "support/rename_no_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testlib/test_env.h"

namespace tarvo::fs {
namespace {

namespace stdfs = std::filesystem;

class RenameNoReplaceTest : public tarvo::testing::TempEnvTest {};

// The rename the file system offers and the fallback answer alike: what
// holds the name (a file, an empty folder, a dangling link) stays, and a
// file, a folder or a link moves when the name is free.
TEST_F(RenameNoReplaceTest, NeverReplacesWhatHoldsTheName) {
  using Rename = int (*)(const stdfs::path&, const stdfs::path&);
  const Rename fallback = [](const stdfs::path& from, const stdfs::path& to) {
    return rename_no_replace_fallback(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
  };
  for (const Rename rename : {Rename(&rename_no_replace), fallback}) {
    const auto dir = root() / (rename == fallback ? "fallback" : "native");
    stdfs::create_directories(dir / "taken-folder");
    write_file(dir / "file", "moved");
    write_file(dir / "taken-file", "kept");
    stdfs::create_symlink("nowhere", dir / "dangling");
    for (const char* taken : {"taken-file", "taken-folder", "dangling"}) {
      EXPECT_EQ(rename(dir / "file", dir / taken), EEXIST) << taken;
    }
    EXPECT_EQ(read_file(dir / "taken-file"), "kept");
    EXPECT_EQ(read_file(dir / "file"), "moved");

    EXPECT_EQ(rename(dir / "file", dir / "new-file"), 0);
    EXPECT_EQ(read_file(dir / "new-file"), "moved");
    EXPECT_FALSE(stdfs::exists(dir / "file"));
    stdfs::create_directories(dir / "folder" / "inner");
    EXPECT_EQ(rename(dir / "folder", dir / "taken-folder"), EEXIST);  // a plain rename would replace it
    EXPECT_EQ(rename(dir / "folder", dir / "new-folder"), 0);
    EXPECT_TRUE(stdfs::is_directory(dir / "new-folder" / "inner"));
    EXPECT_EQ(rename(dir / "dangling", dir / "moved-link"), 0);
    EXPECT_EQ(stdfs::read_symlink(dir / "moved-link"), "nowhere");
    EXPECT_EQ(rename(dir / "absent", dir / "other"), ENOENT);
  }
}

}  // namespace
}  // namespace tarvo::fs
