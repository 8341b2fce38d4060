// Jev's answer on any status and body: a decision within its bounds, or one
// of the fixed failure texts. The key never appears in any text: every
// "KEY" in the body stands for it, so service messages carry it often. And
// the answer is the body's own, walked here member by member: the tier,
// confidence, category, tokens, cost and model of a decision; the service's
// message (the key masked, cut to 300 characters) of a failed status; the
// fixed texts only for a body that is not JSON or a tier that is none of
// the three.
#include <array>
#include <cmath>

#include "auto_router/jev.h"
#include "fuzz_support.h"
#include "support/text.h"

namespace {

using tarvo::fuzz::shown;
namespace ar = tarvo::auto_router;

std::string replaced(std::string_view body, const std::string& key) {
  std::string out;
  for (size_t i = 0; i < body.size();) {
    if (body.substr(i, 3) == "KEY") {
      out += key;
      i += 3;
    } else {
      out.push_back(body[i++]);
    }
  }
  return out;
}

// The member at `path` when every step is an object holding the next key.
const tarvo::Json* member(const tarvo::Json& root, std::initializer_list<const char*> path) {
  const tarvo::Json* node = &root;
  for (const char* key : path) {
    if (!node->is_object() || !node->contains(key)) return nullptr;
    node = &(*node)[key];
  }
  return node;
}

bool text_among(const tarvo::Json* value, std::initializer_list<const char*> allowed) {
  return value && value->is_string() && std::ranges::find(allowed, value->get<std::string>()) != allowed.end();
}

// A decision holds the body's own members.
void check_members(const tarvo::Json& doc, const tarvo::auto_router::RouterDecision& decision, std::string_view body) {
  const tarvo::Json* tier = member(doc, {"answers", "complexity", "choice"});
  FUZZ_CHECK(text_among(tier, {"light", "standard", "complex"}) && *tier == decision.proposed_tier,
             "tier of " << shown(body));
  const tarvo::Json* confidence = member(doc, {"answers", "complexity", "confidence"});
  FUZZ_CHECK(confidence && confidence->is_number()
                 ? decision.confidence == std::clamp(confidence->get<double>(), 0.0, 1.0)
                 : !decision.confidence,
             "confidence of " << shown(body));
  const tarvo::Json* category = member(doc, {"answers", "benchmark", "choice"});
  FUZZ_CHECK(decision.benchmark_category ==
                 (text_among(category, {"coding", "agentic", "intelligence"}) ? category->get<std::string>()
                                                                               : "intelligence"),
             "category of " << shown(body));
  const tarvo::Json* tokens = member(doc, {"usage", "input_tokens"});
  const bool whole = tokens && (tokens->is_number_unsigned() || (tokens->is_number_integer() && *tokens >= 0));
  FUZZ_CHECK(whole ? decision.input_tokens == tokens->get<uint64_t>() : !decision.input_tokens,
             "tokens of " << shown(body));
  const tarvo::Json* cost = member(doc, {"usage", "cost"});
  FUZZ_CHECK(cost && cost->is_number() ? decision.cost_usd == cost->get<double>() : !decision.cost_usd,
             "cost of " << shown(body));
  const tarvo::Json* model = member(doc, {"model"});
  FUZZ_CHECK(decision.model == (model && model->is_string() ? model->get<std::string>()
                                                            : std::string(tarvo::auto_router::kJevModel)),
             "model of " << shown(body));
}

// The failure a body and status call for.
std::string expected_failure(long status, const tarvo::Json* doc, const std::string& key) {
  namespace ar = tarvo::auto_router;
  if (!doc) return std::string(ar::kJevBadAnswer);
  if (status >= 200 && status <= 299) return std::string(ar::kJevBadTier);
  const tarvo::Json* message = member(*doc, {"error", "message"});
  std::string text = message && message->is_string() ? message->get<std::string>() : "falha no OpenRouter";
  std::string masked;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, key.size(), key) == 0) {
      masked += ar::kKeyMask;
      i += key.size();
    } else {
      masked.push_back(text[i++]);
    }
  }
  return "OpenRouter respondeu HTTP " + std::to_string(status) + ": " + tarvo::text::take_chars(masked, 300);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  const long status = 100 + static_cast<long>((in.byte() << 8 | in.byte()) % 500);
  const double threshold = in.byte() / 100.0;
  // An OpenRouter-shaped key: no bracket or blank, so no fixed text holds it.
  std::string key = "sk-or-v1-";
  for (unsigned char c : in.text(16)) key += "0123456789abcdef"[c % 16];
  const std::string body = replaced(in.rest(), key);

  const auto decision = ar::read_jev_answer(status, body, key, threshold, 3);
  const auto doc = tarvo::json::parse_json(body);
  if (decision) {
    FUZZ_CHECK(doc.has_value(), "a decision from " << shown(body));
    check_members(*doc, *decision, body);
  } else {
    FUZZ_CHECK(decision.error() == expected_failure(status, doc ? &*doc : nullptr, key),
               "failure " << shown(decision.error()) << " for " << status << " " << shown(body));
  }
  if (!decision) {
    const std::string& error = decision.error();
    FUZZ_CHECK(error.find(key) == std::string::npos, "the key in " << shown(error));
    if (error.starts_with("OpenRouter respondeu HTTP ")) {
      const std::string message = error.substr(error.find(": ") + 2);
      FUZZ_CHECK(tarvo::text::char_count(message) <= 300, "a long message " << shown(error));
      FUZZ_CHECK(status < 200 || status > 299, "a status failure for " << status);
    } else {
      FUZZ_CHECK(error == ar::kJevBadAnswer || error == ar::kJevBadTier, "an unknown failure " << shown(error));
    }
    return 0;
  }
  FUZZ_CHECK(status >= 200 && status <= 299, "a decision for status " << status);
  const std::array<std::string, 3> tiers = {"light", "standard", "complex"};
  const std::array<std::string, 3> categories = {"coding", "agentic", "intelligence"};
  FUZZ_CHECK(std::ranges::find(tiers, decision->proposed_tier) != tiers.end(), "tier " << decision->proposed_tier);
  FUZZ_CHECK(decision->tier == decision->proposed_tier || decision->tier == "uncertain", "tier " << decision->tier);
  FUZZ_CHECK(std::ranges::find(categories, decision->benchmark_category) != categories.end(), "category");
  if (decision->confidence) {
    FUZZ_CHECK(*decision->confidence >= 0 && *decision->confidence <= 1, "confidence " << *decision->confidence);
  }
  FUZZ_CHECK(decision->tier == "uncertain" || *decision->confidence >= std::clamp(threshold, 0.5, 0.95),
             "a tier under the threshold");
  FUZZ_CHECK(decision->source == "jev", "source");
  return 0;
}
