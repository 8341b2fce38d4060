/*
 * Pins the text rules that decide which folder names, licence files and SHA-256 texts are
 * accepted, then the path that a skill's rollback copy gets. The rules are pure functions run over
 * plain strings. The path test needs real folders and a link, because the digest in the name
 * depends on what the skills folder resolves to.
 */
#include "skills/skill_files.h"

#include "skills/backups.h"
#include "skills/text_rules.h"
#include "skills_env.h"
#include "support/hash.h"

namespace tarvo::skills {
namespace {

namespace stdfs = std::filesystem;

using testing::SkillsTest;

TEST(SkillFilesTest, FolderNameRule) {
  // Length stops at 100 bytes: 100 pass, 101 fail. "." and ".." are refused as whole names, while
  // "..." and a leading dot pass.
  const std::pair<std::string, bool> cases[] = {
      {"review", true},      {".hidden", true},    {"-dash", true},   {"...", true},
      {"a_b-c.d", true},     {std::string(100, 'a'), true},
      {"", false},           {".", false},         {"..", false},     {std::string(101, 'a'), false},
      {"a/b", false},        {"My Skill", false},  {" review", false}, {"caf\xC3\xA9", false},
  };
  for (const auto& [name, ok] : cases) EXPECT_EQ(safe_skill_folder_name(name), ok) << name;
}

TEST(SkillFilesTest, LicenceNames) {
  // The last path component decides, whatever its case, so "docs/License.md" counts and
  // "LICENSE/readme" does not. One match in the list is enough.
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"LICENSE"}, true},        {{"docs/License.md"}, true}, {{"license-mit.txt"}, true},
      {{"COPYING.LESSER"}, true}, {{"LICENCE"}, false},        {{"NOTICE"}, false},
      {{"UNLICENSE"}, false},     {{}, false},                 {{"README.md", "COPYING"}, true},
      {{"LICENSE/readme"}, false},
  };
  for (const auto& [paths, ok] : cases) EXPECT_EQ(has_skill_license(paths), ok) << ::testing::PrintToString(paths);
}

TEST(SkillFilesTest, Sha256TextShape) {
  EXPECT_TRUE(is_sha256_hex(std::string(64, 'a')));
  EXPECT_TRUE(is_sha256_hex(std::string(32, 'F') + std::string(32, '0')));
  EXPECT_FALSE(is_sha256_hex(std::string(63, 'a')));
  EXPECT_FALSE(is_sha256_hex(std::string(63, 'a') + "g"));
}

class PlainFileTest : public SkillsTest {};

TEST_F(PlainFileTest, BackupPathsFollowTheCanonicalSkillsFolder) {
  stdfs::create_directories(root() / "p" / "skills");
  stdfs::create_symlink(root() / "p", root() / "alias");
  // The test builds this path without resolving it, so root() must itself be free of links for the
  // digests to agree.
  const std::string canonical = (root() / "p" / "skills").string();
  const std::string expected = hash::sha256_hex(canonical).substr(0, 16) + "-" + hash::sha256_hex("x").substr(0, 16) +
                               ".previous";

  const SkillBackupPaths direct = skill_backup_paths(root() / "p" / "skills", "x");
  EXPECT_EQ(direct.root, root() / "p" / ".tarvo-skill-backups");
  EXPECT_EQ(direct.rollback, direct.root / expected);

  // Reached through a link: the root lies beside the link, the digest follows the target.
  const SkillBackupPaths linked = skill_backup_paths(root() / "alias" / "skills", "x");
  EXPECT_EQ(linked.root, root() / "alias" / ".tarvo-skill-backups");
  EXPECT_EQ(linked.rollback.filename(), expected);

  // A folder that cannot be made canonical is hashed as given.
  const SkillBackupPaths missing = skill_backup_paths("/a/skills", "x");
  EXPECT_EQ(missing.root, stdfs::path("/a/.tarvo-skill-backups"));
  // The first 16 hex digits of the SHA-256 of "/a/skills" and of "x".
  EXPECT_EQ(missing.rollback.filename(), "fac9a135ba9a2ad9-2d711642b726b044.previous");
  // The same skill name under two skills folders gets two file names, as the first digest comes
  // from the folder.
  EXPECT_NE(skill_backup_paths("/b/skills", "x").rollback.filename(), missing.rollback.filename());
}

}  // namespace
}  // namespace tarvo::skills
