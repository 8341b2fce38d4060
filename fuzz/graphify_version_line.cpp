// Graphify's version line on any bytes: a version found is three non-empty
// runs of ASCII digits joined by two dots, and the trimmed line is exactly
// "graphify " and that version; a line built that way from the input's
// digits is always recognised, with blanks around it.
#include "fuzz_support.h"
#include "graphify/setup.h"
#include "support/text.h"

namespace {

namespace gfy = tarvo::graphify;
using tarvo::fuzz::shown;

bool is_version(std::string_view v) {
  int dots = 0;
  bool run = false;
  for (char c : v) {
    if (c == '.') {
      if (!run) return false;
      ++dots;
      run = false;
    } else if (c >= '0' && c <= '9') {
      run = true;
    } else {
      return false;
    }
  }
  return dots == 2 && run;
}

std::string digits_of(std::string_view text) {
  std::string out;
  for (char c : text) out.push_back(static_cast<char>('0' + static_cast<unsigned char>(c) % 10));
  return out.empty() ? "0" : out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  const std::string a = digits_of(in.text(8)), b = digits_of(in.text(8)), c = digits_of(in.text(8));
  const std::string line = tarvo::text::lossy_utf8(in.rest());
  if (const auto version = gfy::graphify_version_line(line)) {
    FUZZ_CHECK(is_version(*version), "not a version: " << shown(*version));
    FUZZ_CHECK(tarvo::text::trim(line) == "graphify " + *version, "line " << shown(line));
  }
  const std::string built = a + "." + b + "." + c;
  FUZZ_CHECK(gfy::graphify_version_line(" \tgraphify " + built + " \r") == built, "built " << built);
  FUZZ_CHECK(!gfy::graphify_version_line("graphify " + built + "x"), "suffix accepted " << built);
  FUZZ_CHECK(!gfy::graphify_version_line("graphify v" + built), "letter accepted " << built);
  FUZZ_CHECK(gfy::graphify_version({line, "graphify " + built}) ==
                 gfy::graphify_version_line(line).value_or(built),
             "first qualifying line of " << shown(line));
  return 0;
}
