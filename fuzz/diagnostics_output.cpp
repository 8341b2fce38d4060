// The checkers' text output (tsc --pretty false, cargo check short lines),
// read as the checker gives it (lossy UTF-8).
//
// Mode 0: arbitrary output. Every problem has a known severity and
// source, a project path of plain names (none empty, ".", "..", no leading
// "/"), and its JSON form serialises strictly; there are no more problems
// than lines, and a problem's message (its first line) stands in the output. Mode 1: one line built
// from fuzzed parts, with a plain relative file name and numbers within 32
// bits, reads back as exactly those parts, and as nothing when a number
// is out of range.
#include <algorithm>

#include "diagnostics/problems.h"
#include "fuzz_support.h"
#include "support/text.h"

namespace {

namespace dx = tarvo::diagnostics;
using tarvo::fuzz::shown;

const std::filesystem::path kRoot = "/work/proj";

bool plain_path(std::string_view path) {
  if (path.empty()) return true;
  if (path.front() == '/') return false;
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    const std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                                                     : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

void check_problem(const dx::ProjectDiagnostic& p, std::string_view output) {
  FUZZ_CHECK(p.severity == "error" || p.severity == "warning", "severity " << shown(p.severity));
  FUZZ_CHECK(p.source == "tsc" || p.source == "cargo", "source " << shown(p.source));
  FUZZ_CHECK(plain_path(p.file), "file " << shown(p.file) << " from " << shown(output));
  try {
    (void)dx::kProjectDiagnostic.encode(p).dump(-1, ' ', false, tarvo::Json::error_handler_t::strict);
  } catch (const std::exception& e) {
    FUZZ_CHECK(false, "problem of " << shown(output) << " does not serialise: " << e.what());
  }
}

// Parts of a plain relative file name: letters only, 1 to 3 of them.
std::string file_name(tarvo::fuzz::Input& in) {
  std::string name;
  for (size_t parts = in.below(3) + 1; parts > 0; --parts) {
    if (!name.empty()) name += '/';
    for (size_t n = in.below(4) + 1; n > 0; --n) name += static_cast<char>('a' + in.below(26));
  }
  return name + (in.flag() ? ".ts" : ".rs");
}

uint64_t number(tarvo::fuzz::Input& in) {
  uint64_t n = 0;
  for (int i = in.below(6); i > 0; --i) n = (n << 8) | in.byte();
  return n;
}

void check_built_line(tarvo::fuzz::Input& in) {
  const bool tsc = in.flag();
  const std::string file = file_name(in);
  const uint64_t line = number(in);
  const uint64_t column = number(in);
  const std::string severity = in.flag() ? "error" : "warning";
  std::string code(in.text(8));
  for (char& c : code) {
    if (c == ':' || c == ']' || c == '[' || c == ' ' || c == '\n' || c == '\r') c = 'x';
  }
  // The checker's output is read as lossy UTF-8, the code with it.
  code = tarvo::text::lossy_utf8(code);
  std::string message = tarvo::text::lossy_utf8(in.rest());
  for (char& c : message) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::string text;
  std::vector<dx::ProjectDiagnostic> got;
  if (tsc) {
    code = "TS" + code;
    text = file + "(" + std::to_string(line) + "," + std::to_string(column) + "): " + severity + " " + code + ": " +
           message;
    got = dx::parse_tsc_output(tarvo::text::lossy_utf8(text), kRoot);
  } else {
    text = file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + severity +
           (code.empty() ? "" : "[" + code + "]") + ": " + message;
    got = dx::parse_cargo_short_output(tarvo::text::lossy_utf8(text), kRoot, kRoot);
  }
  if (line > UINT32_MAX || column > UINT32_MAX) {
    FUZZ_CHECK(got.empty(), shown(text) << " read with a number out of range");
    return;
  }
  const std::optional<std::string> expected_code =
      tsc ? std::optional<std::string>(code) : (code.empty() ? std::nullopt : std::optional<std::string>(code));
  FUZZ_CHECK(got.size() == 1, shown(text) << " gave " << got.size() << " problems");
  const auto& p = got[0];
  FUZZ_CHECK(p.file == file && p.line == line && p.column == column && p.severity == severity &&
                 p.code == expected_code && p.message == tarvo::text::lossy_utf8(message) &&
                 p.source == (tsc ? "tsc" : "cargo"),
             shown(text) << " read as " << dx::kProjectDiagnostic.encode(p).dump(-1, ' ', false,
                                                                       tarvo::Json::error_handler_t::replace));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  if (in.below(2) == 1) {
    check_built_line(in);
    return 0;
  }
  const std::string output = tarvo::text::lossy_utf8(in.rest());
  const size_t lines = 1 + static_cast<size_t>(std::count(output.begin(), output.end(), '\n'));
  const auto tsc = dx::parse_tsc_output(output, kRoot);
  const auto cargo = dx::parse_cargo_short_output(output, kRoot / "crate", kRoot);
  FUZZ_CHECK(tsc.size() <= lines && cargo.size() <= lines, "more problems than lines in " << shown(output));
  for (const auto& p : tsc) {
    check_problem(p, output);
    FUZZ_CHECK(output.find(p.message.substr(0, p.message.find('\n'))) != std::string::npos,
               "message " << shown(p.message) << " not in " << shown(output));
  }
  for (const auto& p : cargo) {
    check_problem(p, output);
    FUZZ_CHECK(output.find(p.message) != std::string::npos,
               "message " << shown(p.message) << " not in " << shown(output));
  }
  return 0;
}
