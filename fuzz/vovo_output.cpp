// The local classifier's output on any bytes: its lines read as the runner
// reads them (progress events and the result candidate), the answer of a run
// from its exit and standard error, and the result read as a decision.
// Events come only from marked lines; the result is never a marked or blank
// line; a failure shows at most 700 characters of standard error; a
// decision read back reads the same again once written.
#include "auto_router/decision.h"
#include "auto_router/vovo.h"
#include "fuzz_support.h"
#include "support/lossy_lines.h"
#include "support/text.h"

namespace {

using tarvo::fuzz::shown;
namespace ar = tarvo::auto_router;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  const bool exited_zero = in.flag();
  const std::string_view stderr_bytes = in.text(1000);
  const std::string_view out = in.rest();

  size_t marked = 0;
  size_t events = 0;
  ar::VovoOutput output([&events](const tarvo::Json& event) {
    ++events;
    FUZZ_CHECK(tarvo::json::parse_json(tarvo::json::dump_compact(event)), "an event that does not write back");
  });
  for (size_t start = 0; start < out.size();) {
    size_t end = out.find('\n', start);
    if (end == std::string_view::npos) end = out.size();
    const std::string line = tarvo::lossy_lines::line_text(out.substr(start, end - start));
    marked += line.starts_with(ar::kVovoMarker) ? 1 : 0;
    output.line(line);
    start = end + 1;
  }
  FUZZ_CHECK(events <= marked, "an event from an unmarked line in " << shown(out));
  const std::string& result = output.result();
  FUZZ_CHECK(!result.starts_with(ar::kVovoMarker), "a marked result from " << shown(out));
  FUZZ_CHECK(result.empty() || !tarvo::text::trim(result).empty(), "a blank result from " << shown(out));

  const auto answer = ar::vovo_answer(exited_zero, result, stderr_bytes);
  if (answer) {
    FUZZ_CHECK(exited_zero && *answer == result, "an answer that is not the result");
  } else if (!exited_zero && answer.error() != ar::kVovoUnfinished) {
    FUZZ_CHECK(tarvo::text::char_count(answer.error()) <= ar::kStderrShown, "a long failure");
    FUZZ_CHECK(tarvo::text::lossy_utf8(stderr_bytes).starts_with(answer.error()), "a failure not from stderr");
  }

  if (const auto decision = ar::read_router_decision(std::string_view(result))) {
    const std::string written = tarvo::json::dump_compact(ar::kRouterDecision.encode(*decision));
    const auto again = ar::read_router_decision(std::string_view(written));
    FUZZ_CHECK(again && tarvo::json::dump_compact(ar::kRouterDecision.encode(*again)) == written, "round trip of " << shown(result));
  }
  return 0;
}
