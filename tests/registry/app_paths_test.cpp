/*
 * Checks where the application's data folder comes from: VUND_STUDIO_DATA_DIR when it is not
 * empty, otherwise a desktop folder that may be unknown.
 */
#include <gtest/gtest.h>

#include "registry/app.h"
#include "testlib/test_env.h"

namespace tarvo {
namespace {

class AppPathsTest : public tarvo::testing::TempEnvTest {};

TEST_F(AppPathsTest, DataFolderVariableIsTakenVerbatim) {
  // Blanks are not trimmed, relative paths are not resolved and existence is not checked.
  for (std::string value : {"/no/such/folder", "  ", "relative/dir"}) {
    set_env("VUND_STUDIO_DATA_DIR", value);
    EXPECT_EQ(resolve_app_paths().data().value().string(), value);
  }
}

TEST_F(AppPathsTest, EmptyVariableFallsBackToTheDesktopFolder) {
  set_env("VUND_STUDIO_DATA_DIR", "");
  set_env("XDG_DATA_HOME", "/shell/data");
  EXPECT_EQ(resolve_app_paths().data().value(), "/shell/data/com.darvel.vundstudio");

  set_env("XDG_DATA_HOME", "");
  set_env("HOME", "");
  // Resolving still returns an object; the error appears when data() is asked for.
  const AppPaths broken = resolve_app_paths();
  EXPECT_EQ(broken.data().error(), "unknown path");
  // The variable still wins over an unknown desktop folder.
  set_env("VUND_STUDIO_DATA_DIR", "/override");
  EXPECT_EQ(resolve_app_paths().data().value(), "/override");
}

}  // namespace
}  // namespace tarvo
