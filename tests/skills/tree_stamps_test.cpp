#include "skills/tree_stamps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "skills/tree.h"
#include "skills/tree_walk.h"
#include "skills_env.h"

namespace tarvo::skills {
namespace {

namespace stdfs = std::filesystem;

// Vouches for entries written an instant ago: every change these tests
// make shows in a size, an inode, a type or bits.
constexpr int64_t kJustWritten = -60'000'000'000;

class TreeStampsTest : public testing::SkillsTest {
 public:
  using SkillsTest::root;
  using SkillsTest::write_file;

  stdfs::path skill() const { return root() / "skill"; }

  void make_tree() {
    stdfs::remove_all(skill());
    make_skill(root(), "skill", "Skill");
    write_file(skill() / "docs" / "a.md", "a\n");
    write_file(skill() / "docs" / "deep" / "b.md", "b\n");
  }

  // Walks the skill as an inspection does, stamping it with `settle_ns`.
  TreeStamps stamped(int64_t settle_ns) {
    TreeStamps stamps(settle_ns);
    EXPECT_TRUE(walk_skill_tree(skill(), {.stamps = &stamps}));
    return stamps;
  }
};

// Each change moves what a stamp holds besides the times (which may not
// move within one tick of the clock).
TEST_F(TreeStampsTest, AnyMovedEntryIsSeen) {
  struct Case {
    const char* what;
    std::function<void(TreeStampsTest&)> change;
  };
  const std::vector<Case> cases = {
      {"a file rewritten to another size", [](TreeStampsTest& t) { t.write_file(t.skill() / "docs" / "a.md", "aa\n"); }},
      {"a file replaced by another",
       [](TreeStampsTest& t) {
         t.write_file(t.root() / "other.md", "a\n");
         stdfs::rename(t.root() / "other.md", t.skill() / "docs" / "a.md");
       }},
      {"a file's bits", [](TreeStampsTest& t) { ::chmod((t.skill() / "docs" / "a.md").c_str(), 0600); }},
      {"a file removed", [](TreeStampsTest& t) { stdfs::remove(t.skill() / "docs" / "deep" / "b.md"); }},
      {"a folder swapped for a link",
       [](TreeStampsTest& t) {
         stdfs::rename(t.skill() / "docs", t.root() / "docs-moved");
         stdfs::create_directory_symlink(t.root() / "docs-moved", t.skill() / "docs");
       }},
      {"the folder itself replaced",
       [](TreeStampsTest& t) {
         stdfs::rename(t.skill(), t.root() / "old-skill");
         stdfs::copy(t.root() / "old-skill", t.skill(), stdfs::copy_options::recursive);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_tree();
    const TreeStamps stamps = stamped(kJustWritten);
    EXPECT_EQ(stamps.size(), 6u);  // the folder, docs, docs/deep and three files
    EXPECT_TRUE(stamps.unchanged(skill()));
    c.change(*this);
    EXPECT_FALSE(stamps.unchanged(skill()));
    stdfs::remove_all(root() / "docs-moved");
    stdfs::remove_all(root() / "old-skill");
  }
}

TEST_F(TreeStampsTest, RecentEntriesAreNeverVouchedFor) {
  make_tree();
  // Just written: well within the settling time the file system needs.
  EXPECT_FALSE(stamped(60'000'000'000).unchanged(skill()));
  EXPECT_FALSE(TreeStamps(kJustWritten).unchanged(skill()));  // nothing stamped
  EXPECT_FALSE(stamped(kJustWritten).unchanged(root() / "absent"));
}

// An inspection is remembered only while its stamps hold: a folder that
// moved afterwards is walked again, and one too recent is never kept.
TEST_F(TreeStampsTest, RememberedInspectionsFollowTheFolder) {
  forget_skill_trees();
  make_tree();
  set_env("TARVO_TEST_SKILL_TREE_SETTLE_MS", "-60000");
  const std::string first = inspect_skill_tree(skill())->tree_sha256;
  ASSERT_TRUE(remembered_skill_tree(skill()));
  write_file(skill() / "docs" / "a.md", "changed\n");
  EXPECT_FALSE(remembered_skill_tree(skill()));
  const std::string second = inspect_skill_tree(skill())->tree_sha256;
  EXPECT_NE(second, first);
  EXPECT_EQ(second, inspect_skill_tree_with_size(skill())->tree_sha256);  // a fresh walk agrees

  forget_skill_trees();
  set_env("TARVO_TEST_SKILL_TREE_SETTLE_MS", "60000");
  EXPECT_EQ(inspect_skill_tree(skill())->tree_sha256, second);
  EXPECT_FALSE(remembered_skill_tree(skill()));
}

// The walk that copies also hashes the copy as it will stand once the
// inherited documents lie beside its files: the same hash a walk of the
// finished copy gives, wherever the documents sort among the entries.
TEST_F(TreeStampsTest, CopyHashIncludesDocumentsWhereverTheySort) {
  make_tree();
  write_file(skill() / "zz-last", "z\n");
  const std::vector<std::vector<std::string>> placements = {
      {"LICENSE"}, {"notice.md"}, {"~license"}, {"COPYING", "license.txt", "~notice"}, {}};
  int round = 0;
  for (const auto& names : placements) {
    SCOPED_TRACE(::testing::PrintToString(names));
    const stdfs::path out = root() / ("out-" + std::to_string(++round));
    stdfs::create_directories(out);
    const int out_fd = ::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(out_fd, 0);
    WalkOptions options{.destination = out_fd};
    options.documents = [&](const std::vector<std::string>&) {
      std::vector<SkillSourceDocument> documents;
      for (const std::string& name : names) documents.push_back({name, "text of " + name + "\n"});
      return documents;
    };
    auto copied = walk_skill_tree(skill(), std::move(options));
    ::close(out_fd);
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_EQ(copied->inspection.tree_sha256, inspect_skill_tree(skill())->tree_sha256);
    EXPECT_EQ(copied->inspection.tree_sha256, inspect_skill_tree(out)->tree_sha256);
    for (const auto& document : copied->documents) write_file(out / document.file_name, document.content);
    EXPECT_EQ(copied->with_documents_sha256, inspect_skill_tree(out)->tree_sha256);
  }
}

}  // namespace
}  // namespace tarvo::skills
