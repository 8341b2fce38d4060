// The three plain threads of one agent, started after its registration and
// never joined: the stdout reader (frames, ready, get_state bookkeeping,
// retirement at end of output), the stderr reader, and the start-up
// watchdog (retires an agent that is not ready in time).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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

void run_stdout_reader(const AgentContext& agent, process::Fd out);
void run_stderr_reader(const AgentContext& agent, process::Fd err);
void run_startup_watchdog(const AgentContext& agent, std::chrono::milliseconds timeout);

// Starts the three threads, detached, in that order.
void start_agent_threads(const AgentContext& agent, process::Fd out, process::Fd err,
                         std::chrono::milliseconds startup_timeout);

// The session-file key of a successful get_state response's data.sessionFile.
std::optional<std::filesystem::path> session_file_from_state_frame(const Json& value);

// Splits a pipe into lines through an 8 KiB buffer: the line feed and one
// carriage return before it are removed, the last line may end at the end
// of the output, and a line that is not valid UTF-8 is a read error.
class PipeLines {
 public:
  explicit PipeLines(int fd) : fd_(fd) {}
  // A line, nullopt at the end of the output, or the read error's text.
  Result<std::optional<std::string>> next();

 private:
  int fd_;
  std::string buf_;
  size_t pos_ = 0;
  size_t scan_ = 0;
  bool eof_ = false;
};

}  // namespace tarvo::vund::session
