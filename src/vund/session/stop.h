// Stopping an agent, finding the agent that serves a session file, and
// cancelling a start-up by its request id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "registry/app.h"
#include "support/result.h"
#include "vund/session/state.h"

namespace tarvo::vund::session {

// Kills and reaps the agent of `generation` and emits "superseded"; an
// unknown generation is a success with no event. A poisoned registry's
// agent is stopped too; the answer then says it is poisoned.
Status stop_vund_session_blocking(const AppHandle& app, VundProcessInner& inner, uint64_t generation);

// Stops every registered agent as stop_vund_session_blocking stops one, and
// revokes every start-up lease under way, so that a start already past its
// spawn kills its agent rather than registering it: what is left serves no
// one once the page that started them is gone. A poisoned registry's agents
// are stopped too; the answer then says it is poisoned.
Status stop_every_vund_session_blocking(const AppHandle& app, VundProcessInner& inner);

// The newest generation whose agent is alive, ready and serves the file.
Result<std::optional<uint64_t>> find_vund_session_runtime_blocking(VundProcessInner& inner,
                                                                   const std::string& session_file);

// Records the id as cancelled and revokes its leases (on the caller's
// thread, before any blocking work).
Status cancel_startup_requests(VundProcessInner& inner, const std::string& normalized_id);
// Stops the first registered, not yet ready agent started with the id, a
// poisoned registry's too (then answering kSessionsUnavailable).
Status cancel_registered_startup(const AppHandle& app, VundProcessInner& inner, const std::string& normalized_id);

}  // namespace tarvo::vund::session
