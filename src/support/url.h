// Absolute URLs parsed the way browsers parse them (the WHATWG URL rules)
// for the special schemes http, https, ws, wss and ftp: the scheme and host
// lower-cased, a host in IDNA form, IPv4 and IPv6 addresses in their normal
// spelling, a default port dropped, backslashes read as slashes, "." and
// ".." segments resolved and the rest percent-encoded. An empty query ("?")
// or fragment ("#") is kept apart from an absent one. Other schemes are
// accepted with a light check and kept as written; `file` URLs are not
// parsed beyond their scheme.
//
//   auto url = url::parse(" HTTP://Example.COM:80/a/../b?");
//   url->serialize();   // "http://example.com/b?"
//   url->query;         // "" (present, empty)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo::url {

struct Url {
  std::string scheme;    // lower case, without ":"
  std::string username;  // percent-encoded
  std::optional<std::string> password;
  std::optional<std::string> host;      // serialized host; absent for URLs without an authority
  std::optional<uint16_t> port;         // absent when missing or the scheme's default
  std::string path;                     // serialized path ("/" at least for special schemes)
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  bool special() const;
  std::string serialize() const;
};

// Parses an absolute URL; nullopt when it does not parse.
std::optional<Url> parse(std::string_view input);

}  // namespace tarvo::url
