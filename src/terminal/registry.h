// Embedded terminals: the user's shell on a pseudo-terminal, one reader
// thread per terminal streaming its output as events.
//
// TerminalRegistry is the shared state object behind the four terminal
// commands. Its terminal map (id -> Session) sits behind one lock and is
// shared with every reader thread; at most 8 terminals are open at once.
//
//   auto opened = TRY(registry.open(cwd, cols, rows, emit));  // emit gets TerminalEvent JSON
//   TRYV(registry.write(opened.id, "ls\n"));
//   registry.close(opened.id);  // the reader then emits {"id", "exitCode": -1}
//
// A write with no data writes nothing: it is the page's acknowledgement of
// one output event written (terminal/flow.h), which paces the reader.
//
// Locks: the map lock is held for lookups, insertions, removals and resizes
// only. A write queues its bytes for the terminal's own writer thread and is
// answered at once; the shell is started, killed and waited for outside the
// lock. Closing wakes the reader even while a job the shell left behind
// still holds the terminal, so the exit event comes at once and no
// descriptor of the closed terminal stays open.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "background/guarded.h"
#include "registry/app.h"
#include "registry/event.h"
#include "registry/record.h"
#include "support/json.h"
#include "support/process.h"
#include "support/result.h"
#include "terminal/flow.h"
#include "terminal/input.h"
#include "terminal/pty.h"

namespace tarvo::terminal {

// One terminal's output, or its end: {"id", "data"} or {"id", "exitCode"}.
struct TerminalEvent {
  std::string id;
  std::optional<std::string> data;
  std::optional<int64_t> exit_code;
};
inline constexpr auto kTerminalEventPayload = record<TerminalEvent>(
    "TerminalEvent", field("id", &TerminalEvent::id), omissible("data", &TerminalEvent::data),
    omissible("exitCode", &TerminalEvent::exit_code));
inline constexpr auto kTerminalEvent = event<kTerminalEventPayload>("tarvo://terminal");
inline constexpr std::string_view kUnavailable = "terminal indisponível";
inline constexpr std::string_view kFolderMissing = "A pasta do terminal não existe.";
inline constexpr std::string_view kInvalidInput = "Entrada de terminal inválida.";
inline constexpr std::string_view kTerminalClosed = "Este terminal já foi encerrado.";
inline constexpr std::string_view kClosedByForce = "O terminal foi encerrado à força: ";
inline constexpr std::string_view kOpenFailed = "Não foi possível abrir o terminal: ";

// One open terminal. Releasing it closes its side of the pseudo-terminal
// and, should the shell still run, kills and reaps it (process::Child).
struct Session {
  Fd master;                             // kept for resizing
  std::shared_ptr<TerminalInput> input;  // the shell's input
  process::Child child;
  Fd wake_reader;               // an eventfd: written on close
  std::shared_ptr<OutputFlow> flow;      // shared with the reader
};

using TerminalMap = std::map<std::string, std::unique_ptr<Session>>;
using SharedTerminalMap = std::shared_ptr<background::Guarded<TerminalMap>>;

// Delivers one TerminalEvent, written by kTerminalEventPayload. Called from
// reader threads.
using TerminalEmit = std::function<void(const Json& event)>;

struct OpenedTerminal {
  std::string id;
  std::string mode;  // always "pty"
  std::string shell;
  PtySize size;
};
inline constexpr auto kOpenedTerminal = record<OpenedTerminal>(
    "OpenedTerminal", field("id", &OpenedTerminal::id), field("mode", &OpenedTerminal::mode),
    field("shell", &OpenedTerminal::shell), field("cols", via(&OpenedTerminal::size, &PtySize::cols)),
    field("rows", via(&OpenedTerminal::size, &PtySize::rows)));

// cols: the given value unless absent or 0 (then 100), at most 500; rows:
// likewise with 30 and 200.
PtySize terminal_size(std::optional<uint16_t> cols, std::optional<uint16_t> rows);

class TerminalRegistry {
 public:
  static constexpr StateId kStateId = StateId::terminals;
  static constexpr size_t kMaxTerminals = 8;
  static constexpr size_t kMaxInputBytes = 65536;
  // The bytes queued for a shell that does not read before writes are refused.
  static constexpr size_t kInputQueueBytes = 1024 * 1024;
  // The hang-up's grace period: polled five times, 50 ms apart.
  static constexpr int kGracePolls = 5;
  static constexpr std::chrono::milliseconds kGraceInterval{50};

  explicit TerminalRegistry(size_t input_queue_bytes = kInputQueueBytes);

  Result<OpenedTerminal> open(const std::string& cwd, std::optional<uint16_t> cols, std::optional<uint16_t> rows,
                              TerminalEmit emit);
  Status write(const std::string& id, std::string_view data);
  // Nothing happens (and nothing fails) when no terminal has `id`.
  Status resize(const std::string& id, std::optional<uint16_t> cols, std::optional<uint16_t> rows);
  // Removes the terminal and ends its shell (hang-up, then a forced kill
  // after the grace period) away from the calling thread. When no thread
  // can wait out the grace, the shell and its jobs (nohup ones spared) are
  // killed at once, the shell reaped, and the answer says so (the terminal
  // is closed either way).
  Status close(const std::string& id);
  // Closes every open terminal as close() closes one, and those still
  // opening (their open answers kTerminalClosed, the shell killed); the
  // first failure's text once every one was closed (kUnavailable when the
  // map is poisoned: its terminals are closed all the same).
  Status close_all();

  size_t open_count() const;

 private:
  SharedTerminalMap map_;
  size_t input_queue_bytes_;
  // How often close_all ran; read and counted under map_'s lock, so that an
  // open under way when it ran does not list its terminal afterwards.
  uint64_t closings_ = 0;
};

}  // namespace tarvo::terminal
