// The Node.js version check on any `--version` output: an accepted version
// is the trimmed output, its major (after the "v"s) at least 18, and
// checking it again accepts it unchanged.
#include <charconv>

#include "diagram/node.h"
#include "fuzz_support.h"
#include "support/text.h"

namespace {

using tarvo::fuzz::shown;
namespace diagram = tarvo::diagram;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto version = diagram::accepted_node_version(text);
  if (!version) return 0;
  FUZZ_CHECK(*version == tarvo::text::trim(tarvo::text::lossy_utf8(text)), shown(*version) << " from " << shown(text));
  std::string_view rest = *version;
  while (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);
  rest = rest.substr(0, rest.find('.'));
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  unsigned long long major = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), major);
  FUZZ_CHECK(ec == std::errc() && end == rest.data() + rest.size() && major >= diagram::kNodeMinMajor,
             "major of " << shown(*version));
  FUZZ_CHECK(diagram::accepted_node_version(*version) == version, shown(*version) << " is not accepted again");
  return 0;
}
