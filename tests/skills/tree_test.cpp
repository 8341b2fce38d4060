/*
 * Exercises the inspection of a skill folder: the digest of its tree, the licence files it lists,
 * its size limits and the entries it refuses. Each test builds a small tree in a fresh skill
 * folder and walks it, comparing either the result or the error text. Several tests first go
 * exactly to a limit and then one step past it, so changing a limit or its comparison shows up
 * here.
 */
#include "skills/tree.h"

#include <sys/socket.h>
#include <sys/un.h>

#include "skills/skill_files.h"
#include "skills/text_rules.h"
#include "skills_env.h"
#include "support/hash.h"

namespace tarvo::skills {
namespace {

namespace stdfs = std::filesystem;

// The tree digests below are SHA-256 of the records in raw byte order:
// "file", NUL, the path, NUL, the size in eight bytes big endian, the bytes;
// "directory", NUL, the path, NUL for a folder.

class TreeTest : public testing::SkillsTest {
 protected:
  stdfs::path skill() const { return root() / "skill"; }
  void SetUp() override {
    SkillsTest::SetUp();
    stdfs::create_directories(skill());
  }
  // n files of `size` bytes directly in the skill.
  void fill(int n, uint64_t size) {
    // Callers rely on the names f0, f1 and so on never clashing with the one file they add
    // afterwards to cross a limit.
    for (int i = 0; i < n; ++i) write_file(skill() / ("f" + std::to_string(i)), std::string(size, 'x'));
  }
  // Success becomes the text "passed", so a test can compare both outcomes as strings and a
  // mismatch prints the real error.
  std::string error() {
    auto r = inspect_skill_tree_with_size(skill());
    return r ? std::string("passed") : r.error();
  }
};

// The import record directly in the skill's root is left out of the digest, the file list and the
// size. A skill holding nothing else therefore hashes like an empty one, to the SHA-256 of no
// bytes.
TEST_F(TreeTest, EmptyFolderAndRootRecordHashNothing) {
  const std::string empty = hash::sha256_hex("");
  EXPECT_EQ(inspect_skill_tree_with_size(skill()).value().tree_sha256, empty);
  write_file(skill() / ".tarvo-skill-import.json", "{}");
  const auto inspection = inspect_skill_tree_with_size(skill()).value();
  EXPECT_EQ(inspection.tree_sha256, empty);
  EXPECT_TRUE(inspection.file_digests.empty());
  EXPECT_EQ(inspection.total_size, 0u);
}

TEST_F(TreeTest, StreamFollowsRawByteOrderAndNesting) {
  write_file(skill() / "B", "big b");
  write_file(skill() / "a", "small a");
  write_file(skill() / "ab" / "LICENSE.txt", "terms");
  write_file(skill() / "ab" / ".tarvo-skill-import.json", "{}");  // hashed below the root
  write_file(skill() / "a\\b", "slash");
  write_file(skill() / ".tarvo-skill-import.json.tmp", "left over");
  // The records in raw byte order: ".tarvo-skill-import.json.tmp", "B",
  // "a", "a/b" (the backslash shown as a slash), the folder "ab", then
  // "ab/.tarvo-skill-import.json" and "ab/LICENSE.txt".
  const auto inspection = inspect_skill_tree_with_size(skill()).value();
  EXPECT_EQ(inspection.tree_sha256, "1258ff6478a6d564bfd07e7c8d3aa75d56d877fd7a41242d1f30e2c2c8c43634");
  // The six files hold 9 + 5 + 7 + 5 + 2 + 5 bytes. The folder "ab" has a record in the stream but
  // adds no size and no file digest.
  EXPECT_EQ(inspection.total_size, 33u);
  EXPECT_EQ(inspection.license_files, std::vector<std::string>{"ab/LICENSE.txt"});
  EXPECT_EQ(inspection.file_digests.at("a/b"), "939d59d1285efa522f3964451c00cbfea1e22d19a6769b9aa00317fecd681e93");
  EXPECT_EQ(inspection.file_digests.size(), 6u);
  // The inspection without sizes must agree with the one above on both the digest and the licence
  // list.
  const auto summary = inspect_skill_tree(skill()).value();
  EXPECT_EQ(summary.tree_sha256, inspection.tree_sha256);
  EXPECT_EQ(summary.license_files, inspection.license_files);
}

// The digest covers paths relative to the skill, so a copy elsewhere hashes the same, while an
// added empty folder or a renamed file changes it.
TEST_F(TreeTest, EmptyFoldersAndNamesCountButPlacesDoNot) {
  write_file(skill() / "SKILL.md", "x");
  const std::string before = inspect_skill_tree(skill()).value().tree_sha256;
  stdfs::create_directories(skill() / "empty");
  EXPECT_NE(inspect_skill_tree(skill()).value().tree_sha256, before);
  stdfs::remove(skill() / "empty");
  stdfs::copy(skill(), root() / "copy", stdfs::copy_options::recursive);
  EXPECT_EQ(inspect_skill_tree(root() / "copy").value().tree_sha256, before);
  stdfs::rename(skill() / "SKILL.md", skill() / "README.md");
  EXPECT_NE(inspect_skill_tree(skill()).value().tree_sha256, before);
}

TEST_F(TreeTest, LicenceNames) {
  // "LICENSES" is listed but "NOTICES" is not: a longer word is accepted after LICENSE, not after
  // NOTICE. "LICENCE" is not listed either. The names that differ only in case need a
  // case-sensitive file system.
  for (const char* name : {"LICENSE", "LICENSE.md", "Copying.txt", "NOTICE", "notice.md", "LICENSES", "NOTICES",
                           "LICENCE", "license"}) {
    write_file(skill() / name, "");
  }
  EXPECT_EQ(inspect_skill_tree(skill()).value().license_files,
            (std::vector<std::string>{"Copying.txt", "LICENSE", "LICENSE.md", "LICENSES", "NOTICE", "license",
                                      "notice.md"}));
}

TEST_F(TreeTest, FileCountLimit) {
  fill(256, 1);
  EXPECT_EQ(error(), "passed");
  // The 257th file is empty, so only the count can be what fails; the total is still 256 bytes.
  write_file(skill() / "one-more", "");
  EXPECT_EQ(error(), "a skill excede os limites seguros de importação (20 MB e 256 arquivos)");
}

TEST_F(TreeTest, TotalSizeLimit) {
  // 20 files of 1,048,576 bytes make 20,971,520, exactly the limit. With 21 files in the end the
  // count limit stays far off, so the single extra byte is what fails.
  fill(20, 1024 * 1024);
  EXPECT_EQ(error(), "passed");
  write_file(skill() / "one-byte", "x");
  EXPECT_EQ(error(), "a skill excede os limites seguros de importação (20 MB e 256 arquivos)");
}

TEST_F(TreeTest, InstructionFileLimitAppliesToThatNameOnly) {
  write_file(skill() / "SKILL.md", std::string(kMaxSkillFileBytes, 'x'));
  // The lower-case name is not held to the instruction file's limit, though it is one byte over.
  // "SKILL.md" is held to it in subfolders too, as the next write shows.
  write_file(skill() / "skill.md", std::string(kMaxSkillFileBytes + 1, 'x'));
  EXPECT_EQ(error(), "passed");
  write_file(skill() / "sub" / "SKILL.md", std::string(kMaxSkillFileBytes + 1, 'x'));
  EXPECT_EQ(error(), "SKILL.md ultrapassa o limite de 1 MB");
}

TEST_F(TreeTest, DepthLimit) {
  stdfs::path deep = skill();
  // Folders alone count towards the depth: kMaxTreeDepth of them below the skill pass without a
  // file in them, and one more fails.
  for (int i = 0; i < kMaxTreeDepth; ++i) deep /= "d";
  stdfs::create_directories(deep);
  EXPECT_EQ(error(), "passed");
  stdfs::create_directories(deep / "d");
  EXPECT_EQ(error(), "a skill ultrapassa a profundidade máxima de pastas");
}

TEST_F(TreeTest, LinksAndSpecialFilesFail) {
  write_file(skill() / "sub" / "real", "x");
  // The link's target lies inside the skill, yet it is still refused. Each offending entry is
  // removed before the next is made, so every error has a single cause.
  stdfs::create_symlink(skill() / "sub" / "real", skill() / "sub" / "inside");
  EXPECT_EQ(error(), "skills com links simbólicos precisam ser revisadas manualmente");
  stdfs::remove(skill() / "sub" / "inside");
  stdfs::create_directory_symlink(skill() / "sub", skill() / "dir-link");
  EXPECT_EQ(error(), "skills com links simbólicos precisam ser revisadas manualmente");
  stdfs::remove(skill() / "dir-link");
  make_fifo(skill() / "sub" / "pipe");
  EXPECT_EQ(error(), "a skill contém um item de sistema de arquivos não suportado");
  stdfs::remove(skill() / "sub" / "pipe");

  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string socket_path = (skill() / "sock").string();
  // The path must fit with a byte to spare: `addr` starts zeroed, so the byte after the copied
  // path ends it.
  ASSERT_LT(socket_path.size(), sizeof addr.sun_path);
  std::copy(socket_path.begin(), socket_path.end(), addr.sun_path);
  // Binding alone creates the socket entry in the folder; nothing has to listen on it.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(error(), "a skill contém um item de sistema de arquivos não suportado");
  ::close(fd);

  EXPECT_EQ(inspect_skill_tree(root() / "absent").error(),
            "não foi possível ler uma pasta da skill: No such file or directory (os error 2)");
}

TEST_F(TreeTest, NamesThatAreNotUtf8AreReplaced) {
  // 0xE9 on its own is not valid UTF-8. The replacement goes into the digest as well as the map
  // key, so the record is 4 + 1 + 6 + 1 + 8 + 1 = 21 bytes, with U+FFFD taking three of them.
  write_file(skill() / "caf\xE9", "x");
  const auto inspection = inspect_skill_tree_with_size(skill()).value();
  EXPECT_EQ(inspection.file_digests.begin()->first, "caf\uFFFD");
  // One record: "file", NUL, "caf" and U+FFFD, NUL, the size 1 in eight bytes, "x".
  EXPECT_EQ(inspection.tree_sha256, "0f4eafb8fdcf68d109f86a660e1ba1ac2f0aa0b900d1994903de80f476a49338");
}

}  // namespace
}  // namespace tarvo::skills
