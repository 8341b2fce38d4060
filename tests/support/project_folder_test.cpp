/*
 * Runs project_folder over a table of folder texts and compares each answer with the expected path
 * or the exact error text. Each row picks its error wording and its rule, and all rows share one
 * real folder, one symlink to it and one plain file.
 */
#include "support/project_folder.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/fs.h"
#include "testlib/test_env.h"

namespace tarvo::fs {
namespace {

namespace stdfs = std::filesystem;

class ProjectFolderTest : public tarvo::testing::TempEnvTest {};

constexpr FolderTexts kTexts{.empty = "empty", .missing = "missing: ", .not_a_folder = "not a folder"};

TEST_F(ProjectFolderTest, EachRuleAndEachStepAnswersItsText) {
  stdfs::create_directories(root() / "real");
  stdfs::create_symlink(root() / "real", root() / "alias");
  write_file(root() / "file", "x");
  const std::string real = root().string() + "/real";
  const std::string alias = root().string() + "/alias";
  // Resolved here too, because root() may itself lie behind a symlink and a plain joined path
  // would then not match.
  const std::string canonical = canonicalize(root() / "real")->string();
  const FolderTexts says_why{.empty = "empty", .missing = "missing: ", .not_a_folder = "not a folder",
                             .missing_says_why = true};
  // With this rule the symlink's path comes back unresolved, and the relative "real" gets the
  // missing text.
  const FolderRule as_given{.trim = false, .absolute = true, .canonical = false};
  struct Case {
    std::string text;
    FolderTexts texts;
    FolderRule rule;
    std::string answer;  // the path, or the error text
  };
  // The NUL rows give the length 3 explicitly: built from the bare literal, the suffix would be
  // empty and the row would name the existing folder. Untrimmed, the leading blanks make a
  // relative path that does not exist.
  for (const Case& c : std::initializer_list<Case>{
           {alias, kTexts, {}, canonical},
           {"  " + alias + "\n", kTexts, {}, canonical},
           {"  " + real, kTexts, {.trim = false}, "missing: "},
           {"   ", kTexts, {}, "empty"},
           {"", kTexts, as_given, "empty"},
           {root().string() + "/absent", kTexts, {}, "missing: "},
           {root().string() + "/absent", says_why, {}, "missing: No such file or directory (os error 2)"},
           {real + std::string("\0/x", 3), kTexts, {}, "missing: "},
           {real + std::string("\0/x", 3), says_why, {}, "missing: " + std::string(kNulInPath)},
           {root().string() + "/file", kTexts, {}, "not a folder"},
           {alias, kTexts, as_given, alias},
           {"real", kTexts, as_given, "missing: "},
       }) {
    const auto found = project_folder(c.text, c.texts, c.rule);
    EXPECT_EQ(found ? found->string() : found.error(), c.answer) << c.text;
  }
  // A relative text is resolved from the working folder unless refused.
  const auto working = stdfs::current_path();
  // The working folder belongs to the whole process, so it is put back before the answer is
  // checked.
  stdfs::current_path(root());
  const auto relative = project_folder("real", kTexts);
  stdfs::current_path(working);
  EXPECT_EQ(relative.value(), canonical);
}

}  // namespace
}  // namespace tarvo::fs
