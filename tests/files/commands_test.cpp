/*
 * Calls the file commands by name with JSON arguments, through a registry built from commands(),
 * and checks the JSON answer or the error text along with the files on disk. What matters here is
 * the layer between the two: which arguments may be absent or null, and what a command without a
 * result answers. Each test first puts its files in the project folder and then goes through
 * invoke, which hands the fixture's context to the command.
 */
#include "files/commands.h"

#include "files/edits.h"

#include "testlib/test_env.h"

namespace tarvo::files {
namespace {

namespace stdfs = std::filesystem;

class FileCommandsTest : public testing::TempEnvTest {
 protected:
  void SetUp() override {
    TempEnvTest::SetUp();
    context_ = testing::test_context();
  }
  Result<Json> invoke(std::string_view name, Json args) { return registry_.invoke(name, args, AppHandle(context_)); }
  std::string root_text() const { return project_dir().string(); }

  Registry registry_ = testing::registry_of(commands());
  std::shared_ptr<AppContext> context_;
};

TEST_F(FileCommandsTest, OptionalArgumentsMayBeMissingOrNull) {
  write_file(project_dir() / "a.txt", "x");
  // Null, an empty string and, further down, no key at all must mean the same: list the root.
  for (const Json& relative : {Json(nullptr), Json("")}) {
    auto r = invoke("list_project_files", {{"root", root_text()}, {"relativePath", relative}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["entries"].size(), 1u);
  }
  ASSERT_TRUE(invoke("list_project_files", {{"root", root_text()}}));

  // The folder has something inside, so only a recursive delete can remove it. A null `recursive`
  // has to count as false.
  stdfs::create_directories(project_dir() / "full/inner");
  auto refused =
      invoke("delete_project_entry", {{"root", root_text()}, {"relativePath", "full"}, {"recursive", nullptr}});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("A pasta não está vazia ou não pode ser excluída: ")) << refused.error();
  auto removed = invoke("delete_project_entry", {{"root", root_text()}, {"relativePath", "full"}, {"recursive", true}});
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_TRUE(removed->is_null());
}

TEST_F(FileCommandsTest, EditsAnswerNull) {
  write_file(project_dir() / "notes.md", "old");
  auto saved = invoke("write_project_file", {{"root", root_text()}, {"relativePath", "notes.md"}, {"text", "new"}});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(saved->is_null());
  auto renamed =
      invoke("rename_project_entry", {{"root", root_text()}, {"relativePath", "notes.md"}, {"newName", "b.md"}});
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ(read_file(project_dir() / "b.md"), "new");
  auto read = invoke("read_project_file", {{"root", root_text()}, {"relativePath", "b.md"}});
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ((*read)["text"], "new");
}

// The editor names the text its save replaces (as read, or as the user was
// asked about): a text another program wrote since is never overwritten.
TEST_F(FileCommandsTest, ASaveOverTextWrittenSinceTheEditorLookedIsRefused) {
  write_file(project_dir() / "notes.md", "v0");
  // Has no `expected`. The two copies below each add one, so the calls differ in nothing else.
  const Json save = {{"root", root_text()}, {"relativePath", "notes.md"}, {"text", "mine"}};
  write_file(project_dir() / "notes.md", "v1");  // the agent's edit after the editor read v0
  Json stale = save;
  stale["expected"] = "v0";
  auto refused = invoke("write_project_file", stale);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kChangedOnDisk);
  // The refusal must also leave the other program's text in place.
  EXPECT_EQ(read_file(project_dir() / "notes.md"), "v1");

  Json current = save;
  // The same save goes through once it names the text that is really on disk.
  current["expected"] = "v1";
  auto saved = invoke("write_project_file", current);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(read_file(project_dir() / "notes.md"), "mine");
}

TEST_F(FileCommandsTest, MissingRequiredArgumentIsRefusedBeforeTheHandler) {
  // The root is valid, so the missing key is the only possible reason for the refusal.
  auto r = invoke("read_project_file", {{"root", root_text()}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "invalid args `relativePath` for command `read_project_file`: command read_project_file missing required "
            "key relativePath");
}

TEST_F(FileCommandsTest, GitContextOutsideARepositoryIsNull) {
  // Stops git from searching the folders above the test's root, which might themselves lie in a
  // repository and turn the expected null into a context.
  set_env("GIT_CEILING_DIRECTORIES", root().string());
  auto r = invoke("get_git_context", {{"root", root_text()}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->is_null());
}

}  // namespace
}  // namespace tarvo::files
