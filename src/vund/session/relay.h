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

void run_stdout_reader(const AgentContext& agent, Fd out);
void run_stderr_reader(const AgentContext& agent, Fd err);
void run_startup_watchdog(const AgentContext& agent, std::chrono::milliseconds timeout);

// Starts the three threads, detached, in that order.
void start_agent_threads(const AgentContext& agent, Fd out, Fd err, std::chrono::milliseconds startup_timeout);

// The session-file key of a successful get_state response's data.sessionFile.
std::optional<std::filesystem::path> session_file_from_state_frame(const Json& value);

// The longest line the relay takes from an agent: its largest frame.
inline constexpr size_t kLongestAgentLine = 167772160;  // 160 MiB

// Splits a pipe into lines through an 8 KiB buffer: the line feed and one
// carriage return before it are removed, the last line may end at the end
// of the output, and a line that is not valid UTF-8 is a read error.
//
// A line longer than `longest` bytes is not kept whole: next() answers its
// first bytes with overlong() true, and the rest up to the next line feed is
// read and dropped, so an agent that never ends a line cannot grow our
// memory without bound.
class PipeLines {
 public:
  explicit PipeLines(int fd, size_t longest = kLongestAgentLine) : fd_(fd), longest_(longest) {}
  // A line, nullopt at the end of the output, or the read error's text.
  Result<std::optional<std::string>> next();
  // Whether the line last answered was cut at the limit.
  bool overlong() const { return overlong_; }

 private:
  Status fill();
  int fd_;
  size_t longest_;
  std::string buf_;
  size_t pos_ = 0;
  size_t scan_ = 0;
  bool eof_ = false;
  bool overlong_ = false;
  bool discarding_ = false;  // dropping the rest of an overlong line
};

}  // namespace tarvo::vund::session
