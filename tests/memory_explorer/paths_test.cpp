/*
 * Checks the steps that lead from a project's working folder to a file in its memory folder. A
 * folder text becomes a directory name below the memories root, and that directory must exist
 * inside the root. A relative path is then judged as text alone, and a full target is judged on
 * disk, where links are refused. The tests compare exact error texts, so they also fix which
 * refusal wins for each input.
 */
#include "memory_explorer/paths/paths.h"

#include <gtest/gtest.h>

#include "testlib/test_env.h"

namespace tarvo::memory_explorer {
namespace {

namespace stdfs = std::filesystem;
namespace t = texts;

class PathsTest : public tarvo::testing::TempEnvTest {
 protected:
  stdfs::path dir(const stdfs::path& relative) {
    stdfs::create_directories(root() / relative);
    return root() / relative;
  }
  // Expected paths are resolved as well, since a temporary root reached through a link would
  // otherwise differ from the resolved result.
  static stdfs::path canonical(const stdfs::path& p) { return stdfs::canonical(p); }
};

// Turns success into "ok", so an unexpected success shows up as a plain text mismatch.
std::string error_of(const Result<stdfs::path>& r) { return r ? std::string("ok") : r.error(); }

TEST_F(PathsTest, ProjectMemoryRootNames) {
  const stdfs::path m = "/m";
  EXPECT_EQ(project_memory_root(m, "/home/ana/app").value(), m / "--home-ana-app--");
  // The leading slash is dropped before the name is wrapped, so the root folder leaves nothing
  // between the two pairs of dashes.
  EXPECT_EQ(project_memory_root(m, "/").value(), m / "----");
  EXPECT_EQ(project_memory_root(m, "/srv/Meu Projeto/ação").value(), m / "--srv-Meu Projeto-ação--");
  EXPECT_EQ(project_memory_root(m, "/a:b\\c").value(), m / "--a-b-c--");
  // A leading space is not trimmed away: the text has to start with the slash itself.
  for (const char* bad : {"", "   ", "relative/app", " /leading-space"}) {
    EXPECT_EQ(error_of(project_memory_root(m, bad)), t::kInvalidProjectFolder) << bad;
  }
}

TEST_F(PathsTest, SafeMemoryRoot) {
  const auto profile = dir("p");
  // Has to run before the folders are made below, as it expects the missing-folder error.
  EXPECT_EQ(error_of(safe_memory_root(profile, profile / "memories", profile / "memories/--a--")), t::kFolderMissing);
  dir("p/memories/--a--");
  dir("p/other");
  EXPECT_EQ(safe_memory_root(profile, profile / "memories", profile / "memories/--a--").value(),
            canonical(profile / "memories/--a--"));
  // This folder exists and lies in the profile, yet it is refused for being outside memories.
  EXPECT_EQ(error_of(safe_memory_root(profile, profile / "memories", profile / "other")), t::kProjectOutsideMemories);
}

TEST_F(PathsTest, RelativeMemoryPaths) {
  EXPECT_EQ(validate_relative_memory_path("notes\\a.md").value(), stdfs::path("notes/a.md"));
  EXPECT_EQ(validate_relative_memory_path(" a.md").value(), stdfs::path(" a.md"));
  // 1024 bytes is the longest text accepted; the table below refuses 1025.
  EXPECT_EQ(validate_relative_memory_path(std::string(1024, 'a')).value(), stdfs::path(std::string(1024, 'a')));
  const struct {
    std::string text;
    std::string_view error;
  } cases[] = {
      {"", t::kMustBeRelative},
      {"/tmp/a.md", t::kMustBeRelative},
      {"\\tmp\\a.md", t::kMustBeRelative},
      {"C:x", t::kMustBeRelative},
      {std::string(1025, 'a'), t::kMustBeRelative},
      {"../a.md", t::kRelativeInvalidSegment},
      {"a/../b.md", t::kRelativeInvalidSegment},
      {"a//b.md", t::kRelativeInvalidSegment},
      {"a/", t::kRelativeInvalidSegment},
      {"./a", t::kRelativeInvalidSegment},
      {std::string("a\0b.md", 6), t::kNotSafeRelative},  // the system would read only "a"
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(validate_relative_memory_path(c.text)), c.error) << c.text;
}

TEST_F(PathsTest, NoSymlinkPath) {
  const auto base = dir("base");
  dir("base/d");
  write_file(base / "d/f.md", "x");
  dir("outside");
  write_file(root() / "outside/f.md", "x");
  // The link leads to a folder that does hold f.md, so refusing "link/f.md" cannot be put down to
  // a missing file.
  stdfs::create_directory_symlink(root() / "outside", base / "link");
  EXPECT_TRUE(validate_no_symlink_path(base, base / "d/f.md"));
  EXPECT_TRUE(validate_no_symlink_path(base, base));
  // The target with ".." leads to an existing file inside the base and is still refused for its
  // spelling.
  const struct {
    stdfs::path target;
    std::string_view error;
  } cases[] = {
      {root() / "outside/f.md", t::kOutsideProjectMemory},
      {base / "d/../d/f.md", t::kNotRelativeToMemory},
      {base / "d/none.md", t::kMemoryFileMissing},
      {base / "link/f.md", t::kSymlink},
      {base / "link", t::kSymlink},
  };
  for (const auto& c : cases) {
    auto got = validate_no_symlink_path(base, c.target);
    EXPECT_EQ(got ? std::string("ok") : got.error(), c.error) << c.target;
  }
}

}  // namespace
}  // namespace tarvo::memory_explorer
