#include "auto_router/jev.h"

#include "auto_router/api.h"
#include "support/http.h"
#include "support/text.h"

namespace tarvo::auto_router {

namespace {

using Steady = std::chrono::steady_clock;

constexpr size_t kLongestAnswer = 4u << 20;

uint64_t elapsed_ms(Steady::time_point since) {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - since).count());
}

}  // namespace

Result<RouterDecision> classify(std::string_view prompt, std::string_view key, double threshold) {
  const std::string trimmed = text::trim(prompt);
  if (trimmed.empty()) return fail(kEmptyPrompt);
  if (text::char_count(prompt) > kLongestPrompt) return fail(kLongPrompt);
  const auto limit = router_limit(12);
  const auto base = api_base();
  auto client = base ? http::Client::create(client_options(*base, limit)) : Result<http::Client>(fail(""));
  if (!client) return fail(kNoJevClient);
  // A key that would end its header line early is not sent at all.
  if (!fits_in_header(key)) return fail(kJevUnreachable);
  const auto started = Steady::now();
  auto response = client->post(base->url + std::string(kDecisionsPath),
                               {{"Authorization", "Bearer " + std::string(key)}, {"Content-Type", "application/json"}},
                               decision_request_body(trimmed));
  if (!response) {
    // The client's own text is not shown; the whole exchange has one limit,
    // so a failure that came at or past it is the limit.
    return fail(std::string(Steady::now() - started >= limit ? kJevTimedOut : kJevUnreachable));
  }
  auto body = http::read_bounded(*response, kLongestAnswer);
  if (!body || body->over_limit) return fail(kJevBadAnswer);
  return read_jev_answer(body->status, body->body, key, threshold, elapsed_ms(started));
}

}  // namespace tarvo::auto_router
