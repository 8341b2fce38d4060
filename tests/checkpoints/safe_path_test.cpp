/*
 * Table test of the relative paths a checkpoint read accepts: a path is either cleaned up or
 * refused with one of two error texts.
 */
#include "checkpoints/safe_path.h"

#include <gtest/gtest.h>

namespace tarvo::checkpoints {
namespace {

TEST(SafeRelativePathTest, NormalisesOrRefuses) {
  struct Case {
    std::string in;
    std::string out;  // the path, or the error text
    bool ok;
  };
  const std::string invalid = "Caminho de arquivo inválido.";
  const std::string outside = "O caminho precisa ficar dentro do projeto.";
  // A backslash is an ordinary character, so "a\..\b" passes unchanged. A ".." segment is refused
  // even where "a/../b" would stay inside, and "." is refused because no file name remains once
  // the dots are dropped.
  const Case cases[] = {
      {"./src//main.rs/", "src/main.rs", true},
      {"a.txt", "a.txt", true},
      {"a\\..\\b", "a\\..\\b", true},
      {"dir/./x", "dir/x", true},
      {"", invalid, false},
      {"/etc/hosts", invalid, false},
      {"../x", outside, false},
      {"a/../b", outside, false},
      {".", outside, false},
      {"./", outside, false},
      {".//./", outside, false},
  };
  for (const auto& c : cases) {
    auto r = safe_relative_path(c.in);
    if (c.ok) {
      ASSERT_TRUE(r.has_value()) << c.in;
      EXPECT_EQ(*r, c.out) << c.in;
    } else {
      ASSERT_FALSE(r.has_value()) << c.in;
      EXPECT_EQ(r.error(), c.out) << c.in;
    }
  }
}

}  // namespace
}  // namespace tarvo::checkpoints
