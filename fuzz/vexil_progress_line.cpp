// A generator output line: forwarded only as an object with a text `type`
// and our requestId, keys sorted, and forwarding the event's own text again
// gives the same event.
#include "fuzz_support.h"
#include "vexil/progress.h"

namespace {

using tarvo::fuzz::shown;
namespace vexil = tarvo::vexil;
constexpr std::string_view kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto event = vexil::progress_event(text, kId);
  if (!event) return 0;
  FUZZ_CHECK(event->is_object() && (*event)["type"].is_string(), "event " << shown(event->dump()));
  FUZZ_CHECK((*event)["requestId"] == kId, "requestId of " << shown(event->dump()));
  FUZZ_CHECK(tarvo::json::dump_sorted(*event) == event->dump(), "keys not sorted in " << shown(event->dump()));
  const std::string again_text = event->dump(-1, ' ', false, tarvo::Json::error_handler_t::replace);
  const auto again = vexil::progress_event(again_text, kId);
  FUZZ_CHECK(again && *again == *event, shown(again_text) << " is not forwarded the same");
  return 0;
}
