/*
 * Normalises a Hindsight base URL and asks that server whether it is ready. The readiness test
 * cleans the URL first, appends the health path, finds a bearer token in the environment or the
 * agent's configuration, and turns each kind of failure into its own user-facing text.
 */
#include "vund/memory/hindsight.h"

#include "support/http.h"
#include "support/text.h"
#include "support/url.h"
#include "vund/config.h"
#include "vund/memory/settings.h"

namespace tarvo::vund::memory {

namespace {

std::string strip_trailing_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// An answer that is one JSON object without a text "value": the agent has
// no token set, and its JSON line is not one.
bool reports_no_value(const std::string& printed) {
  auto parsed = json::parse_json(printed);
  if (!parsed || !parsed->is_object()) return false;
  auto value = parsed->find("value");
  return value == parsed->end() || value->is_null();
}

// The bearer token: HINDSIGHT_API_TOKEN, else the agent's own setting when
// it reads and is not blank. Failures while looking are not reported.
std::optional<std::string> hindsight_token(const std::optional<std::string>& binary) {
  // A token in the environment wins, and the agent is then not run at all.
  if (auto token = env_setting("HINDSIGHT_API_TOKEN")) return token;
  auto printed = run_config(binary, {"config", "get", "hindsight.apiToken", "--json"});
  // Tested before parsing: for {"value":null} parse_config_value would fall back to the last
  // printed line and return the JSON itself as the token.
  if (!printed || reports_no_value(*printed)) return std::nullopt;
  auto value = parse_config_value(*printed);
  if (!value || text::trim(*value).empty()) return std::nullopt;
  return *value;
}

}  // namespace

Result<std::string> clean_hindsight_url(std::string_view input) {
  auto parsed = url::parse(text::trim(input));
  if (!parsed) return fail(kUrlInvalid);
  const bool allowed = (parsed->scheme == "http" || parsed->scheme == "https") && parsed->host &&
                       !parsed->host->empty() && parsed->username.empty() && parsed->password.empty() && !parsed->query &&
                       !parsed->fragment;
  if (!allowed) return fail(kUrlNotAllowed);
  // A path of "/api//" becomes "/api". A path of slashes alone is emptied, set to "/" for
  // serialising, and loses that slash in the final strip, so callers can append a path that begins
  // with "/".
  parsed->path = strip_trailing_slashes(parsed->path);
  if (parsed->path.empty()) parsed->path = "/";
  return strip_trailing_slashes(url::serialize(*parsed));
}

Result<HindsightReadiness> test_vund_hindsight_blocking(const std::optional<std::string>& binary, const std::string& url,
                                          std::chrono::milliseconds timeout) {
  const std::string base = TRY(clean_hindsight_url(url));
  auto endpoint = url::parse(base + "/health/ready");
  if (!endpoint) return fail(kReadinessUrlInvalid);
  const std::string endpoint_text = url::serialize(*endpoint);

  // The token lookup finishes before the request starts; `timeout` is passed to the request alone.
  auto status = http::get_status({.url = endpoint_text, .timeout = timeout, .bearer_token = hindsight_token(binary)});
  if (!status) {
    const http::Failure& failure = status.error();
    if (failure.kind == http::FailureKind::timeout) return fail(kReadinessTimedOut);
    if (failure.kind == http::FailureKind::setup) return fail(std::string(kHttpSetupFailed) + failure.text);
    return fail(std::string(kUnreachable) + failure.text);
  }
  // A redirect answer such as 302 counts as not ready, like any other status outside 200 to 299.
  // Failures come back as errors, so a returned HindsightReadiness has ok set to true.
  if (*status < 200 || *status > 299) {
    return fail("Hindsight respondeu HTTP " + std::to_string(*status) +
                ". Confira endpoint, token e prontidão do banco.");
  }
  return HindsightReadiness{true, *status, endpoint_text};
}

}  // namespace tarvo::vund::memory
