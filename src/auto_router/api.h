// Where the OpenRouter API answers and how the router reaches it. The
// address is a setting read at every call (TARVO_OPENROUTER_URL, by default
// the public service), so that a test points it at a local server. Plain
// http is accepted only for a loopback host: the bearer key never travels
// in the clear over a network.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "support/http.h"

namespace tarvo::auto_router {

inline constexpr const char* kApiUrlSetting = "TARVO_OPENROUTER_URL";
inline constexpr std::string_view kDefaultApiUrl = "https://openrouter.ai";

struct ApiBase {
  std::string url;  // without a trailing slash
  std::string protocols;
};

// The configured address, or nothing when it cannot be used.
std::optional<ApiBase> api_base();

// `seconds` of wall time, as long as a test made one second.
std::chrono::milliseconds router_limit(int seconds);

// Client options for one request family: no redirect is followed, TLS
// peers are verified, the whole request bounded by `total`.
http::Options client_options(const ApiBase& base, std::chrono::milliseconds total);

// Whether a key can stand in an Authorization header as it is.
bool fits_in_header(std::string_view key);

}  // namespace tarvo::auto_router
