#include "auto_router/api.h"

#include "support/env.h"
#include "support/test_hooks.h"
#include "support/url.h"

namespace tarvo::auto_router {

std::optional<ApiBase> api_base() {
  std::string text = env::value(kApiUrlSetting).value_or(std::string(kDefaultApiUrl));
  while (text.ends_with('/')) text.pop_back();
  const auto parsed = url::parse(text);
  if (!parsed) return std::nullopt;
  if (parsed->scheme == "https") return ApiBase{text, "https"};
  const bool loopback = parsed->host == "127.0.0.1" || parsed->host == "localhost" || parsed->host == "[::1]";
  if (parsed->scheme == "http" && loopback) return ApiBase{text, "http"};
  return std::nullopt;
}

std::chrono::milliseconds router_limit(int seconds) {
  // Test builds' tests shorten one of these seconds; the texts keep naming
  // the seconds as written.
  return std::chrono::milliseconds(test_hooks::positive(test_hooks::Hook::router_second_ms).value_or(1000) * seconds);
}

http::Options client_options(const ApiBase& base, std::chrono::milliseconds total) {
  http::Options options;
  options.user_agent = "Tarvo";
  options.connect_timeout = total;
  options.total_timeout = total;
  options.protocols = base.protocols;
  return options;
}

bool fits_in_header(std::string_view key) {
  for (unsigned char c : key) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

}  // namespace tarvo::auto_router
