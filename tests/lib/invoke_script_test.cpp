// tarvo-invoke --script on lines it cannot run: each is answered with its
// id and an error, and the lines after it still run.
#include <gtest/gtest.h>

#include "support/json.h"
#include "testlib/invoke_script.h"
#include "testlib/test_env.h"

namespace tarvo {
namespace {

// Sends scripts of JSON lines to tarvo-invoke on standard input and compares its answers as whole
// JSON values. run_script does the run and returns the answers in output order with events left
// out, so a test can match them by position to the lines it sent. Refusals that come before any
// script or command runs are checked on the raw exit status and streams instead.
class InvokeScriptTest : public testing::TempEnvTest {};

// The answer lines of one script run, read as JSON.
std::vector<Json> run_script(const std::string& input) {
  const auto out = testing::invoke_run({.args = {"--script"}, .input = input});
  // Each script passed here holds refused lines, yet the run must still end with 0: a bad line is
  // reported in its answer, not in the exit status.
  EXPECT_EQ(out.status.code, 0) << out.err;
  std::vector<Json> lines;
  size_t start = 0;
  // Takes only text closed by a newline. "a\nb\n" gives substr(0, 1) and then substr(2, 1); a tail
  // without a newline is left out, and empty output gives no lines.
  for (size_t nl = out.out.find('\n'); nl != std::string::npos; nl = out.out.find('\n', start)) {
    auto line = json::parse_json(std::string_view(out.out).substr(start, nl - start));
    EXPECT_TRUE(line) << out.out;
    // Events (the updater's start-up pass reports its progress) are not answers.
    if (line && !line->contains("event")) lines.push_back(*line);
    start = nl + 1;
  }
  return lines;
}

TEST_F(InvokeScriptTest, MalformedLinesAreAnsweredAndTheNextOnesRun) {
  struct Case {
    const char* line;
    const char* error;
  };
  // The ids count up from 1 in table order, which the comparison loop relies on. The sleep rows
  // miss the range by size, sign, fraction or type.
  const Case cases[] = {
      {R"({"id":1,"cmd":5})", "invalid script line: `cmd` must be a string"},
      {R"({"id":2,"cmd":null})", "invalid script line: `cmd` must be a string"},
      {R"({"id":3,"cmd":{"a":1}})", "invalid script line: `cmd` must be a string"},
      {R"({"id":4,"cmd":["get_macos_permissions"]})", "invalid script line: `cmd` must be a string"},
      {R"({"id":5,"args":{}})", "invalid script line: `cmd` must be a string"},
      {R"({"id":6,"sleep":1e300})", "invalid script line: `sleep` must be a whole number of milliseconds from 0 to 86400000"},
      {R"({"id":7,"sleep":18446744073709551615})", "invalid script line: `sleep` must be a whole number of milliseconds from 0 to 86400000"},
      {R"({"id":8,"sleep":-1})", "invalid script line: `sleep` must be a whole number of milliseconds from 0 to 86400000"},
      {R"({"id":9,"sleep":86400001})", "invalid script line: `sleep` must be a whole number of milliseconds from 0 to 86400000"},
      {R"({"id":10,"sleep":1.5})", "invalid script line: `sleep` must be a whole number of milliseconds from 0 to 86400000"},
      {R"({"id":11,"sleep":"5"})", "invalid script line: `sleep` must be a whole number of milliseconds from 0 to 86400000"},
  };
  std::string input;
  for (const auto& c : cases) input += std::string(c.line) + "\n";
  // Of these four lines the sleep of 0 gets no answer, so the 11 cases and these give 15 lines and
  // 14 answers.
  input += "[1]\n{\"cmd\":7}\n{\"sleep\":0}\n{\"id\":\"last\",\"cmd\":\"get_macos_permissions\"}\n";

  const auto lines = run_script(input);
  ASSERT_EQ(lines.size(), std::size(cases) + 3);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(lines[i], (Json{{"id", i + 1}, {"error", cases[i].error}})) << cases[i].line;
  }
  // With no id to repeat, the answer carries null in its place.
  EXPECT_EQ(lines[std::size(cases)], (Json{{"id", nullptr}, {"error", "invalid script line: not an object"}}));
  EXPECT_EQ(lines[std::size(cases) + 1], (Json{{"id", nullptr}, {"error", "invalid script line: `cmd` must be a string"}}));
  EXPECT_EQ(lines.back(), (Json{{"id", "last"}, {"ok", Json::array()}}));
}

TEST_F(InvokeScriptTest, AKeyGivenTwiceIsRefusedWithTheReadersText) {
  // Columns count from 1 within each script line and point at the closing quote of the repeated
  // key: the second "cmd" fills columns 22 to 26.
  const auto lines = run_script(R"({"id":1,"cmd":"nope","cmd":"get_macos_permissions"})" "\n"
                                R"({"id":2,"cmd":"get_macos_permissions","args":{"a":1,"a":2}})" "\n");
  ASSERT_EQ(lines.size(), 2u);
  // The id stands before the repeated key, yet it comes back as null: the whole line is refused.
  EXPECT_EQ(lines[0], (Json{{"id", nullptr},
                            {"error", "invalid script line: duplicate field `cmd` at line 1 column 26"}}));
  EXPECT_EQ(lines[1], (Json{{"id", nullptr},
                            {"error", "invalid script line: duplicate field `a` at line 1 column 55"}}));

  // Given as an argument, the same mistake ends the run with 2, where a script goes on.
  const auto out = testing::invoke_run({.args = {"get_macos_permissions", R"({"a":1,"a":2})"}});
  EXPECT_EQ(out.status.code, 2);
  // The updater's start-up events come first on standard error.
  EXPECT_TRUE(out.err.ends_with("\ninvalid JSON arguments: duplicate field `a` at line 1 column 10\n")) << out.err;
}

TEST_F(InvokeScriptTest, WaitsOutsideADayAreRefusedBeforeAnythingRuns) {
  // A day is 86400000 ms, so 86400001 is the first value too large. "1e3" is refused although it
  // would be a number in JSON.
  for (const char* wait : {"99999999999999999999", "9223372036854775807", "86400001", "-1", "1e3", "", "5ms"}) {
    const auto out = testing::invoke_run(
        {.args = {"--wait-ms", wait, "--script"}, .input = "{\"id\":1,\"cmd\":\"get_macos_permissions\"}\n"});
    EXPECT_EQ(out.status.code, 2) << wait;
    // The script line on standard input is valid, so empty output shows that it was not run.
    EXPECT_EQ(out.out, "") << wait;
    // The usage text comes first here, ahead of the start-up events that the test above finds at
    // the head of standard error.
    EXPECT_TRUE(out.err.starts_with("usage: tarvo-invoke")) << wait << ": " << out.err;
  }
}

}  // namespace
}  // namespace tarvo
