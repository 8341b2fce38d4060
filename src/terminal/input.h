// The shell's input: a queue of bytes for one terminal and the thread that
// writes them to its master side.
//
// A write is answered as soon as its bytes are queued, so a shell that does
// not read holds up neither the thread that delivers commands (the window's
// own) nor any other terminal. Bytes keep their order. A write that would
// take the queue past its capacity is refused whole and at once.
//
//   auto input = TRY(TerminalInput::start(std::move(writer_fd), kCapacity));
//   TRYV(input->push("ls\n"));
//   input->stop();  // also on destruction: pending bytes are dropped
#pragma once

#include <memory>
#include <string_view>

#include "support/process.h"
#include "support/result.h"

namespace tarvo::terminal {

inline constexpr std::string_view kInputFull =
    "A entrada do terminal está cheia: o programa não está lendo o que foi digitado.";

class TerminalInput {
 public:
  struct Queue;

  // Starts the writer thread over `fd` (the master, non-blocking). Fails
  // with the OS error text when no thread or wake-up descriptor can be had.
  static Result<std::unique_ptr<TerminalInput>> start(Fd fd, size_t capacity);
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;
  ~TerminalInput();

  // Queues every byte or none: kInputFull when the queue cannot take them,
  // "Input/output error (os error 5)" once the shell's side has gone.
  Status push(std::string_view data);

  // Ends the writer thread without waiting for it; its descriptor is closed
  // as it leaves. Later pushes fail as the shell's side having gone.
  void stop();

 private:
  explicit TerminalInput(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}
  std::shared_ptr<Queue> queue_;
};

}  // namespace tarvo::terminal
