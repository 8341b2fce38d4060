// A reader of absolute URLs after the WHATWG URL rules, for the places that
// must read an address exactly as browsers and the common URL libraries do:
// git remote addresses (host and path) and file URLs (to a local path).
//
//   auto u = url::parse("https://u:p@HOST:8443/Owner/Repo.git");
//   // u->host == "host", u->port == 8443, u->path == "/Owner/Repo.git"
//   auto file = url::parse("file:///tmp/a%20b");
//   url::file_url_to_path(*file);  // "/tmp/a b"
//
// Covered: the scheme, credentials, hosts (ASCII domains lower-cased, other
// domains mapped through IDNA, IPv4 in every spelling the rules accept,
// bracketed IPv6 written back in its short form, opaque hosts of
// non-special schemes), ports (the scheme's default port dropped), paths
// with dot segments resolved and percent-encoding, query and fragment.
// Relative references are read against a base by resolve().
// A pure function of its input; nothing is looked up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo::url {

struct Url {
  std::string scheme;    // lower case, without ":"
  std::string username;  // percent-encoded
  std::string password;  // percent-encoded
  // The serialised host: a lower-case domain, dotted IPv4, "[v6]" or an
  // opaque host. Empty for a file URL without a host; absent when the URL
  // has no authority at all ("mailto:x", "ssh:/x").
  std::optional<std::string> host;
  std::optional<uint16_t> port;  // absent when not written or the scheme's default
  std::string path;              // "/a/b", "" for no path, or an opaque path
  bool opaque_path = false;      // "mailto:x" and the like
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// Parses an absolute URL; nothing when the rules reject it.
std::optional<Url> parse(std::string_view input);

// `reference` read against `base` the way a browser reads a link or a
// redirect's Location: an absolute URL is taken as it is; "//host/x",
// "/x", "?q", "#f", "" and relative paths ("x", "../x") take what they lack
// from the base. Nothing when the result is no URL.
std::optional<Url> resolve(const Url& base, std::string_view reference);

// The URL written back in its normal form ("http://example.com/b?"): an empty
// query or fragment is kept apart from an absent one.
std::string serialize(const Url& url);

// True for the schemes the rules treat specially (ftp, file, http, https,
// ws, wss).
bool is_special(std::string_view scheme);

// The local path a file URL names (its segments percent-decoded, bytes
// kept as they decode), or nothing when the URL names a host other than
// localhost or is not a file URL.
std::optional<std::string> file_url_to_path(const Url& url);

// "file://" and the (absolute) path with every byte outside the unreserved set
// (letters, digits, "-", ".", "_", "~") and "/" percent-encoded, so that no
// character of the path can end it or start a query or fragment.
std::string file_url_from_path(std::string_view path);

}  // namespace tarvo::url
