/*
 * Feeds literal tool output to the two parsers and compares the problems they return. Both parsers
 * report files relative to the project root, by the mapping that the first test covers separately.
 * Lines that do not match a tool's format are dropped without an error, so many inputs here are
 * near misses that must yield nothing.
 */
#include "diagnostics/problems.h"

#include <gtest/gtest.h>

namespace tarvo::diagnostics {
namespace {

const std::filesystem::path kRoot = "/home/ana/app";

TEST(ProjectPathTest, MapsToolPathsIntoTheProject) {
  struct Case {
    std::string file;
    std::string folder;
    std::string out;
  };
  // A relative path is taken from the folder the tool ran in, so src/main.rs in src-deskrun
  // becomes src-deskrun/src/main.rs. Outside the project the leading "/" or ".." parts are
  // dropped. The root must match by whole folder names: /home/ana/application is not inside
  // /home/ana/app.
  const Case cases[] = {
      {"src/main.ts", "/home/ana/app", "src/main.ts"},
      {"src/main.rs", "/home/ana/app/src-deskrun", "src-deskrun/src/main.rs"},
      {"/home/ana/app/src/a.ts", "/home/ana/app", "src/a.ts"},
      {"src/../lib/./b.ts", "/home/ana/app", "lib/b.ts"},
      {"../../../../x.ts", "/home/ana/app", "x.ts"},
      {"/usr/lib/node/x.d.ts", "/home/ana/app", "usr/lib/node/x.d.ts"},
      {"../shared/c.ts", "/home/ana/app", "shared/c.ts"},
      {"/home/ana/application/d.ts", "/home/ana/app", "home/ana/application/d.ts"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_project_path(c.file, c.folder, kRoot), c.out) << c.file;
}

TEST(TscParserTest, ProblemsWithContinuations) {
  // Two leading spaces make a continuation, even when the rest looks like a problem, as with
  // src/e.ts. A rejected line does not end the problem before it: the "info" line is dropped, and
  // the indented line after it still joins src/c(1).ts. Blank continuations add nothing, and
  // trailing spaces and carriage returns are cut.
  const std::string output =
      "src/a.ts(3,7): error TS2322: Type 'string' is not assignable to type 'number'.\r\n"
      "  Type 'x' is missing.   \n"
      "    Deeper detail.\n"
      "   \n"
      "src/b.ts(10,2): warning TS6133: 'x' is declared but never read.\n"
      "src/c(1).ts(4,1): error TS1005: ';' expected.\n"
      "src/d.ts(1,1): info TS1: not a severity\n"
      "  appended to c\n"
      "  src/e.ts(1,1): error XY100: code must begin with TS\n"
      "src/f.ts(1,1): error T: too short\n"
      "src/g.ts(99999999999,1): error TS1: overflow\n"
      "src/h.ts(1): error TS1: no column\n"
      "Found 3 errors.\n"
      " one space is no continuation\n";
  const auto problems = parse_tsc_output(output, kRoot);
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_EQ(kProjectDiagnostic.encode(problems[0]).dump(),
            R"({"file":"src/a.ts","line":3,"column":7,"severity":"error","code":"TS2322",)"
            R"("message":"Type 'string' is not assignable to type 'number'.\nType 'x' is missing.\nDeeper detail.","source":"tsc"})");
  EXPECT_EQ(problems[1].severity, "warning");
  EXPECT_EQ(problems[1].column, 2u);
  // The position is read from the last parentheses, so a file name may hold its own.
  EXPECT_EQ(problems[2].file, "src/c(1).ts");
  EXPECT_EQ(problems[2].message,
            "';' expected.\nappended to c\nsrc/e.ts(1,1): error XY100: code must begin with TS");
}

TEST(TscParserTest, ContinuationWithoutProblemIsIgnored) {
  // With no problem before it, an indented line has nothing to join.
  EXPECT_TRUE(parse_tsc_output("  orphan line\nnothing\n", kRoot).empty());
}

TEST(CargoParserTest, ShortLines) {
  // Only errors and warnings with a file, line and column count, so notes and cargo's closing
  // summaries are left out. In the third line the extra spaces and the second "]" are dropped, and
  // the message keeps its own colon, because only the first ": " after the severity divides.
  const std::string output =
      "src/main.rs:4:9: error[E0425]: cannot find value `x` in this scope\n"
      "src/lib.rs:1:1: warning: unused import: `std::fs`\r\n"
      "src/lib.rs:2:3:   warning[clippy::all]]: spaced: with colon\n"
      "src/lib.rs:2:3: note: only a note\n"
      "src/lib.rs:x:3: error: bad line number\n"
      "src/lib.rs:2:3: error without separator\n"
      "error: could not compile `app` (bin \"app\") due to 1 previous error\n"
      "warning: `app` (lib) generated 1 warning\n";
  const auto problems = parse_cargo_short_output(output, "/home/ana/app/src-deskrun", kRoot);
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_EQ(kProjectDiagnostic.encode(problems[0]).dump(),
            R"({"file":"src-deskrun/src/main.rs","line":4,"column":9,"severity":"error","code":"E0425",)"
            R"("message":"cannot find value `x` in this scope","source":"cargo"})");
  // Without brackets after the severity the code is absent, not empty.
  EXPECT_FALSE(problems[1].code.has_value());
  EXPECT_EQ(problems[1].message, "unused import: `std::fs`");
  EXPECT_EQ(problems[2].code, "clippy::all");
  EXPECT_EQ(problems[2].message, "spaced: with colon");
}

TEST(CheckerNumbersTest, LineAndColumnAreDigitsOnly) {
  const std::string_view numbers[] = {"+3", "-3", " 3", "3 ", "0x3", "3.0", ""};
  for (const std::string_view n : numbers) {
    const std::string number(n);
    // Each bad number is tried once as the line and once as the column, with a valid 4 in the
    // other place, so it alone can cause the rejection.
    for (const std::string& where : {number + ",4", "4," + number}) {
      EXPECT_TRUE(parse_tsc_output("src/a.ts(" + where + "): error TS1: m\n", kRoot).empty()) << where;
    }
    for (const std::string& where : {number + ":4", "4:" + number}) {
      EXPECT_TRUE(parse_cargo_short_output("src/a.rs:" + where + ": error: m\n", kRoot, kRoot).empty()) << where;
    }
  }
  // Leading zeros are still digits: "03" is read as 3.
  EXPECT_EQ(parse_cargo_short_output("src/a.rs:03:4: error: m\n", kRoot, kRoot).at(0).line, 3u);
}

}  // namespace
}  // namespace tarvo::diagnostics
