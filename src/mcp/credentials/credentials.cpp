#include "mcp/credentials/credentials.h"

#include <string_view>

#include "support/url.h"

namespace tarvo::mcp {

namespace {

constexpr std::string_view kCredentialMembers[] = {"env",  "headers", "http_headers",
                                                   "auth", "oauth",   "bearer_token_env_var"};

bool holds_anything(const Json& value) {
  if (value.is_null() || (value.is_boolean() && !value.get<bool>())) return false;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  return !value.empty();  // objects and lists; other scalars are never empty
}

bool address_holds_login(const Json& url) {
  if (!url.is_string()) return false;
  const auto parsed = url::parse(url.get_ref<const std::string&>());
  return parsed && (!parsed->username.empty() || !parsed->password.empty());
}

}  // namespace

bool entry_holds_credentials(const Json& entry) {
  if (!entry.is_object()) return false;
  for (std::string_view key : kCredentialMembers) {
    const auto found = entry.find(key);
    if (found != entry.end() && holds_anything(*found)) return true;
  }
  const auto url = entry.find("url");
  return url != entry.end() && address_holds_login(*url);
}

}  // namespace tarvo::mcp
