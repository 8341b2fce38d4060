#include "shell/policy/paths.h"

#include "testlib/test_env.h"

namespace tarvo::shell::policy {
namespace {

class PathFunctionsTest : public tarvo::testing::TempEnvTest {};

Json call(std::string_view function, Json args) {
  auto result = path_function(function, args);
  EXPECT_TRUE(result) << function << ": " << (result ? "" : result.error());
  return result ? *result : Json();
}

TEST_F(PathFunctionsTest, BaseFolders) {
  EXPECT_EQ(call("resolve_directory", {{"directory", 21}}), home().string());
  EXPECT_EQ(call("resolve_directory", {{"directory", 14}}), (root() / "xdg-data/com.darvel.vundstudio").string());
  EXPECT_EQ(call("resolve_directory", {{"directory", 16}, {"path", "a/../b"}}),
            (root() / "xdg-cache/com.darvel.vundstudio/b").string());
  EXPECT_EQ(call("resolve_directory", {{"directory", 12}}), tmp().string());
  write_file(root() / "xdg-config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Baixados\"\n");
  EXPECT_EQ(call("resolve_directory", {{"directory", 7}}), (home() / "Baixados").string());
  EXPECT_FALSE(path_function("resolve_directory", {{"directory", 6}}));
  EXPECT_FALSE(path_function("resolve_directory", {{"directory", 99}}));
}

TEST_F(PathFunctionsTest, DirectoryNumbersOutsideTheKnownOnesAreUnknown) {
  // 2^32 + 21, 2^63 + 21 and 21 - 2^32 would land on home (21) if narrowed to 32 bits.
  for (const Json& number : {Json(4294967317ULL), Json(9223372036854775829ULL), Json(-4294967275LL), Json(0), Json(24),
                            Json(-1), Json(9223372036854775807LL)}) {
    auto result = path_function("resolve_directory", {{"directory", number}});
    ASSERT_FALSE(result) << number.dump() << " resolved to " << result->dump();
    EXPECT_EQ(result.error(), "unknown path") << number.dump();
  }
  EXPECT_EQ(call("resolve_directory", {{"directory", Json(21ULL)}}), home().string());
}

TEST_F(PathFunctionsTest, PathArithmetic) {
  EXPECT_EQ(call("join", {{"paths", {"/a", "b/", "../c"}}}), "/a/c");
  EXPECT_EQ(call("join", {{"paths", {"a", "/abs"}}}), "/abs");
  EXPECT_EQ(call("normalize", {{"path", "/a//b/./c/"}}), "/a/b/c");
  EXPECT_EQ(call("normalize", {{"path", "///a"}}), "/a");
  EXPECT_EQ(call("join", {{"paths", {"///", "///"}}}), "/");
  EXPECT_EQ(call("resolve", {{"paths", {"/x", "y"}}}), "/x/y");
  EXPECT_EQ(call("dirname", {{"path", "/a/b.txt"}}), "/a");
  EXPECT_EQ(call("extname", {{"path", "/a/b.tar.gz"}}), "gz");
  EXPECT_EQ(call("basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}), "b");
  EXPECT_EQ(call("is_absolute", {{"path", "rel/x"}}), false);
  EXPECT_FALSE(path_function("extname", {{"path", "/a/README"}}));
  EXPECT_FALSE(path_function("dirname", {{"path", "/"}}));
  EXPECT_FALSE(path_function("join", Json::object()));
}

}  // namespace
}  // namespace tarvo::shell::policy
