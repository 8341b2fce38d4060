/*
 * Checks how a title is made from prompt text and how that text is found in a raw event line.
 * prompt_title picks one line of the text, tidies its whitespace and cuts it to kPromptTitleMax
 * characters; first_prompt_text takes the first usable text from message.content. Both answer
 * nullopt when they find nothing.
 */
#include "catalog/vund_import/prompt.h"

#include <gtest/gtest.h>

#include "support/text.h"

namespace tarvo::catalog::vund_import {
namespace {

struct TitleCase {
  std::string text;
  std::optional<std::string> title;
};

TEST(PromptTitle, Table) {
  const std::string a72(72, 'a');
  const std::string a73(73, 'a');
  // The cut keeps 71 characters and adds an ellipsis. Here the 71st is the space, which is
  // dropped, so the title is 70 letters and the ellipsis.
  const std::string spaced = std::string(70, 'b') + " c d";  // 74 characters, a space at the cut
  // A line that pairs a known label with a path is passed over, so "cwd: /home/u/app" gives way to
  // the next line, while "projeto: alpha" has no path and stays. "Brief:" is stripped only when
  // written with its capital; if nothing follows it on that line the result is nullopt, even when
  // later lines have text.
  const TitleCase cases[] = {
      {"Fix the parser", "Fix the parser"},
      {"\n  \r\n  Fix   the\tparser  \r\nmore", "Fix the parser"},
      {"cwd: /home/u/app\nBrief:  fix   the \t parser", "fix the parser"},
      {"Pasta: C:\\work\nProject: /x\nreal title", "real title"},
      {"projeto: alpha", "projeto: alpha"},
      {"cwd:\nnext", "cwd:"},
      {"other: /x/y", "other: /x/y"},
      {"Brief:", std::nullopt},
      {"Brief:   \nlater text", std::nullopt},
      {"brief: lower case stays", "brief: lower case stays"},
      {"cwd: /only/a/folder", std::nullopt},
      {"", std::nullopt},
      {"  \n\t\n", std::nullopt},
      {a72, a72},
      {a73, std::string(71, 'a') + "\u2026"},
      {spaced, std::string(70, 'b') + "\u2026"},
      {std::string(80, 'x') + "\u00e9", std::string(71, 'x') + "\u2026"},
      {"\u00e9" + std::string(72, 'y'), "\u00e9" + std::string(70, 'y') + "\u2026"},
      {"a\u00a0\u2003b", "a b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(prompt_title(c.text), c.title) << text::debug_quoted(c.text);
  }
}

TEST(PromptTitle, CutTitlesHoldAtMost72Characters) {
  // The ellipsis counts toward the limit: 71 letters and the ellipsis make 72 characters, though
  // more bytes.
  auto title = prompt_title(std::string(200, 'z'));
  ASSERT_TRUE(title);
  EXPECT_EQ(text::char_count(*title), kPromptTitleMax);
}

TEST(FirstPromptText, Table) {
  // Entries of a content list are skipped until one has type "text" and a string as its text, so
  // the image and the number 7 are passed over for "two". A repeated content key is no error: the
  // last value wins.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"({"message":{"content":"hello"}})", "hello"},
      {R"({"message":{"content":[{"type":"image"},{"type":"text","text":7},{"type":"text","text":"two"},{"type":"text","text":"three"}]}})",
       "two"},
      {R"({"message":{"content":[{"type":"image","text":"no"}]}})", std::nullopt},
      {R"({"message":{"content":{"text":"x"}}})", std::nullopt},
      {R"({"message":"text"})", std::nullopt},
      {R"({"content":"x"})", std::nullopt},
      {R"(not json)", std::nullopt},
      {R"({"message":{"content":"a","content":"b"}})", "b"},
  };
  for (const auto& [line, want] : cases) EXPECT_EQ(first_prompt_text(line), want) << line;
}

}  // namespace
}  // namespace tarvo::catalog::vund_import
