/*
 * Checks the rules that request values and git's error output pass through, with tables of inputs
 * and no repository. Paths are normalised or refused, branch names accepted or refused, and
 * standard error is cut down to a short message.
 */
#include "git_panel/checks.h"

#include <gtest/gtest.h>

#include "git_panel/runner.h"

namespace tarvo::git_panel {
namespace {

TEST(SafePaths, NormalisesOrRefuses) {
  struct Case {
    std::vector<std::string> paths;
    std::string expected;  // joined by '|', or the error
  };
  // The first bad path in the list decides the error, as the last two cases show by swapping
  // order. A zero byte outranks ".." within one path.
  const Case cases[] = {
      {{"./src//a.ts/"}, "src/a.ts"},
      {{"a", "b/./c", "d\\e"}, "a|b/c|d\\e"},
      {{" spaced "}, " spaced "},
      {{}, "Escolha ao menos um arquivo."},
      {{""}, "Caminho de arquivo inválido."},
      {{"/etc/passwd"}, "Caminho de arquivo inválido."},
      {{std::string("a/..\0x", 6)}, "Caminho de arquivo inválido."},
      {{"../secret"}, "O caminho precisa ficar dentro do projeto."},
      {{"a/../b"}, "O caminho precisa ficar dentro do projeto."},
      {{"./"}, "O caminho precisa ficar dentro do projeto."},
      {{"ok", "/abs", "../x"}, "Caminho de arquivo inválido."},
      {{"ok", "../x", "/abs"}, "O caminho precisa ficar dentro do projeto."},
  };
  for (const auto& c : cases) {
    auto r = safe_paths(c.paths);
    std::string got;
    if (r) {
      for (const auto& p : *r) got += (got.empty() ? "" : "|") + p;
    } else {
      got = r.error();
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(ValidBranch, Table) {
  for (const char* ok : {"feature/x", "main", "release-1.2", "a.b", "caf\xc3\xa9", "x@y", "a{b}"}) {
    EXPECT_TRUE(valid_branch(ok)) << ok;
  }
  // "@" and braces are fine apart, as in "x@y" and "a{b}" above; the pair "@{" is what gets
  // refused.
  for (std::string bad : {"", "-x", "a..b", "my branch", "a:b", "a~1", "a^", "a?", "a*", "a[b", "a\\b", "x@{1}",
                          "tab\there", "nb\xc2\xa0sp", "ideo\xe3\x80\x80sp", "line\nfeed"}) {
    EXPECT_FALSE(valid_branch(bad)) << bad;
  }
  // The explicit length keeps the zero byte; cut there, the name would be the valid "a".
  EXPECT_FALSE(valid_branch(std::string("a\0b", 3)));
}

TEST(GitFailureText, LastThreeLinesOfStandardError) {
  struct Case {
    std::string err;
    std::string expected;
  };
  // Empty lines count: "1\r\n2\n\n4\n" ends in "2", "" and "4", which join to "2  4" with two
  // spaces.
  const Case cases[] = {
      {"", "git add: "},
      {"  \n", "git add: "},
      {"fatal: one\n", "git add: fatal: one"},
      {"1\r\n2\n\n4\n", "git add: 2  4"},
      {"x\r\ny\r\nz\r\n", "git add: x y z"},
      {"a\nb\nc\nd\ne", "git add: c d e"},
      {"bad \xff byte", "git add: bad \xef\xbf\xbd byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_text("add", c.err), c.expected) << c.err;
}

}  // namespace
}  // namespace tarvo::git_panel
