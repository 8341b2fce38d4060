#include "auto_router/choice.h"

#include "auto_router/jev.h"
#include "auto_router/key_store.h"
#include "auto_router/vovo.h"

namespace tarvo::auto_router {

Result<RouterDecision> classify_auto_prompt_blocking(const AppHandle& app, const ClassifyRequest& request) {
  const double threshold = request.confidence_threshold.value_or(kDefaultThreshold);
  if (request.classifier_mode == "vovo-local") {
    const std::string output = TRY(classify_vovo_prompt(app, request.prompt, threshold));
    auto decision = read_router_decision(std::string_view(output));
    if (!decision) return fail(kVovoBadDecision);
    return decision;
  }
  // The key is looked up before the prompt is looked at.
  const auto key = TRY(read_secret(app));
  if (!key) return fail(kRemoteNeedsKey);
  return classify(request.prompt, *key, threshold);
}

Result<RouterDecision> test_auto_router_blocking(const AppHandle& app) {
  const auto key = TRY(read_secret(app));
  if (!key) return fail(kTestNeedsKey);
  return classify(kTestPrompt, *key, kDefaultThreshold);
}

}  // namespace tarvo::auto_router
