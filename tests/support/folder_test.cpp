/*
 * Checks listing a folder through an open descriptor: names come back as raw bytes, kinds describe
 * the entry itself rather than what a link leads to, and failures are plain errno numbers. The
 * fixture drains a Folder into a sorted map, so a listing compares whatever order the file system
 * returns, and the Folder is then at its end.
 */
#include "support/folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "testlib/test_env.h"

namespace tarvo::fs {
namespace {

class FolderTest : public tarvo::testing::TempEnvTest {
 protected:
  // name -> kind of every entry, as the reader reports them.
  std::map<std::string, EntryKind> kinds(Folder& folder) {
    std::map<std::string, EntryKind> out;
    auto entries = folder.entries();
    EXPECT_TRUE(entries);
    for (const auto& entry : *entries) out[entry.name] = folder.kind(entry).value();
    return out;
  }
};

TEST_F(FolderTest, ListsRawNamesWithTheirOwnKinds) {
  const auto dir = root() / "d";
  write_file(dir / "file", "x");
  write_file(dir / "sub" / "inner", "y");
  // A lone \xe9 is not valid UTF-8, so this name survives only if no step decodes or converts it.
  write_file(dir / "caf\xe9", "latin-1 name");
  ASSERT_EQ(::symlink("sub", (dir / "link").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

  auto folder = Folder::open(dir);
  ASSERT_TRUE(folder);
  const std::map<std::string, EntryKind> expected = {{"file", EntryKind::file},
                                                     {"sub", EntryKind::folder},
                                                     {"caf\xe9", EntryKind::file},
                                                     {"link", EntryKind::link},
                                                     {"fifo", EntryKind::other}};
  EXPECT_EQ(kinds(*folder), expected);  // "." and ".." never listed
  // Two layers: the result itself is a success, and the empty optional inside it marks the end of
  // the listing.
  EXPECT_EQ(folder->next().value(), std::nullopt);
}

TEST_F(FolderTest, StatusDoesNotFollowLinks) {
  const auto dir = root() / "d";
  write_file(dir / "sub" / "inner", "y");
  ASSERT_EQ(::symlink("sub", (dir / "link").c_str()), 0);
  auto folder = Folder::open(dir);
  ASSERT_TRUE(folder);
  auto link = Folder::open_at(folder->fd(), "link");
  ASSERT_TRUE(link);  // followed by default
  EXPECT_EQ(kinds(*link), (std::map<std::string, EntryKind>{{"inner", EntryKind::file}}));
  // An entry built from a name alone is enough for status().
  const auto status = folder->status(FolderEntry{"link"});
  ASSERT_TRUE(status);
  EXPECT_TRUE(S_ISLNK(status->st_mode));
}

TEST_F(FolderTest, OpenFailuresAreTheirErrno) {
  write_file(root() / "plain", "x");
  stdfs::create_directories(root() / "real");
  ASSERT_EQ(::symlink("real", (root() / "link").c_str()), 0);
  // A plain file gives ENOTDIR with either link mode, since the mode matters only where the name
  // is a link.
  const struct {
    const char* name;
    Links links;
    int err;
  } cases[] = {
      {"missing", Links::follow, ENOENT},
      {"plain", Links::follow, ENOTDIR},
      {"plain", Links::refuse, ENOTDIR},
  };
  for (const auto& c : cases) {
    auto folder = Folder::open(root() / c.name, c.links);
    ASSERT_FALSE(folder) << c.name;
    EXPECT_EQ(folder.error(), c.err) << c.name;
  }
  // A link to a folder: listed through when followed, refused otherwise
  // (the kernel says ELOOP or, asked for a folder, ENOTDIR).
  EXPECT_TRUE(Folder::open(root() / "link"));
  auto refused = Folder::open(root() / "link", Links::refuse);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error() == ELOOP || refused.error() == ENOTDIR) << refused.error();
}

TEST_F(FolderTest, SubfoldersAreRealFoldersOnly) {
  const auto dir = root() / "d";
  write_file(dir / "file", "x");
  write_file(dir / "b" / "inner", "y");
  stdfs::create_directories(dir / "a");
  ASSERT_EQ(::symlink("b", (dir / "link").c_str()), 0);
  // Sorted because directory order is unspecified.
  auto names = subfolders(dir).value();
  std::sort(names.begin(), names.end());
  // "link" leads to the folder b and is still left out, as is the plain file.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));

  const auto missing = subfolders(root() / "missing");
  ASSERT_FALSE(missing);
  // The step separates a folder that could not be opened from a listing that broke off later.
  EXPECT_EQ(missing.error().step, ListStep::open);
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tarvo::fs
