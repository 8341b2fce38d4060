// The managed browser's runtime record rule on any URL and token (input:
// the URL, a line feed, the token): a record passes only with an http URL
// on 127.0.0.1 whose path is /action and a token of 64 lower-case hex
// digits, the form the host writes, and a record of that form always passes.
#include <charconv>

#include "fuzz_support.h"
#include "managed_browser/runtime.h"
#include "support/json.h"
#include "support/url.h"

namespace {

using tarvo::fuzz::shown;

bool is_hex_token(std::string_view token) {
  if (token.size() != 64) return false;
  for (char c : token) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// "http://127.0.0.1:<port>/action" with a port from 1 to 65535, written
// without a leading zero.
bool plain_endpoint(std::string_view url) {
  constexpr std::string_view head = "http://127.0.0.1:", tail = "/action";
  if (!url.starts_with(head) || !url.ends_with(tail) || url.size() <= head.size() + tail.size()) return false;
  const std::string_view digits = url.substr(head.size(), url.size() - head.size() - tail.size());
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  return ec == std::errc() && end == digits.data() + digits.size() && digits.size() <= 5 && digits[0] != '0' &&
         port >= 1 && port <= 65535;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::string url(input.substr(0, newline));
  const std::string token(newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1));
  const tarvo::Json record = {{"pid", 1}, {"url", url}, {"token", token}};
  const auto target = tarvo::managed_browser::runtime_target(record);
  const bool plain = plain_endpoint(url) && is_hex_token(token);
  FUZZ_CHECK(target.has_value() == plain, (plain ? "refused " : "accepted ") << shown(input));
  if (!target) return 0;
  FUZZ_CHECK(is_hex_token(target->token) && target->token == token, "token of " << shown(input));
  FUZZ_CHECK(target->url == url, "url of " << shown(input));
  // Where a WHATWG reader sees an address at all, it is the same one; the
  // HTTP client refuses to send to an address the two read apart.
  if (const auto parsed = tarvo::url::parse(url)) {
    FUZZ_CHECK(parsed->scheme == "http" && parsed->host == "127.0.0.1" && parsed->path == "/action",
               "accepted " << shown(url) << ", read as " << shown(tarvo::url::serialize(*parsed)));
  }
  return 0;
}
