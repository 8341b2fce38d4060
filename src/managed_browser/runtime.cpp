#include "managed_browser/runtime.h"

#include <cstdint>

namespace tarvo::managed_browser {

namespace {

constexpr size_t kTokenLength = 64;
// A page result carries a JPEG of the viewport; anything far larger is no
// answer of our host.
constexpr size_t kLongestReply = 64u << 20;

bool is_hex_token(std::string_view token) {
  if (token.size() != kTokenLength) return false;
  for (char c : token) {
    // Lower case only, as the host writes it and the MCP server reads it.
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (!hex) return false;
  }
  return true;
}

// The one form the host writes, "http://127.0.0.1:<port>/action" with a port
// of 1 to 65535 and no leading zero; the MCP server's reader keeps the same
// rule. Nothing that two URL readers could read apart is spelt in it.
bool is_host_endpoint(std::string_view url) {
  constexpr std::string_view kStart = "http://127.0.0.1:";
  constexpr std::string_view kPath = "/action";
  if (url.size() <= kStart.size() + kPath.size() || !url.starts_with(kStart) || !url.ends_with(kPath)) return false;
  const std::string_view port = url.substr(kStart.size(), url.size() - kStart.size() - kPath.size());
  if (port.size() > 5 || port.front() == '0') return false;
  uint32_t value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value <= 65535;
}

CallOutcome error(std::string_view text) { return {.kind = CallOutcome::Kind::error, .error = std::string(text)}; }

}  // namespace

std::optional<RuntimeTarget> runtime_target(const Json& record) {
  if (!record.is_object()) return std::nullopt;
  const auto url = record.find("url");
  const auto token = record.find("token");
  const std::string url_text = url != record.end() && url->is_string() ? url->get<std::string>() : std::string();
  if (token == record.end() || !token->is_string()) return std::nullopt;
  const std::string token_text = token->get<std::string>();
  if (!is_hex_token(token_text) || !is_host_endpoint(url_text)) return std::nullopt;
  return RuntimeTarget{.url = url_text, .token = token_text};
}

Result<http::Client> browser_client() {
  http::Options options;
  options.connect_timeout = kConnectLimit;
  options.total_timeout = kActionLimit;
  options.protocols = "http";
  return http::Client::create(std::move(options));
}

CallOutcome call_runtime(http::Client& client, const Json& record, std::string_view action, const Json& args) {
  const auto target = runtime_target(record);
  if (!target) return error(kBadRuntime);
  const Json request = {{"action", std::string(action)}, {"args", args}};
  auto response = client.post(target->url,
                              {{"Authorization", "Bearer " + target->token}, {"Content-Type", "application/json"}},
                              json::dump_compact(request));
  if (!response) return {};
  auto body = http::read_bounded(*response, kLongestReply);
  if (!body) return {};
  if (body->over_limit) return error(kBadReply);
  return reply_outcome(body->status, body->body);
}

CallOutcome reply_outcome(long status, std::string_view body) {
  auto reply = json::parse_json(body);
  if (!reply) return error(kBadReply);
  if (status < 200 || status > 299) {
    const auto message = reply->is_object() ? reply->find("error") : reply->end();
    if (reply->is_object() && message != reply->end() && message->is_string()) return error(message->get<std::string>());
    return error(kActionFailed);
  }
  // The command adds its own keys to the reply, which only an object takes.
  if (!reply->is_object()) return error(kBadReply);
  return {.kind = CallOutcome::Kind::reply, .reply = std::move(*reply)};
}

}  // namespace tarvo::managed_browser
