// The registry of chat agents: every agent process that a chat start has
// registered and nobody has retired yet, keyed by runtime generation, and
// beside it the start-up leases. One VundProcessState is registered at
// start-up and shared by every agent command; commands copy its inner
// handle into the jobs and threads they start.
//
// Locks: the sessions lock and the start-up lock; whoever holds both took the
// sessions lock first. Each agent's stdin has its own lock, taken only after
// the sessions lock has been let go. Exactly one party retires an agent:
// whoever takes it out of the map first, under the sessions lock; it clears
// `alive` before it kills the agent, and an agent thread that finds `alive`
// clear stops without emitting.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "registry/app.h"
#include "support/process.h"
#include "support/result.h"
#include "background/guarded.h"
#include "background/long_child.h"
#include "vund/history/history_read.h"
#include "vund/runtime_startup/startup_requests.h"

namespace tarvo::vund::session {

using background::Guarded;

inline constexpr std::string_view kSessionsUnavailable = "o estado interno do Vund ficou indisponível";
inline constexpr std::string_view kStartupUnavailable = "o estado de abertura do Vund ficou indisponível";

// How long an agent may take to print its ready frame. Test builds' tests
// shorten it through a test hook.
inline constexpr std::chrono::milliseconds kStartupTimeout{60000};

// The `alive` and `ready` flags one agent shares with its three threads.
// Both only move one way (alive: set -> clear, ready: clear -> set).
class SessionFlags {
 public:
  bool alive() const { return alive_.load(); }
  bool ready() const { return ready_.load(); }
  void clear_alive();
  void set_ready();
  // Returns after `timeout`, or earlier once the agent is retired or ready
  // (the watchdog would then find nothing to do anyway).
  void wait_settled(std::chrono::milliseconds timeout);

 private:
  std::atomic<bool> alive_{true};
  std::atomic<bool> ready_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
};

using StdinPipe = Guarded<Fd>;

// One agent process.
struct VundSession {
  VundSession() = default;
  VundSession(const VundSession&) = delete;
  VundSession& operator=(const VundSession&) = delete;
  // Closes the history reader and deletes the fork copy; lets go of stdin and
  // of the child without signalling the agent (LongChild::let_go).
  ~VundSession();

  std::optional<history::HistoryRead> history;
  std::string binary;
  std::optional<std::filesystem::path> fork_file;
  std::optional<std::string> request_id;
  uint64_t lease_id = 0;
  std::optional<std::filesystem::path> session_file;
  std::optional<std::string> session_id;
  std::shared_ptr<StdinPipe> stdin_pipe;  // the child's input
  std::shared_ptr<SessionFlags> flags;
  // The agent: its own process group, its output read by its two readers.
  std::optional<background::LongChild> child;
};

using SessionMap = std::map<uint64_t, std::unique_ptr<VundSession>>;
using SharedSessions = std::shared_ptr<Guarded<SessionMap>>;
using SharedStartup = std::shared_ptr<Guarded<runtime_startup::RuntimeStartupRequests>>;

struct VundProcessInner {
  VundProcessInner();
  VundProcessInner(const VundProcessInner&) = delete;
  VundProcessInner& operator=(const VundProcessInner&) = delete;
  // Stops whatever agents are still registered.
  ~VundProcessInner();

  SharedSessions sessions;
  SharedStartup startup;
  std::atomic<uint64_t> next_generation{0};
  std::chrono::milliseconds startup_timeout = kStartupTimeout;
};

class VundProcessState {
 public:
  static constexpr StateId kStateId = StateId::vund_process;

  VundProcessState();
  VundProcessState(const VundProcessState&) = delete;
  VundProcessState& operator=(const VundProcessState&) = delete;
  // At exit: no start may register an agent any more, then every agent is
  // killed and reaped.
  ~VundProcessState();

  std::shared_ptr<VundProcessInner> inner;
};

// Kills the agent in `slot` with its whole process group (when still
// running) and reaps it, then releases its record; `slot` is left empty.
// Takes no lock.
Status stop_locked(std::unique_ptr<VundSession>& slot);

// Takes every session out of the map, poisoned or not, and stops each one
// (errors ignored).
void stop_all_sessions(Guarded<SessionMap>& sessions);

}  // namespace tarvo::vund::session
