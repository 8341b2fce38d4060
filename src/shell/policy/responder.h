// The asset responder: answers every request on the application's own
// origin from the asset table.
//
// The path is cut at "?"/"#", freed of the origin and one trailing "/",
// percent-decoded; then "/p", "/p.html", "/p/index.html" and finally the
// entry page "/index.html" are tried. HTML pages carry the page policy.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/policy/asset_table.h"
#include "support/result.h"

namespace tarvo::shell::policy {

struct AssetResponse {
  std::string key;           // the table key finally used
  std::string body;
  std::string content_type;
  std::optional<std::string> content_security_policy;
  std::string allow_origin;  // "Access-Control-Allow-Origin"
};

// Fails only when the entry page itself is missing.
Result<AssetResponse> respond(const AssetProvider& assets, std::string_view uri, std::string_view origin,
                              std::string_view window_origin);

// The request path as the rules read it: "index.html" for the bare origin.
std::string request_path(std::string_view uri, std::string_view origin);

// Percent-decoding; invalid UTF-8 in the result becomes U+FFFD.
std::string percent_decode(std::string_view text);

// From the bytes sent and the requested path (not the key finally used).
std::string content_type(std::string_view requested_path, std::string_view bytes);

}  // namespace tarvo::shell::policy
