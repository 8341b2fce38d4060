// The front end checks its client against a copy of the command
// declarations (frontend/src/client/native-commands.json); the copy must be
// what the binary describes. It is also the one check that pins each
// command's class, lock and state, which only its declaration writes.
// After changing a declaration, refresh it:
//   build/test/tools/tarvo-invoke --describe > frontend/src/client/native-commands.json
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testlib/invoke_script.h"
#include "testlib/test_env.h"

namespace tarvo {
namespace {

// The first line that differs, with the command or event it belongs to (the
// last "name" line before it), since a changed class or lock is one line.
std::string first_difference(const std::string& a, const std::string& b) {
  std::istringstream left(a), right(b);
  std::string l, r, entry;
  for (int line = 1;; ++line) {
    const bool more_left = static_cast<bool>(std::getline(left, l));
    const bool more_right = static_cast<bool>(std::getline(right, r));
    if (!more_left && !more_right) return "";
    if (!more_left || !more_right || l != r) {
      return "line " + std::to_string(line) + entry + ": binary `" + (more_left ? l : "<end>") + "`, snapshot `" +
             (more_right ? r : "<end>") + "`";
    }
    if (const auto at = l.find("\"name\": "); at != std::string::npos) {
      entry = " (in " + l.substr(at, l.find_last_not_of(',') + 1 - at) + ")";
    }
  }
}

TEST(Describe, TheFrontEndsSnapshotIsWhatTheBinaryDescribes) {
  const auto out = testing::invoke_run({.args = {"--describe"}});
  ASSERT_EQ(out.status.code, 0) << out.err;

  std::ifstream file(tarvo::testing::source_dir() / "frontend/src/client/native-commands.json", std::ios::binary);
  ASSERT_TRUE(file);
  std::ostringstream snapshot;
  snapshot << file.rdbuf();
  EXPECT_EQ(first_difference(out.out, snapshot.str()), "")
      << "refresh it: tarvo-invoke --describe > frontend/src/client/native-commands.json";
}

}  // namespace
}  // namespace tarvo
