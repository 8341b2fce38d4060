/*
 * Exercises the rules that turn text from a caller into a path inside the project. root_dir yields
 * the canonical project folder, safe_target resolves a relative path completely, and safe_entry
 * resolves only the folders before the last name. Both of the latter reject results outside the
 * root. The remaining tests cover opening below a checked root and the plain comparisons of path
 * components.
 */
#include "files/paths.h"

#include <unistd.h>

#include "testlib/test_env.h"

namespace tarvo::files {
namespace {

namespace stdfs = std::filesystem;

class PathRulesTest : public testing::TempEnvTest {
 protected:
  // Hides the base class's root(), so in these tests root() is the project folder and
  // TempEnvTest::root() is the folder that holds it.
  stdfs::path root() const { return project_dir(); }
};

TEST_F(PathRulesTest, RootDirTrimsAndCanonicalises) {
  write_file(project_dir() / "notes.txt", "x");
  stdfs::create_directory_symlink(project_dir(), TempEnvTest::root() / "link");
  struct Case {
    std::string text;
    std::string expected;  // a path, or the error text
  };
  // Surrounding white space is trimmed, including the wide space U+3000, so text of blanks alone
  // counts as no selection. The string with an embedded NUL is built with its length of 3 to keep
  // all its bytes. Cut at the NUL it would name the existing project, so it must be refused
  // instead.
  const Case cases[] = {
      {"  " + project_dir().string() + "\n", project_dir().string()},
      {project_dir().string() + "/./", project_dir().string()},
      {(TempEnvTest::root() / "link").string(), project_dir().string()},
      {" \t\u3000", std::string(kNoProjectSelected)},
      {"", std::string(kNoProjectSelected)},
      {(project_dir() / "missing").string(), std::string(kProjectUnreachable)},
      {project_dir().string() + std::string("\0/x", 3), std::string(kProjectUnreachable)},
      {(project_dir() / "notes.txt").string(), std::string(kProjectNotFolder)},
  };
  for (const auto& c : cases) {
    auto r = root_dir(c.text);
    EXPECT_EQ(r ? r->string() : r.error(), c.expected) << c.text;
  }
}

TEST_F(PathRulesTest, RootDirResolvesRelativeTextAgainstTheWorkingFolder) {
  const auto before = stdfs::current_path();
  stdfs::current_path(TempEnvTest::root());
  auto r = root_dir("project");
  // The working folder belongs to the whole process, so it is restored before the assertion, which
  // would leave the test early on failure.
  stdfs::current_path(before);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, project_dir());
}

TEST_F(PathRulesTest, SafeTargetKeepsInsideTheProject) {
  write_file(project_dir() / "README.md", "x");
  write_file(project_dir() / "src" / "main.rs", "x");
  write_file(project_dir() / "notes.txt", "x");
  write_file(TempEnvTest::root() / "beside.txt", "x");
  // Its name begins with the project's own name, so a plain string prefix test would wrongly take
  // it for a path inside.
  stdfs::create_directory(TempEnvTest::root() / "project-old");
  stdfs::create_symlink(project_dir() / "src" / "main.rs", project_dir() / "inner-link");
  stdfs::create_symlink(TempEnvTest::root() / "beside.txt", project_dir() / "outer-link");
  stdfs::create_symlink(project_dir() / "gone", project_dir() / "dangling");
  struct Case {
    std::string relative;
    std::string expected;
  };
  // Links are followed before the boundary is checked: inner-link gives the file it points to,
  // outer-link is outside. Existence comes first, so ../missing.txt is missing while ../beside.txt
  // is outside. The last row holds 13 bytes, 9 for notes.txt, one NUL and 3 for .sh; cut at the
  // NUL it would match a file that exists.
  const Case cases[] = {
      {"", project_dir().string()},
      {"  \n", project_dir().string()},
      {"src/../README.md", (project_dir() / "README.md").string()},
      {"notes.txt ", (project_dir() / "notes.txt").string()},
      {"inner-link", (project_dir() / "src" / "main.rs").string()},
      {"/etc/hosts", std::string(kTargetAbsolute)},
      {"../beside.txt", std::string(kTargetOutside)},
      {"../missing.txt", std::string(kTargetMissing)},
      {"../project-old", std::string(kTargetOutside)},
      {"outer-link", std::string(kTargetOutside)},
      {"dangling", std::string(kTargetMissing)},
      {"src/missing.rs", std::string(kTargetMissing)},
      {std::string("notes.txt\0.sh", 13), std::string(kTargetMissing)},
  };
  for (const auto& c : cases) {
    auto r = safe_target(root(), c.relative);
    EXPECT_EQ(r ? r->string() : r.error(), c.expected) << c.relative;
  }
}

TEST_F(PathRulesTest, SafeEntryLeavesTheLastLinkUnresolved) {
  write_file(project_dir() / "src" / "main.rs", "x");
  write_file(TempEnvTest::root() / "beside.txt", "x");
  stdfs::create_symlink(TempEnvTest::root() / "beside.txt", project_dir() / "outer-link");
  stdfs::create_symlink(project_dir() / "gone", project_dir() / "src" / "dangling");
  stdfs::create_directory_symlink(TempEnvTest::root(), project_dir() / "up");
  struct Case {
    std::string relative;
    std::string expected;
  };
  // The last name stays as it is, so outer-link and src/dangling succeed as the links themselves.
  // Links earlier in the path are still resolved: up leads to the parent folder, which puts
  // up/beside.txt outside but brings up/project/src back inside. The same goes for ../project,
  // which ends at the root.
  const Case cases[] = {
      {"", project_dir().string()},
      {"outer-link", (project_dir() / "outer-link").string()},
      {"src/dangling", (project_dir() / "src" / "dangling").string()},
      {"src/main.rs/", (project_dir() / "src" / "main.rs").string()},
      {"src/..", project_dir().string()},
      {".", project_dir().string()},
      {"up/beside.txt", std::string(kTargetOutside)},
      {"../project", project_dir().string()},
      {"up/project/src", (project_dir() / "src").string()},
      {"../beside.txt", std::string(kTargetOutside)},
      {"../missing.txt", std::string(kTargetMissing)},
      {"nowhere/x", std::string(kTargetMissing)},
      {"/etc/hosts", std::string(kTargetAbsolute)},
  };
  for (const auto& c : cases) {
    auto r = safe_entry(root(), c.relative);
    EXPECT_EQ(r ? r->string() : r.error(), c.expected) << c.relative;
  }
}

// The root was checked as a folder; replaced meanwhile by a link to another
// one, it is not followed there: what the command acts on is the project
// it checked, or nothing.
TEST_F(PathRulesTest, OpenBeneathNeverFollowsARootReplacedByALink) {
  // The root is resolved while it is still a real folder; the rename and the link that follow play
  // the change made between check and use.
  const auto root = root_dir(project_dir().string()).value();
  stdfs::create_directories(TempEnvTest::root() / "elsewhere" / "src");
  stdfs::rename(root, TempEnvTest::root() / "moved");
  stdfs::create_directory_symlink(TempEnvTest::root() / "elsewhere", root);
  // Both the root and a folder below it are tried. elsewhere has a src too, so following the link
  // would succeed and show up as opened.
  for (const auto& folder : {root, root / "src"}) {
    auto opened = open_beneath(root, folder);
    EXPECT_EQ(opened ? std::string("opened") : opened.error(), kProjectUnreachable) << folder;
  }
}

TEST_F(PathRulesTest, ProjectRelativePathTable) {
  const stdfs::path r = "/work/app";
  struct Case {
    stdfs::path path;
    std::string expected;
  };
  // A path outside the root comes back whole, as /work/app-old/x does. Repeated and trailing
  // slashes vanish, a backslash stays an ordinary character of the name, and a byte that isn't
  // UTF-8 becomes the replacement character U+FFFD.
  const Case cases[] = {
      {"/work/app", ""},
      {"/work/app/", ""},
      {"/work/app/src/app", "src/app"},
      {"/work/app//src/", "src"},
      {"/work/app-old/x", "/work/app-old/x"},
      {"/elsewhere", "/elsewhere"},
      {"/work/app/a\\b.txt", "a\\b.txt"},
      {"/work/app/caf\xe9.txt", "caf\xef\xbf\xbd.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(project_relative_path(r, c.path), c.expected) << c.path;
  // The root "/" already ends in its separator, so cutting one more character would lose the first
  // letter of etc.
  EXPECT_EQ(project_relative_path("/", "/etc/hosts"), "etc/hosts");
}

TEST_F(PathRulesTest, IsWithinComparesWholeComponents) {
  EXPECT_TRUE(is_within("/work/app", "/work/app"));
  EXPECT_TRUE(is_within("/work/app", "/work/app/x"));
  EXPECT_FALSE(is_within("/work/app", "/work/app-old"));
  EXPECT_FALSE(is_within("/work/app", "/work"));
  EXPECT_TRUE(is_within("/", "/anything"));
}

TEST_F(PathRulesTest, CanonicalOrResolvedNeverFails) {
  stdfs::create_directory_symlink(project_dir(), TempEnvTest::root() / "link");
  EXPECT_EQ(canonical_or_resolved(TempEnvTest::root() / "link"), project_dir());
  // When the path can't be canonicalised it is returned as given, with its last ".." still in
  // place.
  EXPECT_EQ(canonical_or_resolved("/no/such/place/.."), stdfs::path("/no/such/place/.."));
}

}  // namespace
}  // namespace tarvo::files
