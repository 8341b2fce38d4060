#include "support/probe_cache.h"

#include <gtest/gtest.h>

#include "support/result.h"
#include "testlib/test_env.h"

namespace tarvo {
namespace {

namespace stdfs = std::filesystem;

class ProbeCacheTest : public tarvo::testing::TempEnvTest {
 protected:
  stdfs::path program() const { return root() / "program"; }
  // Answers "v<n>" for its n-th run.
  std::optional<std::string> probe() { return "v" + std::to_string(++probes_); }

  ProbeCache cache_;
  int probes_ = 0;
};

TEST_F(ProbeCacheTest, AnAnswerIsKeptWhileTheFileStaysTheSame) {
  write_file(program(), "one");
  const auto ask = [&] { return cache_.remembered(program(), [&] { return probe(); }); };
  EXPECT_EQ(ask(), "v1");
  EXPECT_EQ(ask(), "v1");
  write_file(program(), "three");  // rewritten in place
  EXPECT_EQ(ask(), "v2");
  EXPECT_EQ(ask(), "v2");
  write_file(root() / "next", "three");
  stdfs::rename(root() / "next", program());  // replaced by another file of the same size
  EXPECT_EQ(ask(), "v3");
  stdfs::remove(program());  // nothing to stamp: asked every time
  EXPECT_EQ(ask(), "v4");
  EXPECT_EQ(ask(), "v5");
}

TEST_F(ProbeCacheTest, FailuresAndAnswersOfAChangingFileAreNotKept) {
  write_file(program(), "one");
  int runs = 0;
  const auto failing = [&]() -> Result<std::string> {
    ++runs;
    return fail(std::string("timed out"));
  };
  EXPECT_EQ(cache_.remembered(program(), failing).error(), "timed out");
  EXPECT_EQ(cache_.remembered(program(), failing).error(), "timed out");
  EXPECT_EQ(runs, 2);
  // Replaced while it ran: this answer may belong to either file.
  const auto replacing = [&]() -> std::optional<std::string> {
    write_file(program(), "a longer program");
    return probe();
  };
  EXPECT_EQ(cache_.remembered(program(), replacing), "v1");
  EXPECT_EQ(cache_.remembered(program(), [&] { return probe(); }), "v2");
  EXPECT_EQ(cache_.remembered(program(), [&] { return probe(); }), "v2");
}

}  // namespace
}  // namespace tarvo
