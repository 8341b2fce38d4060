// Progress lines of the Builder host: only an object of this batch (its
// goal id and request time) after the exact prefix passes, and the stamped
// event is written with sorted keys, its sequence and its event id.
#include "builder/progress.h"
#include "fuzz_support.h"

namespace {

using tarvo::Json;
namespace builder = tarvo::builder;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  const uint64_t sequence = 1 + in.byte();
  const std::string_view line = in.rest();
  auto event = builder::accept_progress_line(line, "g1", 7);
  if (!event) return 0;
  FUZZ_CHECK(line.starts_with(builder::kEventPrefix), tarvo::fuzz::shown(line));
  FUZZ_CHECK(event->is_object(), tarvo::fuzz::shown(line));
  FUZZ_CHECK((*event)["goalId"] == "g1", tarvo::fuzz::shown(line));
  FUZZ_CHECK((*event)["requestedAt"].is_number_unsigned() && (*event)["requestedAt"] == 7, tarvo::fuzz::shown(line));
  FUZZ_CHECK(!builder::accept_progress_line(line, "g1", 8) && !builder::accept_progress_line(line, "g2", 7),
             tarvo::fuzz::shown(line));

  const Json stamped = builder::stamp_event(*event, "g1", 7, sequence);
  FUZZ_CHECK(stamped["sequence"] == sequence, tarvo::fuzz::shown(line));
  FUZZ_CHECK(stamped["eventId"] == "g1:7:" + std::to_string(sequence), tarvo::fuzz::shown(line));
  std::string previous;
  bool first = true;
  for (const auto& [key, value] : stamped.items()) {
    FUZZ_CHECK(first || previous < key, "keys out of order: " << previous << " " << key);
    previous = key;
    first = false;
  }
  return 0;
}
