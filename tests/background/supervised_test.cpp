/*
 * Runs short shell scripts through supervise and checks what comes back and what is left running.
 * The fixture's run() builds the job and gathers relayed lines in lines_. The tests then compare
 * these with the kept lines, or look for a child that should be gone.
 */
#include "background/supervised.h"

#include <gtest/gtest.h>

#include <thread>

#include "testlib/test_env.h"

namespace tarvo::background {
namespace {

namespace stdfs = std::filesystem;

class SupervisedTest : public tarvo::testing::TempEnvTest {
 protected:
  // The marker path is set on each run, but a run is cancelled only if a test writes that file.
  Result<SupervisedOutput> run(const std::string& script, size_t keep_last = 3, size_t kept_chars = std::string::npos) {
    Supervised run;
    run.options.spawn.argv = {"sh", "-c", script};
    run.on_line = [this](const std::string& line) { lines_.push_back(line); };
    run.keep_last = keep_last;
    run.kept_chars = kept_chars;
    run.cancel_marker = marker();
    return supervise(std::move(run), process::deadline_in(std::chrono::seconds(30)));
  }
  stdfs::path marker() const { return root() / "cancel"; }
  std::vector<std::string> lines_;
};

// With 3 lines of 4 characters kept, "one" drops out and "three" becomes "thre", while on_line
// still gets whole lines.
TEST_F(SupervisedTest, NonBlankLinesGoOutAndTheNewestAreKeptCut) {
  const auto out = run("printf 'one\\n \\t\\n\\ntwo\\nthree\\nfour-long\\n'; exit 4", 3, 4);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(lines_, (std::vector<std::string>{"one", "two", "three", "four-long"}));
  EXPECT_EQ(out->last, (std::vector<std::string>{"two", "thre", "four"}));
  EXPECT_EQ(process::exit_code_text(out->run.status.code), "Some(4)");
  EXPECT_EQ(process::exit_code_text(std::nullopt), "None");
}

TEST_F(SupervisedTest, TheEndTheMarkerAndTheDeadlineTakeTheWholeGroup) {
  for (const bool cancel : {false, true}) {
    const stdfs::path pid_file = root() / (cancel ? "cancel.pid" : "end.pid");
    std::thread marker_writer;
    if (cancel) {
      marker_writer = std::thread([&] {
        // The shell creates the file before it writes the pid in it.
        tarvo::testing::eventually([&] { return stdfs::exists(pid_file) && !read_file(pid_file).empty(); });
        write_file(marker(), "1");
      });
    }
    // Without cancel the shell exits and leaves its sleep behind; with it, exec keeps the shell's
    // process busy past the 30-second deadline.
    const auto out = run("sleep 60 & echo $! > " + pid_file.string() + (cancel ? "; exec sleep 60" : ""));
    // Joined before the ASSERT, which returns on failure: destroying a joinable thread would
    // terminate the test program.
    if (marker_writer.joinable()) marker_writer.join();
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->run.cancelled, cancel);
    EXPECT_TRUE(tarvo::testing::gone_soon(std::stoi(read_file(pid_file)))) << cancel;
  }
}

}  // namespace
}  // namespace tarvo::background
