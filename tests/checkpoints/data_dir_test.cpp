/*
 * Covers where checkpoint data is kept and how a project's store is named. The data folder comes
 * from an environment variable when that is not empty, otherwise from the paths the application
 * was given, whose error is passed on. The store key is a short hash of a normalised project path,
 * so the tests compare it with the hash of the text expected after normalising.
 */
#include "checkpoints/data_dir.h"

#include <gtest/gtest.h>

#include "checkpoints/store_key.h"
#include "support/hash.h"
#include "testlib/test_env.h"

namespace tarvo::checkpoints {
namespace {

class DataDirTest : public tarvo::testing::TempEnvTest {};

TEST_F(DataDirTest, VariableIsTakenVerbatim) {
  AppPaths paths;
  paths.app_data = "/shell/data";
  // A missing folder, blanks and a relative path all come back unchanged: the value is neither
  // trimmed, resolved nor looked up on disk.
  for (std::string value : {"/no/such/folder", "  ", "relative/dir"}) {
    set_env("VUND_STUDIO_DATA_DIR", value);
    auto dir = checkpoints::data_dir(paths);
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(dir->string(), value);
  }
}

TEST_F(DataDirTest, EmptyVariableFallsBackToTheShellFolder) {
  set_env("VUND_STUDIO_DATA_DIR", "");
  AppPaths paths;
  paths.app_data = "/shell/data";
  EXPECT_EQ(checkpoints::data_dir(paths).value(), "/shell/data");

  AppPaths broken;
  broken.app_data_error = "unknown path";
  EXPECT_EQ(checkpoints::data_dir(broken).error(), "unknown path");
}

// The key of a text is the first 16 hex digits of its SHA-256.
std::string key_of(std::string_view hashed) { return hash::sha256_hex(hashed).substr(0, 16); }

// Trailing slashes are dropped and case is folded before hashing, so "/HOME/Ana/Projeto/" is
// hashed as "/home/ana/projeto".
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
  // Roots keep their separators, while "C:\Users\Ana\" loses its last one. Dot segments stay as
  // written, lowercasing reaches accented letters, and an invalid byte becomes U+FFFD before
  // hashing.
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
}  // namespace tarvo::checkpoints
