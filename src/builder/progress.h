// Progress events of a batch: the host's progress lines, the sequence the
// native side stamps on the accepted ones, and the progress log they are
// appended to and read back from.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "builder/batch_records.h"
#include "registry/event.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::builder {

inline constexpr std::string_view kEventPrefix = "__TARVO_BUILDER_EVENT__";
// The host's own event, stamped (stamp_event) and passed through whole.
inline constexpr auto kProgressEvent = event<kBuilderProgressAnswer>("tarvo://builder-progress");
// The progress command reads no larger log and answers the last this many.
inline constexpr uint64_t kProgressLogLimit = 4 * 1024 * 1024;
inline constexpr size_t kProgressEventsKept = 400;

// Whether a host output line is a progress line (whatever follows).
bool is_progress_line(std::string_view line);

// The event of a progress line when it belongs to this batch: an object
// whose `goalId` is this goal id and `requestedAt` this request time.
// Other lines, other batches' events and unparsable rests give nothing.
std::optional<Json> accept_progress_line(std::string_view line, std::string_view goal_id, uint64_t requested_at);

// Adds `sequence` and `eventId` ("{goalId}:{requestedAt}:{sequence}") and
// sorts the keys, as the event is emitted and logged.
Json stamp_event(Json event, std::string_view goal_id, uint64_t requested_at, uint64_t sequence);

// Appends one compact line to the progress log (created 0600: it records the
// user's work); failures are ignored, the event has been emitted already.
void append_progress_log(const std::filesystem::path& log, const Json& event);

// The last 400 events of this identity in the log, oldest first; a missing
// log gives an empty list, a link or anything but a file at its name an error.
Result<Json> read_progress_log(const std::filesystem::path& log, std::string_view goal_id, uint64_t requested_at);

}  // namespace tarvo::builder
