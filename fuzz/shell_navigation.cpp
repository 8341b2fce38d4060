// The navigation guard against the URL reader: whenever the address reads
// as a URL, the guard sees the same scheme, so a "file" address is refused
// however it is spelt (letter case, leading controls, tabs and line breaks
// inside the scheme).
#include "fuzz_support.h"
#include "shell/policy/navigation.h"
#include "support/url.h"

namespace {

using tarvo::fuzz::shown;
using tarvo::shell::policy::navigation_allowed;
using tarvo::shell::policy::url_scheme;

bool scheme_text(std::string_view s) {
  if (s.empty() || !(s[0] >= 'a' && s[0] <= 'z')) return false;
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view address(reinterpret_cast<const char*>(data), size);
  const auto scheme = url_scheme(address);
  const bool allowed = navigation_allowed(address);
  FUZZ_CHECK(allowed == (scheme != "file"), "guard and scheme disagree for " << shown(address));
  if (scheme) FUZZ_CHECK(scheme_text(*scheme), "scheme " << shown(*scheme));

  if (const auto parsed = tarvo::url::parse(address)) {
    FUZZ_CHECK(scheme == parsed->scheme,
               "guard reads " << (scheme ? shown(*scheme) : "none") << ", the URL reader " << shown(parsed->scheme)
                              << " in " << shown(address));
    FUZZ_CHECK(parsed->scheme != "file" || !allowed, "a file address passes: " << shown(address));
  }
  // What a URL reader cuts before the scheme changes nothing.
  FUZZ_CHECK(navigation_allowed(" \x01\t" + std::string(address)) == allowed, "leading controls change the verdict");
  return 0;
}
