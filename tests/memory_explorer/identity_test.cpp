/*
 * Checks the text functions that turn a working folder into an identifier, a comparison key, a
 * short label and a name, along with two ways of cutting text. Inputs and expected results are
 * literals, so each row states a rule of its own. The identifier hashes the text exactly as given,
 * while the key evens out separators and outer spaces. The label also depends on HOME, which its
 * fixture sets through the test environment.
 */
#include "memory_explorer/identity.h"

#include <gtest/gtest.h>

#include "testlib/test_env.h"

namespace tarvo::memory_explorer {
namespace {

TEST(ProjectIdentity, IsTheDigestOfTheStoredText) {
  EXPECT_EQ(opaque_project_id(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(opaque_project_id("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Never trimmed or normalised: another text is another project.
  EXPECT_NE(opaque_project_id("/a"), opaque_project_id("/a/"));
  EXPECT_NE(opaque_project_id("/a"), opaque_project_id(" /a"));

  EXPECT_TRUE(is_project_id_form(opaque_project_id("/a")));
  // The form check takes uppercase digits too, though the digests above are lowercase. The length
  // must be exactly 64, and "g" is the first letter past the hex range.
  EXPECT_TRUE(is_project_id_form(std::string(64, 'F')));
  EXPECT_FALSE(is_project_id_form(std::string(63, 'a')));
  EXPECT_FALSE(is_project_id_form(std::string(65, 'a')));
  EXPECT_FALSE(is_project_id_form(std::string(63, 'a') + "g"));
}

TEST(FolderKey, Table) {
  const struct {
    // Trailing separators go until three characters are left: "C:\" stays whole and four slashes
    // come down to three. The UNC prefix turns back into the two leading backslashes of a share.
    std::string_view path, key;
  } cases[] = {
      {"/home/ana/proj/", "\\home\\ana\\proj"},
      {"  /home/ana/proj  ", "\\home\\ana\\proj"},
      {"/home/ana/App", "\\home\\ana\\App"},
      {"\\\\?\\C:\\Work\\", "C:\\Work"},
      {"\\\\?\\UNC\\srv\\share", "\\\\srv\\share"},
      {"//?/UNC/srv/share/", "\\\\srv\\share"},
      {"C:\\", "C:\\"},
      {"/", "\\"},
      {"///", "\\\\\\"},
      {"////", "\\\\\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_key(c.path), c.key) << c.path;
}

class LabelTest : public tarvo::testing::TempEnvTest {};

TEST_F(LabelTest, ShortLabelsBelowHomeAndElsewhere) {
  set_env("HOME", "/home/ana");
  const struct {
    std::string_view path, label;
  } cases[] = {
      {"/home/ana/src/app", "src/app"}, {"/home/ana/app", "app"},         {"/srv/git/team/app", "team/app"},
      {"/home/ana", ""},                {"/home/ana/", ""},               {"/home/anabela/x/y", "x/y"},
      {"C:\\dev\\app", "dev/app"},      {"/", ""},                        {"relative", "relative"},
      {"/home//ana///a/b/c", "b/c"},
  };
  for (const auto& c : cases) EXPECT_EQ(short_location_label(c.path), c.label) << c.path;
  ::unsetenv("HOME");
  // Without HOME nothing is taken off the front, so the last two components remain: "ana/app"
  // where the table gave "app".
  EXPECT_EQ(short_location_label("/home/ana/app"), "ana/app");
}

TEST(FolderName, LastComponentOrNone) {
  EXPECT_EQ(folder_name("/home/ana/app").value_or("-"), "app");
  EXPECT_EQ(folder_name("/home/ana/app/").value_or("-"), "app");
  EXPECT_EQ(folder_name("/home/ana/app/.").value_or("-"), "app");
  // The "-" stands for an absent name, which the root, an empty text and a final ".." all give.
  EXPECT_EQ(folder_name("/").value_or("-"), "-");
  EXPECT_EQ(folder_name("").value_or("-"), "-");
  EXPECT_EQ(folder_name("/home/..").value_or("-"), "-");
}

TEST(Truncation, CharactersAndBytes) {
  EXPECT_EQ(truncate_chars("abc", 3), "abc");
  // The ellipsis comes on top of the limit, so a cut at 3 gives four characters.
  EXPECT_EQ(truncate_chars("abcd", 3), "abc…");
  EXPECT_EQ(truncate_chars("ééé", 2), "éé…");
  EXPECT_EQ(truncate_chars("", 0), "");

  using Cut = std::pair<std::string, bool>;
  // The flag tells whether anything was cut, and no ellipsis is added here.
  EXPECT_EQ(truncate_utf8_bytes("abc", 3), Cut("abc", false));
  EXPECT_EQ(truncate_utf8_bytes("abcd", 3), Cut("abc", true));
  // "é" is two bytes: a limit falling inside it keeps what came before.
  EXPECT_EQ(truncate_utf8_bytes("aé", 2), Cut("a", true));
  EXPECT_EQ(truncate_utf8_bytes("aé", 3), Cut("aé", false));
  EXPECT_EQ(truncate_utf8_bytes("😀", 3), Cut("", true));
  // Each emoji takes four bytes: a limit of 5 holds one and drops the spare byte.
  EXPECT_EQ(truncate_utf8_bytes("😀😀", 5), Cut("😀", true));
}

}  // namespace
}  // namespace tarvo::memory_explorer
