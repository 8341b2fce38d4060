/*
 * Checks how a skill's name and description are read from the front matter of its instruction
 * file. The first tests hand text or raw bytes to the parser along with a fallback name; the file
 * tests build a skill folder below root() and go through parse_skill_metadata. Missing or unclosed
 * front matter still succeeds, with the fallback name and an empty description, while invalid
 * UTF-8, oversized files and unreadable entries give an error whose text is compared word for
 * word.
 */
#include "skills/metadata.h"

#include "skills/skill_files.h"
#include "skills_env.h"

namespace tarvo::skills {
namespace {

namespace stdfs = std::filesystem;

using testing::SkillsTest;

TEST(FrontMatterTest, ReadsNameAndDescriptionLineByLine) {
  struct Case {
    std::string text;
    std::string name;
    std::string description;
  };
  const std::string long_description(600, 'd');
  // 499 ASCII bytes, then "é" across bytes 500 and 501: cut before it.
  const std::string split_character = std::string(499, 'x') + "\xC3\xA9" + "tail";
  // The rows describe a line scanner rather than a YAML parser. Keys count only in column one, in
  // lower case and with the colon directly after them; a later key replaces an earlier one even
  // when its value is empty, and an empty name falls back to the folder. Block markers such as >
  // and | therefore come back as plain values.
  const Case cases[] = {
      {"# no front matter\n", "folder", ""},
      {"---\nname: never closed\n", "folder", ""},
      {"---\nname: \"Code Review\"\ndescription: 'Checks diffs'\n---\n", "Code Review", "Checks diffs"},
      {"---\nname: \" Spaced \"\n---\n", " Spaced ", ""},
      {"---\nname: first\nname: second\n---\n", "second", ""},
      {"---\nname: first\nname:\n---\n", "folder", ""},
      {"---\nname: \"'\"\n---\n", "folder", ""},
      {"---\r\nname: Crlf\r\ndescription: lines\r\n---\r\n", "Crlf", "lines"},
      {"---\ndescription: >\n  folded text\n---\n", "folder", ">"},
      {"---\ndescription: |\n---\n", "folder", "|"},
      {"---\n  name: indented\nName: capital\nname : spaced\n---\n", "folder", ""},
      {"---name: on the opening line\n---\n", "on the opening line", ""},
      {"---\nname: four hyphens close too\n----\n", "four hyphens close too", ""},
      {"---\nname: a \"quote\" inside\n---\n", "a \"quote\" inside", ""},
      {"\xEF\xBB\xBF---\nname: after a mark\n---\n", "folder", ""},
      {"---\ndescription: " + long_description + "\n---\n", "folder", std::string(500, 'd')},
      {"---\ndescription: " + split_character + "\n---\n", "folder", std::string(499, 'x')},
      {"---", "folder", ""},
  };
  for (const auto& c : cases) {
    const SkillMetadata meta = parse_skill_front_matter(c.text, "folder");
    EXPECT_EQ(meta.name, c.name) << c.text;
    EXPECT_EQ(meta.description, c.description) << c.text;
  }
}

TEST(FrontMatterTest, RefusesBytesThatAreNotUtf8) {
  // The opening line takes 4 bytes and "name: " takes 6, so the letter a is at index 10 and the
  // bad byte at index 11, as the message reports.
  auto parsed = parse_skill_metadata_bytes("---\nname: a\xFF\n---\n", "x");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error(), "SKILL.md não é texto UTF-8 válido: invalid utf-8 sequence of 1 bytes from index 11");
}

class MetadataFileTest : public SkillsTest {};

TEST_F(MetadataFileTest, SizeLimitIsOneMebibyte) {
  const std::string head = "---\nname: Big\n---\n";
  // The padding subtracts the head, so the file has exactly kMaxSkillFileBytes bytes and must
  // still parse; the next file is one byte longer and must not.
  write_file(root() / "exact" / "SKILL.md", head + std::string(kMaxSkillFileBytes - head.size(), 'x'));
  EXPECT_EQ(parse_skill_metadata("exact", root() / "exact").value().name, "Big");
  write_file(root() / "over" / "SKILL.md", std::string(kMaxSkillFileBytes + 1, 'x'));
  EXPECT_EQ(parse_skill_metadata("over", root() / "over").error(), "SKILL.md ultrapassa o limite de 1 MB");
}

TEST_F(MetadataFileTest, FallsBackToTheDisabledFile) {
  make_skill(root(), "off", "Off", "sleeping", "SKILL.md.vund-disabled");
  EXPECT_EQ(parse_skill_metadata("off", root() / "off").value(), (SkillMetadata{"Off", "sleeping"}));

  // A link named SKILL.md does not count: the disabled file is read instead.
  make_skill(root(), "linked", "Real", "", "SKILL.md.vund-disabled");
  stdfs::create_symlink(root() / "off" / "SKILL.md.vund-disabled", root() / "linked" / "SKILL.md");
  EXPECT_EQ(parse_skill_metadata("linked", root() / "linked").value().name, "Real");

  // With neither file name present, the error speaks of SKILL.md and not of the disabled name.
  stdfs::create_directories(root() / "empty");
  EXPECT_EQ(parse_skill_metadata("empty", root() / "empty").error(),
            "não foi possível ler SKILL.md: No such file or directory (os error 2)");
}

TEST_F(MetadataFileTest, DisabledFifoIsRefusedWithoutWaiting) {
  make_fifo(root() / "pipe" / "SKILL.md.vund-disabled");  // no writer: reading it would hang
  EXPECT_EQ(parse_skill_metadata("pipe", root() / "pipe").error(),
            "SKILL.md não é texto UTF-8 válido: Invalid argument (os error 22)");
  stdfs::create_directories(root() / "dir" / "SKILL.md.vund-disabled");
  EXPECT_EQ(parse_skill_metadata("dir", root() / "dir").error(),
            "SKILL.md não é texto UTF-8 válido: Is a directory (os error 21)");
}

}  // namespace
}  // namespace tarvo::skills
