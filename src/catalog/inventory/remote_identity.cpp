/*
 * Reduces a remote address to host and path so that different spellings of one repository compare
 * equal. Text with "://" goes through the URL parser and other text through the short form; both
 * yield a HostAndPath, which remote_identity then trims and checks in one place. An address that
 * fits neither form, or leaves an empty part, has no identity.
 */
#include "catalog/inventory/remote_identity.h"

#include <unicode/utf8.h>

#include "support/text.h"
#include "support/url.h"

namespace tarvo::catalog::inventory {

namespace {

struct HostAndPath {
  std::string host_key;
  std::string path;
};

std::string_view without_leading_slashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  return s;
}

// The port as the address writes it, so that a scheme's default port that
// the URL rules drop still tells two identities apart.
std::optional<uint32_t> written_port(std::string_view text) {
  // Relies on the caller having found "://" in the text; remote_identity sends only such text
  // here.
  std::string_view authority = text.substr(text.find("://") + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // Cutting at the last "@" removes the user part with its own colon: "u:p@host:2222" leaves
  // "host:2222".
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // A bracketed IPv6 host without a port ends in "]", and its inner colons must not be taken for a
  // port separator.
  if (authority.ends_with(']')) return std::nullopt;
  const size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view digits = authority.substr(colon + 1);
  if (digits.empty()) return std::nullopt;
  uint32_t port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<uint32_t>(c - '0');
    // Testing after each digit keeps the number far below overflow, however many digits follow.
    if (port > 65535) return std::nullopt;
  }
  return port;
}

std::optional<HostAndPath> from_url(std::string_view text) {
  const auto parsed = url::parse(text);
  if (!parsed) return std::nullopt;
  const std::string& scheme = parsed->scheme;
  if (scheme != "http" && scheme != "https" && scheme != "ssh" && scheme != "git") return std::nullopt;
  if (!parsed->host) return std::nullopt;
  HostAndPath out{text::to_lower(*parsed->host), std::string(without_leading_slashes(parsed->path))};
  if (const auto port = written_port(text)) out.host_key += ":" + std::to_string(*port);
  return out;
}

std::optional<HostAndPath> from_short_form(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  // A slash before the first colon means a local path such as "./a:b", not a host.
  if (host.find_first_of("/\\") != std::string_view::npos) return std::nullopt;
  if (const size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  std::string_view path = text.substr(colon + 1);
  path = path.substr(0, path.find_first_of("?#"));
  return HostAndPath{text::to_lower(host), std::string(without_leading_slashes(path))};
}

bool has_white_space(std::string_view s) {
  int32_t i = 0;
  const auto n = static_cast<int32_t>(s.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    // U8_NEXT moves i forward and gives a negative value for malformed bytes, which are passed
    // over.
    if (c >= 0 && text::is_white_space(static_cast<char32_t>(c))) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> remote_identity(std::string_view address) {
  const std::string text = text::trim(address);
  auto parts = text.find("://") != std::string::npos ? from_url(text) : from_short_form(text);
  if (!parts) return std::nullopt;
  std::string& path = parts->path;
  while (!path.empty() && path.back() == '/') path.pop_back();
  // Trailing slashes are gone by now, so "Repo.git/" also loses its suffix. Only one is removed:
  // "a.git.git" becomes "a.git".
  if (path.ends_with(".git")) path.resize(path.size() - 4);
  // Checked after trimming, since that can empty the path: "host:.git" ends up with none and is
  // refused.
  if (parts->host_key.empty() || has_white_space(parts->host_key) || path.empty() ||
      path.find('@') != std::string::npos) {
    return std::nullopt;
  }
  return parts->host_key + "/" + path;
}

}  // namespace tarvo::catalog::inventory
