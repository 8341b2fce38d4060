// The script's output and exit read into an answer, apart from the process
// so that both can be checked on any bytes.
#include <cmath>

#include "auto_router/vovo.h"
#include "support/text.h"

namespace tarvo::auto_router {

void VovoOutput::line(const std::string& text) {
  if (text.starts_with(kVovoMarker)) {
    // A progress line whose remainder is not JSON is dropped.
    if (auto event = json::parse_json(std::string_view(text).substr(kVovoMarker.size()))) on_event_(*event);
    return;
  }
  if (!text::trim(text).empty()) result_ = text;
}

Result<std::string> vovo_answer(bool exited_zero, const std::string& result, std::string_view stderr_bytes) {
  if (exited_zero) {
    if (!json::parse_json(result)) return fail(kVovoBadAnswer);
    return result;
  }
  // The script's own message, untrimmed (it ends with a line feed).
  std::string shown = text::take_chars(text::lossy_utf8(stderr_bytes), kStderrShown);
  if (text::trim(shown).empty()) return fail(kVovoUnfinished);
  return fail(std::move(shown));
}

std::string classify_request(std::string_view prompt, double threshold) {
  Json request = Json::object();
  request["confidenceThreshold"] = std::isfinite(threshold) ? Json(threshold) : Json(nullptr);
  request["prompt"] = std::string(prompt);
  return json::dump_compact(request);
}

}  // namespace tarvo::auto_router
