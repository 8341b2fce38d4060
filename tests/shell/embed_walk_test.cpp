// tarvo-embed's walk mode, which embeds whatever another build step left in
// a folder (the front end's build): every file below the root is a key, the
// depfile names each file read, and a missing root gives an empty table.
#include <fstream>
#include <sstream>

#include "support/process.h"
#include "testlib/test_env.h"

namespace tarvo::shell {
namespace {

class EmbedWalkTest : public tarvo::testing::TempEnvTest {
 protected:
  process::RunOutput embed(const std::filesystem::path& dist) {
    process::RunOptions run;
    const auto out = root() / "out";
    std::filesystem::create_directories(out);
    run.spawn.argv = {TARVO_EMBED_EXE, "assets", "--root", dist.string(), "--list", "/dev/null", "--walk",
                      "--depfile", (out / "t.cpp.d").string(), "--out-cpp", (out / "t.cpp").string(),
                      "--out-h", (out / "t.h").string(), "--header-name", "t.h", "--namespace", "n",
                      "--function", "f"};
    auto result = process::run_bounded(run, process::deadline_in(std::chrono::seconds(60)));
    EXPECT_TRUE(result) << (result ? "" : result.error());
    return result ? *result : process::RunOutput{};
  }
  std::string read(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(EmbedWalkTest, EveryFileBelowTheRootIsEmbeddedAndNamedInTheDepfile) {
  write_file(root() / "dist/index.html", "<!doctype html>");
  write_file(root() / "dist/assets/index-Ab1.js", "export {};");
  auto result = embed(root() / "dist");
  ASSERT_EQ(result.status.code, 0) << result.err;
  const auto cpp = read(root() / "out/t.cpp");
  EXPECT_NE(cpp.find("\"/index.html\""), std::string::npos);
  EXPECT_NE(cpp.find("\"/assets/index-Ab1.js\""), std::string::npos);
  EXPECT_NE(cpp.find("'sha256-"), std::string::npos);  // the script's hash
  const auto deps = read(root() / "out/t.cpp.d");
  EXPECT_NE(deps.find((root() / "dist/index.html").string()), std::string::npos);
  EXPECT_NE(deps.find((root() / "dist/assets/index-Ab1.js").string()), std::string::npos);
}

TEST_F(EmbedWalkTest, AMissingRootIsAnEmptyTable) {
  auto result = embed(root() / "not-built-yet");
  ASSERT_EQ(result.status.code, 0) << result.err;
  EXPECT_EQ(read(root() / "out/t.cpp").find("kEntries"), std::string::npos);
}

}  // namespace
}  // namespace tarvo::shell
