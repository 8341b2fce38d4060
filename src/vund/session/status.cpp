/*
 * Both functions wrap their arguments in an event payload and emit it at once, keeping no state.
 */
#include "vund/session/status.h"

namespace tarvo::vund::session {

void emit_status(const AppHandle& app, const VundStatus& status) { kStatusEvent.emit(app, status); }

void emit_stderr(const AppHandle& app, uint64_t generation, std::string line) {
  kStderrEvent.emit(app, VundStderr{std::move(line), generation});
}

}  // namespace tarvo::vund::session
