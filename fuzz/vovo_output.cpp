// The local classifier's output on any bytes: its lines read as the runner
// reads them (progress events and the result candidate), the answer of a run
// from its exit and standard error, and the result read as a decision.
// The events are exactly the JSON remainders of the marked lines, in order;
// the result is the last unmarked line that is not blank; the answer is
// that result when the run exited with 0 and it is JSON, else the fixed
// bad-answer text, and a failed run shows the first 700 characters of its
// standard error (the unfinished text when those are blank); a decision
// read back reads the same again once written.
#include "auto_router/decision.h"
#include "auto_router/vovo.h"
#include "fuzz_support.h"
#include "support/lossy_lines.h"
#include "support/text.h"

namespace {

using tarvo::fuzz::shown;
namespace ar = tarvo::auto_router;

// What the lines call for, read plainly: the marked lines' JSON and the
// last unmarked non-blank line.
struct Expected {
  std::vector<tarvo::Json> events;
  std::string result;
};

Expected expected_of(const std::vector<std::string>& lines) {
  Expected want;
  for (const std::string& line : lines) {
    if (line.starts_with(ar::kVovoMarker)) {
      if (auto event = tarvo::json::parse_json(std::string_view(line).substr(ar::kVovoMarker.size()))) {
        want.events.push_back(std::move(*event));
      }
    } else if (!tarvo::text::trim(line).empty()) {
      want.result = line;
    }
  }
  return want;
}

// The answer a run calls for, as documented.
std::string expected_answer(bool exited_zero, const std::string& result, std::string_view stderr_bytes) {
  if (exited_zero) return tarvo::json::parse_json(result) ? result : std::string(ar::kVovoBadAnswer);
  const std::string shown_text = tarvo::text::take_chars(tarvo::text::lossy_utf8(stderr_bytes), ar::kStderrShown);
  return tarvo::text::trim(shown_text).empty() ? std::string(ar::kVovoUnfinished) : shown_text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  const bool exited_zero = in.flag();
  const std::string_view stderr_bytes = in.text(1000);
  const std::string_view out = in.rest();

  std::vector<tarvo::Json> events;
  ar::VovoOutput output([&events](const tarvo::Json& event) { events.push_back(event); });
  std::vector<std::string> lines;
  for (size_t start = 0; start < out.size();) {
    size_t end = out.find('\n', start);
    if (end == std::string_view::npos) end = out.size();
    lines.push_back(tarvo::lossy_lines::line_text(out.substr(start, end - start)));
    output.line(lines.back());
    start = end + 1;
  }
  const Expected want = expected_of(lines);
  FUZZ_CHECK(events == want.events,
             events.size() << " events, " << want.events.size() << " expected in " << shown(out));
  const std::string& result = output.result();
  FUZZ_CHECK(result == want.result, "result " << shown(result) << " of " << shown(out));

  const auto answer = ar::vovo_answer(exited_zero, result, stderr_bytes);
  FUZZ_CHECK(answer.has_value() == (exited_zero && tarvo::json::parse_json(result).has_value()),
             "answer of " << shown(result));
  FUZZ_CHECK((answer ? *answer : answer.error()) == expected_answer(exited_zero, result, stderr_bytes),
             "answer " << shown(answer ? *answer : answer.error()) << " for " << shown(stderr_bytes));
  FUZZ_CHECK(tarvo::text::char_count(answer ? *answer : answer.error()) <= ar::kStderrShown || exited_zero,
             "a long failure");

  if (const auto decision = ar::read_router_decision(std::string_view(result))) {
    const std::string written = tarvo::json::dump_compact(ar::kRouterDecision.encode(*decision));
    const auto again = ar::read_router_decision(std::string_view(written));
    FUZZ_CHECK(again && tarvo::json::dump_compact(ar::kRouterDecision.encode(*again)) == written, "round trip of " << shown(result));
  }
  return 0;
}
