#include "managed_browser/runtime.h"

#include <curl/curl.h>

#include <memory>

namespace tarvo::managed_browser {

namespace {

constexpr size_t kTokenLength = 64;
// A page result carries a JPEG of the viewport; anything far larger is no
// answer of our host.
constexpr size_t kLongestReply = 64u << 20;

bool is_hex_token(std::string_view token) {
  if (token.size() != kTokenLength) return false;
  for (char c : token) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

std::optional<std::string> url_part(CURLU* parsed, CURLUPart which) {
  char* value = nullptr;
  if (curl_url_get(parsed, which, &value, 0) != CURLUE_OK || !value) return std::nullopt;
  std::string text(value);
  curl_free(value);
  return text;
}

// The request goes where curl reads the address; the client refuses one
// that its own URL reader reads apart, so the record is refused here too.
bool is_host_endpoint(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  if (!parsed || url.find('\0') != std::string::npos || !http::read_alike_by_curl(url)) return false;
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  return url_part(parsed.get(), CURLUPART_SCHEME) == "http" && url_part(parsed.get(), CURLUPART_HOST) == "127.0.0.1" &&
         url_part(parsed.get(), CURLUPART_PATH) == "/action";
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
