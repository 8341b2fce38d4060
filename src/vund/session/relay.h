// The three plain threads of one agent, started after its registration and
// never joined: the stdout reader (frames, ready, get_state bookkeeping,
// retirement at end of output) and the stderr reader, both readers of the
// agent's long-running child, and the start-up watchdog (retires an agent
// that is not ready in time).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "background/long_child.h"
#include "registry/app.h"
#include "support/json.h"
#include "support/process.h"
#include "support/result.h"
#include "vund/session/state.h"

namespace tarvo::vund::session {

// What every thread of one agent knows about it.
struct AgentContext {
  AppHandle app;
  std::shared_ptr<SessionFlags> flags;
  SharedSessions sessions;
  SharedStartup startup;
  std::string cwd;                         // C, the canonical project folder text
  std::optional<std::string> rtk_version;  // V
  uint64_t generation = 0;                 // N
  uint64_t lease_id = 0;
};

// The line readers of the agent's two output streams and the start-up
// watchdog's body.
background::LineReader stdout_reader(const AgentContext& agent);
background::LineReader stderr_reader(const AgentContext& agent);
void run_startup_watchdog(const AgentContext& agent, std::chrono::milliseconds timeout);

// Starts the stdout reader and the stderr reader of the registered agent,
// then the watchdog, each on a detached thread, in that order. An agent
// retired meanwhile gets none. Fails with the OS error text when a thread
// cannot start; the threads started before it stay.
Status start_agent_threads(const AgentContext& agent, std::chrono::milliseconds startup_timeout);

// The session-file key of a successful get_state response's data.sessionFile.
std::optional<std::filesystem::path> session_file_from_state_frame(const Json& value);

// The longest line the relay takes from an agent: its largest frame.
inline constexpr size_t kLongestAgentLine = 167772160;  // 160 MiB

}  // namespace tarvo::vund::session
