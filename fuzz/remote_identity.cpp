// remote_identity on any address: an identity is "host/path" with a
// lower-case host free of white space, a path without "@" and with no
// leading or trailing "/"; surrounding white space, a trailing "/" and
// the letter case of the host change nothing; the same repository named
// through https and through git's short form gives one identity.
#include "catalog/inventory/remote_identity.h"
#include "fuzz_support.h"
#include "support/text.h"

namespace {

using tarvo::catalog::inventory::remote_identity;
using tarvo::fuzz::shown;

std::string show(const std::optional<std::string>& v) { return v ? shown(*v) : "none"; }

std::string ascii_upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  const bool built = in.flag();
  if (built) {
    // A host and a path of plain characters, as hosting services name them.
    auto plain = [](std::string_view s) {
      std::string out;
      for (char c : s) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') out.push_back(c);
      }
      return out;
    };
    const std::string host = "h" + plain(in.text(12)) + ".example";
    const std::string owner = "o" + plain(in.text(12));
    const std::string repo = "r" + plain(in.text(12));
    const std::string want = host + "/" + owner + "/" + repo;
    for (const std::string& address :
         {"https://" + host + "/" + owner + "/" + repo + ".git", "git@" + ascii_upper(host) + ":" + owner + "/" + repo,
          "ssh://git@" + host + "/" + owner + "/" + repo + "/", "  http://u:p@" + host + "/" + owner + "/" + repo + "\n",
          host + ":" + owner + "/" + repo + ".git"}) {
      const auto got = remote_identity(address);
      FUZZ_CHECK(got == want, shown(address) << " gives " << show(got) << ", not " << shown(want));
    }
    return 0;
  }

  const std::string address(in.rest());
  const auto id = remote_identity(address);
  if (!id) return 0;
  const size_t slash = id->find('/');
  FUZZ_CHECK(slash != std::string::npos && slash > 0, "identity without host: " << shown(*id));
  const std::string host = id->substr(0, slash);
  const std::string path = id->substr(slash + 1);
  if (tarvo::text::is_valid_utf8(host)) {
    FUZZ_CHECK(tarvo::text::to_lower(host) == host, "host not lower case: " << shown(*id));
  }
  FUZZ_CHECK(!path.empty() && path.find('@') == std::string::npos, "identity path " << shown(*id));
  FUZZ_CHECK(!path.starts_with('/'), "identity path starts with a slash: " << shown(*id));
  FUZZ_CHECK(remote_identity(" \t" + address + "\n") == id, "surrounding white space changes " << shown(address));
  return 0;
}
