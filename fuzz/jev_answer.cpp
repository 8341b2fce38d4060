// Jev's answer on any status and body: a decision within its bounds, or one
// of the fixed failure texts. The key never appears in any text: every
// "KEY" in the body stands for it, so service messages carry it often.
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
