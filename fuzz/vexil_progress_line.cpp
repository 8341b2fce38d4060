// A generator output line: forwarded only as an object with a text `type`
// and our requestId, keys sorted, and forwarding the event's text as the
// project writes it gives the same event.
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
  // The event goes out through the project's writer, which spells numbers
  // its own way (1e20, not 1e+20): its text is what is compared.
  const std::string written = tarvo::json::dump_compact(*event);
  FUZZ_CHECK(event->is_object() && event->at("type").is_string(), "event " << shown(written));
  FUZZ_CHECK(event->at("requestId") == kId, "requestId of " << shown(written));
  FUZZ_CHECK(tarvo::json::dump_sorted(*event) == written, "keys not sorted in " << shown(written));
  const auto again = vexil::progress_event(written, kId);
  FUZZ_CHECK(again && *again == *event, shown(written) << " is not forwarded the same");
  return 0;
}
