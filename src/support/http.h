// Small HTTP client calls over libcurl. A request has one deadline for the
// whole exchange, never follows a redirect (a 3xx is answered as it is),
// and keeps any bearer token out of every text it returns.
//
//   http::StatusRequest request{.url = endpoint, .timeout = 5s, .bearer_token = token};
//   auto status = http::get_status(request);
//   if (!status && status.error().kind == http::FailureKind::timeout) ...
//
// Calls block the calling thread; run them on the blocking pool.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>

namespace tarvo::http {

enum class FailureKind {
  setup,      // the client could not be built
  timeout,    // the deadline passed
  transport,  // anything else before a status arrived
};

struct Failure {
  FailureKind kind;
  std::string text;  // the client's own wording; never holds the token
};

struct StatusRequest {
  std::string url;
  std::chrono::milliseconds timeout{5000};
  // Sent as "Authorization: Bearer <token>" when set.
  std::optional<std::string> bearer_token{};
};

// A GET without a body that answers the response's status code as soon as
// its head has arrived; the body is never read.
std::expected<long, Failure> get_status(const StatusRequest& request);

}  // namespace tarvo::http
