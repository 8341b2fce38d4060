// The shell's input: the writer to one terminal's master side.
//
// Each terminal has its own writer lock, so bytes of one terminal keep their
// order while a write to a slow terminal holds up no other terminal and not
// the terminal map. The master is non-blocking; when the shell does not
// read and the pseudo-terminal's input is full, a write waits at most
// `wait` in all for room and then fails, instead of holding the window.
#pragma once

#include <chrono>
#include <mutex>
#include <string_view>

#include "support/process.h"
#include "support/result.h"

namespace tarvo::terminal {

class TerminalInput {
 public:
  explicit TerminalInput(Fd fd) : fd_(std::move(fd)) {}
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;

  // Writes every byte or fails with the OS wording; running out of `wait`
  // fails as "Resource temporarily unavailable (os error 11)", a shell side
  // that has gone as "Input/output error (os error 5)".
  Status write_all(std::string_view data, std::chrono::milliseconds wait);

 private:
  std::mutex mutex_;
  Fd fd_;
};

}  // namespace tarvo::terminal
