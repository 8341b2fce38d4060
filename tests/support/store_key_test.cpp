/*
 * Pins how a folder path becomes a key. The first test holds several spellings to one literal key,
 * so it fails even if a change to the hashing moves both sides of the second, which hashes the
 * expected normal form itself through key_of.
 */
#include "support/store_key.h"

#include <gtest/gtest.h>

#include "support/hash.h"

namespace tarvo {
namespace {

// The key of a text is the first 16 hex digits of its SHA-256.
std::string key_of(std::string_view hashed) { return hash::sha256_hex(hashed).substr(0, 16); }

TEST(StoreKeyTest, SpellingsOfOneFolderShareTheKey) {
  for (std::string_view path : {"/home/ana/projeto", "/home/ana/projeto/", "/home/ana/projeto//", "/HOME/Ana/Projeto/"}) {
    EXPECT_EQ(store_key(path), "551e60fde030ce40") << path;
  }
}

TEST(StoreKeyTest, HashesTheNormalisedText) {
  struct Case {
    std::string path;
    std::string hashed;
  };
  // Roots keep their separators, dot segments stay unresolved, and the stray byte FF is hashed as
  // U+FFFD (EF BF BD).
  const Case cases[] = {
      {"/", "/"},
      {"///", "///"},
      {"C:\\", "c:\\"},
      {"C:\\\\", "c:\\\\"},
      {"C:\\Users\\Ana\\", "c:\\users\\ana"},
      {"/a/./b/../c", "/a/./b/../c"},
      {"/Projetos/ÁRVORE/", "/projetos/árvore"},
      {std::string("/p\xff/q"), "/p\xEF\xBF\xBD/q"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(store_key(c.path), key_of(c.hashed)) << c.path;
    EXPECT_EQ(store_key(c.path).size(), 16u);
  }
}

}  // namespace
}  // namespace tarvo
