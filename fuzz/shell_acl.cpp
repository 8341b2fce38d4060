// Access control of the window's calls against the rule written out: our
// own pages reach every bare command name; a built-in function is admitted
// only when granted, from window "main" showing our own pages; nothing
// else passes. Also the glob matcher against a straightforward recursive
// one, the built-in name reader and the opener's address scope.
//
// Input: a mode byte (page kind, names an application), then three texts
// (name or pattern, window label, web view label) and the rest (a text).
#include <algorithm>
#include <vector>

#include "fuzz_support.h"
#include "shell/policy/acl.h"

namespace {

using namespace tarvo::shell::policy;
using tarvo::fuzz::shown;

// "*" (any run of them) matches any run of characters, "?" one character.
bool glob_oracle(std::string_view p, std::string_view t) {
  std::vector<std::vector<char>> memo(p.size() + 1, std::vector<char>(t.size() + 1, -1));
  auto match = [&](auto&& self, size_t i, size_t j) -> bool {
    char& m = memo[i][j];
    if (m >= 0) return m;
    bool r;
    if (i == p.size()) r = j == t.size();
    else if (p[i] == '*') r = self(self, i + 1, j) || (j < t.size() && self(self, i, j + 1));
    else r = j < t.size() && (p[i] == '?' || p[i] == t[j]) && self(self, i + 1, j + 1);
    m = r;
    return r;
  };
  return match(match, 0, 0);
}

bool granted(std::string_view name) {
  const auto list = granted_functions();
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  const uint8_t mode = in.byte();
  const PageKind page = (mode & 1) ? PageKind::own : PageKind::other;
  const bool names_application = (mode & 2) != 0;
  std::string name(in.text(80));
  std::string window(in.text(16));
  const std::string webview(in.text(16));
  const std::string_view rest = in.rest();
  // Half the time a granted name or the main window, so those paths are met.
  if (mode & 4) name = granted_functions()[in.below(granted_functions().size())];
  if (mode & 8) window = "main";

  const Decision d = decide(name, CallOrigin{window, webview, page});
  const bool builtin = name.starts_with("plugin:");
  Verdict want = Verdict::refused;
  if (!builtin && page == PageKind::own) want = Verdict::registry;
  else if (granted(name) && page == PageKind::own && window == "main") want = Verdict::admitted;
  FUZZ_CHECK(d.verdict == want, "verdict for " << shown(name) << " from " << shown(window));
  FUZZ_CHECK(d.scope.has_value() == (want == Verdict::admitted && name == "plugin:opener|open_url"),
             "scope on " << shown(name));

  const auto parsed = parse_builtin(name);
  FUZZ_CHECK(parsed.has_value() == builtin, "built-in reading of " << shown(name));
  if (parsed) {
    const bool bar = name.find('|') != std::string::npos;
    const std::string back = "plugin:" + std::string(parsed->facility) + (bar ? "|" + std::string(parsed->function) : "");
    FUZZ_CHECK(back == name, "built-in name does not put back together: " << shown(name));
  }

  FUZZ_CHECK(glob_match(name, rest) == glob_oracle(name, rest), "glob " << shown(name) << " on " << shown(rest));
  FUZZ_CHECK(opener_url_allowed(rest, names_application) ==
                 (!names_application && (rest.starts_with("https://") || rest.starts_with("http://"))),
             "opener scope on " << shown(rest));
  return 0;
}
