/*
 * Exercises copying a skill to a new folder together with a record of its source, within limits on
 * bytes, files, depth and kinds of entry. Most tests build src/skill, run copy_and_record_skill
 * through the fixture's copy(), then read the copy and its record back; the exact limits are tried
 * on copy_skill_tree directly. After a refusal there must be no destination folder, unless
 * something stood there before.
 */
#include "skills/guarded_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "import_env.h"
#include "skills/provenance.h"
#include "skills/source_documents.h"
#include "skills/tree.h"
#include "support/text.h"

namespace tarvo::skills {
namespace {

namespace stdfs = std::filesystem;

std::string ascii_upper_for_test(std::string text) {
  // The cast matters: toupper is undefined for a negative char.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class GuardedCopy : public testing::ImportTest {
 public:
  // Public because the case table below calls these helpers through a GuardedCopy&, and a derived
  // test class may not reach protected members through a reference to its base.
  stdfs::path source() const { return root() / "src"; }
  stdfs::path skill() const { return source() / "skill"; }
  stdfs::path dest() const { return root() / "out" / "skill"; }

  // `expected` is the payload hash the skill must still have; without one, that check is skipped.
  Status copy(std::optional<std::string> expected = std::nullopt) {
    return copy_and_record_skill(skill(), source(), dest(), "repo", expected, std::nullopt);
  }
  // A sparse file: cheap to make whatever its size.
  void sized_file(const stdfs::path& path, uint64_t size) {
    stdfs::create_directories(path.parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A failed ASSERT leaves this helper alone; the calling test goes on with the failure
    // recorded.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
  }
  // Computes the hash the copy is checked against: the skill's tree hash combined with the
  // documents it inherits from the source root.
  std::string payload() {
    auto tree = inspect_skill_tree_with_size(skill()).value();
    return hash_skill_import_payload(tree.tree_sha256,
                                     read_inherited_skill_source_documents(skill(), source(), tree.license_files));
  }
};

TEST_F(GuardedCopy, CopiesRecordsAndMatchesTheSource) {
  make_skill(source(), "skill", "Skill");
  write_file(skill() / "docs" / "a.md", "a\n");
  // A record at the skill's root gives way to the new one, while a file of the same name in a
  // subfolder is ordinary content and is copied. The tree hashes below are equal although the two
  // root records differ, so the root record is no part of the hash.
  write_file(skill() / ".tarvo-skill-import.json", "{\"old\": true}");
  write_file(skill() / "docs" / ".tarvo-skill-import.json", "inner copy\n");
  // Upper case shows that the expected hash is compared without regard to case.
  ASSERT_TRUE(copy(ascii_upper_for_test(payload())));
  EXPECT_EQ(read_file(dest() / "docs" / "a.md"), "a\n");
  EXPECT_EQ(read_file(dest() / "docs" / ".tarvo-skill-import.json"), "inner copy\n");
  const auto record = read_skill_import_provenance(dest()).value();
  EXPECT_EQ(record.sha256, payload());
  EXPECT_EQ(record.source_name, "repo");
  EXPECT_EQ(*record.installed_tree_sha256, inspect_skill_tree(dest())->tree_sha256);
  EXPECT_EQ(*record.installed_tree_sha256, inspect_skill_tree(skill())->tree_sha256);
  EXPECT_GT(record.imported_at_unix, 1'600'000'000u);
}

TEST_F(GuardedCopy, RefusalsLeaveNoDestination) {
  struct Case {
    const char* what;
    std::function<void(GuardedCopy&)> arrange;
    std::string error;
  };
  // In the last case `big` alone is exactly 20 MiB, 20,971,520 bytes, and the bytes of SKILL.md
  // take the total over the limit.
  const std::vector<Case> cases = {
      {"link to a file inside", [](GuardedCopy& t) { stdfs::create_symlink("SKILL.md", t.skill() / "z-alias"); },
       "skills com links simbólicos precisam ser revisadas manualmente"},
      {"link to a folder", [](GuardedCopy& t) { stdfs::create_directory_symlink("/tmp", t.skill() / "sub" / "tmp"); },
       "skills com links simbólicos precisam ser revisadas manualmente"},
      {"fifo", [](GuardedCopy& t) { make_fifo(t.skill() / "pipe"); },
       "a skill contém um item de sistema de arquivos não suportado"},
      {"SKILL.md over 1 MiB in a subfolder",
       [](GuardedCopy& t) { t.sized_file(t.skill() / "sub" / "SKILL.md", 1024 * 1024 + 1); },
       "SKILL.md ultrapassa o limite de 1 MB"},
      {"one byte too many", [](GuardedCopy& t) { t.sized_file(t.skill() / "big", 20 * 1024 * 1024); },
       "a skill excede os limites seguros de importação (20 MB e 256 arquivos)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stdfs::remove_all(source());
    make_skill(source(), "skill", "Skill");
    // Made beforehand because creating a link doesn't create its parent folder.
    stdfs::create_directories(skill() / "sub");
    c.arrange(*this);
    auto done = copy();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.error);
    EXPECT_FALSE(stdfs::exists(dest()));
  }
}

TEST_F(GuardedCopy, TreeLimitsAreExact) {
  // Holds the running totals of one copy, so each copy below starts with a new one.
  CopyCounters counters;
  // 256 files and exactly 20 MiB copy; one more file fails.
  sized_file(source() / "full" / "f000", 20 * 1024 * 1024 - 255);
  // 255 files of one byte, f1001 to f1255, join f000 of 20 MiB less 255 bytes: 256 files and
  // 20,971,520 bytes, both right at their limits.
  for (int i = 1; i < 256; ++i) write_file(source() / "full" / ("f" + std::to_string(1000 + i)), "x");
  ASSERT_TRUE(copy_skill_tree(source() / "full", root() / "full-out", 0, counters));
  EXPECT_EQ(counters.files, 256u);
  EXPECT_EQ(counters.bytes, 20u * 1024 * 1024);
  // Empty, so the bytes stay at their limit and the count of 257 files alone causes the refusal.
  write_file(source() / "full" / "extra", "");
  CopyCounters again;
  EXPECT_EQ(copy_skill_tree(source() / "full", root() / "full-out-2", 0, again).error(),
            "a skill excede os limites seguros de importação (20 MB e 256 arquivos)");

  // A SKILL.md of exactly 1 MiB copies.
  make_skill(source(), "skill", "Skill");
  sized_file(skill() / "sub" / "SKILL.md", 1024 * 1024);
  EXPECT_TRUE(copy());

  // 20 levels below the root copy; 21 do not.
  stdfs::path deep = source() / "deep";
  // The leaf lies in the 20th "d" below the folder being copied; the second leaf, one "d" further
  // down, needs a 21st.
  for (int i = 0; i < 20; ++i) deep /= "d";
  write_file(deep / "leaf", "x");
  CopyCounters deep_counters;
  EXPECT_TRUE(copy_skill_tree(source() / "deep", root() / "deep-out", 0, deep_counters));
  write_file(deep / "d" / "leaf", "x");
  CopyCounters deeper;
  EXPECT_EQ(copy_skill_tree(source() / "deep", root() / "deep-out-2", 0, deeper).error(),
            "a skill ultrapassa a profundidade máxima de pastas");
}

TEST_F(GuardedCopy, InheritedDocumentsCountAgainstTheLimits) {
  make_skill(source(), "skill", "Skill");
  // SKILL.md and f1 to f255 are 256 files, which the skill alone may have. The inherited LICENSE
  // would be the 257th.
  for (int i = 1; i < 256; ++i) write_file(skill() / ("f" + std::to_string(i)), "x");
  write_file(source() / "LICENSE", "Apache\n");
  write_file(source() / "tarvo-skill-pack.json", "{}");  // makes the source root the documents' home
  auto done = copy();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), std::string(kCopyDocumentsOverLimits));
  EXPECT_FALSE(stdfs::exists(dest()));

  // 255 files and LICENSE make 256 again, and the copy succeeds, so the pack manifest and the
  // import record don't count.
  stdfs::remove(skill() / "f1");
  ASSERT_TRUE(copy());
  EXPECT_EQ(read_file(dest() / "LICENSE"), "Apache\n");
  EXPECT_EQ(read_skill_import_provenance(dest())->license_files, std::vector<std::string>{"LICENSE"});
}

TEST_F(GuardedCopy, ExpectedPayloadIsChecked) {
  make_skill(source(), "skill", "Skill");
  // As long as a SHA-256 in hex but not this skill's, so it stands for a source that changed after
  // its preview.
  EXPECT_EQ(copy(std::string(64, '0')).error(), std::string(kCopyChangedSincePreview));
  EXPECT_FALSE(stdfs::exists(dest()));
  EXPECT_TRUE(copy(std::nullopt));
}

TEST_F(GuardedCopy, OnlyPermissionBitsTravel) {
  make_skill(source(), "skill", "Skill");
  write_file(skill() / "run.sh", "#!/bin/sh\n");
  // Setuid and setgid on top of 0755, and below the sticky bit on top of 0640. The copies must
  // have the lower nine bits and nothing else; the mask 07777 in the checks keeps a special bit
  // visible if it came along.
  ASSERT_EQ(::chmod((skill() / "run.sh").c_str(), 06755), 0);
  ASSERT_EQ(::chmod((skill() / "SKILL.md").c_str(), 01640), 0);
  ASSERT_TRUE(copy());
  struct stat st;
  ASSERT_EQ(::stat((dest() / "run.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ASSERT_EQ(::stat((dest() / "SKILL.md").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(GuardedCopy, SomethingAlreadyAtTheDestinationIsLeftAlone) {
  make_skill(source(), "skill", "Skill");
  stdfs::create_directories(dest().parent_path());
  // exists() reports nothing at a dangling link, so the destination looks free until the folder is
  // created.
  stdfs::create_symlink(root() / "nowhere", dest());
  auto done = copy();
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().starts_with(std::string(kCopyFolderUncreated)));
  // Clean-up after a failure must not remove an entry the copy didn't make.
  EXPECT_TRUE(stdfs::is_symlink(dest()));
}

TEST_F(GuardedCopy, ARecordPastItsReadLimitIsRefused) {
  // Within the tree's limits, yet the record listing these license files
  // (control characters take six bytes each there) is more than 1 MB.
  make_skill(source(), "skill", "Skill");
  // Each name is 8 + 3 + 240 = 251 bytes, under the usual limit of 255. A path within the skill
  // has 740 control characters, 4,440 bytes once escaped, and 13 others; 250 such paths take
  // 1,113,250 bytes, over 1 MiB, while the tree has just 251 files.
  const std::string filler(240, '\x01');
  const stdfs::path deep = skill() / std::string(250, '\x01') / std::string(250, '\x02');
  for (int i = 100; i < 350; ++i) write_file(deep / ("LICENSE-" + std::to_string(i) + filler), "");
  const Status done = copy();
  // If the copy wrongly succeeds, the message tells whether the record it wrote can be read back.
  ASSERT_FALSE(done) << "record readable: " << read_skill_import_provenance(dest()).has_value();
  EXPECT_EQ(done.error(), std::string(kProvenanceUnprepared) + std::string(kProvenanceTooLarge));
  EXPECT_FALSE(stdfs::exists(dest()));
}

}  // namespace
}  // namespace tarvo::skills
