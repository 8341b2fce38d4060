/*
 * Checks which licence and notice files a skill takes over from the repository or pack around it,
 * and how they enter the import hash. The search climbs from a start folder to a `.git` marker and
 * accepts that root only under conditions on the source path. The documents found there are then
 * filtered against the licence files the skill already has, so the helper inspects the skill's
 * tree before it asks for them.
 */
#include "skills/source_documents.h"

#include "skills/tree.h"
#include "skills_env.h"
#include "support/hash.h"
#include "support/process.h"

namespace tarvo::skills {
namespace {

namespace stdfs = std::filesystem;

class SourceDocumentsTest : public testing::SkillsTest {
 protected:
  stdfs::path repo() const { return root() / "R"; }
  // An empty `.git` folder is enough of a marker; no real repository is needed.
  void mark(const stdfs::path& folder) { stdfs::create_directories(folder / ".git"); }

  std::vector<std::string> names(const stdfs::path& skill, const stdfs::path& source) {
    std::vector<std::string> out;
    const auto tree = inspect_skill_tree(skill).value();
    for (const auto& d : read_inherited_skill_source_documents(skill, source, tree.license_files)) {
      out.push_back(d.file_name);
    }
    return out;
  }
};

TEST_F(SourceDocumentsTest, RepositoryRootNeedsASkillsComponent) {
  mark(repo());
  struct Case {
    std::string inner;
    bool found;
  };
  // Each row makes `inner` the source and starts one folder below it. The repository root itself
  // is accepted, and below it some component must equal "skills" in whatever case: "x/skills/y"
  // passes, "skillsx" does not.
  const Case cases[] = {{"", true},        {"tools", false},     {"skills", true}, {"Skills", true},
                        {"Skills/x", true}, {"x/skills/y", true}, {"x/y", false},   {"skillsx", false}};
  for (const auto& c : cases) {
    const stdfs::path inner = c.inner.empty() ? repo() : repo() / c.inner;
    stdfs::create_directories(inner / "deep");
    const auto found = skill_source_repository_root(inner / "deep", inner);
    EXPECT_EQ(found.has_value(), c.found) << c.inner;
    if (found) {
      EXPECT_EQ(*found, repo());
    }
  }
  // The repository is marked, but the source lies outside it, so no root is returned.
  EXPECT_FALSE(skill_source_repository_root(repo() / "skills", root() / "elsewhere"));
}

TEST_F(SourceDocumentsTest, MarkerKindsAndSearchDepth) {
  stdfs::create_directories(repo());
  // A link named `.git` is no marker even when it leads to a folder, whereas the regular file
  // written next is one.
  stdfs::create_directory_symlink(root(), repo() / ".git");
  EXPECT_FALSE(skill_source_repository_root(repo(), repo()));
  stdfs::remove(repo() / ".git");
  write_file(repo() / ".git", "gitdir: elsewhere\n");
  EXPECT_EQ(skill_source_repository_root(repo(), repo()), repo());

  // The start folder and its 11 nearest ancestors are looked at, no more.
  stdfs::path start = repo() / "skills";
  // Ten "d" folders make `skills` the 10th ancestor of the start and the repository the 11th, the
  // last one looked at.
  for (int i = 0; i < 10; ++i) start /= "d";
  stdfs::create_directories(start);
  EXPECT_EQ(skill_source_repository_root(start, repo() / "skills"), repo());  // the 11th ancestor
  EXPECT_FALSE(skill_source_repository_root(start / "d", repo() / "skills"));
}

TEST_F(SourceDocumentsTest, WhatASkillInherits) {
  mark(repo());
  const stdfs::path skills = repo() / "skills";
  write_file(repo() / "LICENSE", "root licence");
  write_file(repo() / "license", "lower licence");
  write_file(repo() / "NOTICE", "root notice");
  write_file(repo() / "COPYING", "copying");
  write_file(repo() / "LICENSE.rst", "ignored");
  write_file(repo() / "NOTICE.markdown", "ignored");
  // One byte over the limit is enough for a document to be left out. The link and the FIFO below
  // are left out as well; a plain blocking open of the FIFO would wait for a writer.
  write_file(repo() / "notice.txt", std::string(kMaxSourceDocumentBytes + 1, 'x'));
  stdfs::create_symlink(repo() / "NOTICE", repo() / "notice.md");
  make_fifo(repo() / "copying.md");

  write_file(skills / "own" / "SKILL.md", "x");
  write_file(skills / "own" / "LICENSE", "own");
  write_file(skills / "docs-only" / "SKILL.md", "x");
  write_file(skills / "docs-only" / "docs" / "LICENSE", "nested");
  // The skill's own LICENSE displaces both "LICENSE" and "license" of the repository, but not
  // COPYING or NOTICE, so displacement goes by kind of document and ignores case.
  EXPECT_EQ(names(skills / "own", skills), (std::vector<std::string>{"COPYING", "NOTICE"}));
  // A licence in a subfolder displaces nothing. The names come in byte order, capitals first.
  EXPECT_EQ(names(skills / "docs-only", skills), (std::vector<std::string>{"COPYING", "LICENSE", "NOTICE", "license"}));

  // Outside a "skills" component the repository's documents stay there.
  write_file(repo() / "tools" / "t" / "SKILL.md", "x");
  EXPECT_TRUE(names(repo() / "tools" / "t", repo() / "tools").empty());
  // ...unless the source is a pack, whose own root then serves.
  write_file(repo() / "tools" / "tarvo-skill-pack.json", "{}");
  write_file(repo() / "tools" / "NOTICE.txt", "pack notice");
  EXPECT_EQ(names(repo() / "tools" / "t", repo() / "tools"), std::vector<std::string>{"NOTICE.txt"});
}

TEST_F(SourceDocumentsTest, PayloadHashAndLicenceList) {
  // With no inherited documents the payload hash comes back unchanged rather than being hashed
  // again.
  EXPECT_EQ(hash_skill_import_payload(std::string(64, 'a'), {}), std::string(64, 'a'));
  const std::vector<SkillSourceDocument> docs = {{"COPYING", "c"}, {"LICENSE", "l"}};
  // The digest of "tarvo-skill-import-v1", the payload hash, then each
  // document as "source-document", its name and its size (eight bytes, big
  // endian) and bytes, NUL after each text.
  EXPECT_EQ(hash_skill_import_payload(std::string(64, 'a'), docs),
            "bc8dc8ffff2277070642f6bbfc8d43ed56850ddfe17d11edb1c132e5b2cbe13d");

  const std::vector<std::string> own = {"LICENSE.md", "COPYING"};
  const std::vector<SkillSourceDocument> inherited = {{"NOTICE", ""}, {"COPYING", ""}};
  // The two lists merge into one sorted list, and COPYING, present in both, appears once.
  EXPECT_EQ(skill_license_files_with_source_documents(own, inherited),
            (std::vector<std::string>{"COPYING", "LICENSE.md", "NOTICE"}));
}

}  // namespace
}  // namespace tarvo::skills
