// Output of one terminal sent to the page and not yet written there: the
// page acknowledges each output event once its terminal has written it, and
// the reader stops reading the shell above kHighWater bytes waiting and goes
// on at kLowWater or below, so a flood of output waits in the shell's
// pseudo-terminal (which holds the shell) rather than in the page.
//
// Only a page that acknowledges is waited for: flow control starts with the
// first acknowledgement, and a page that acknowledges nothing for
// kStallLimit is no longer waited for until it acknowledges again (a page
// reloaded, a view that never came): the shell is never held for good.
//
//   auto flow = TRY(OutputFlow::create());
//   flow->sent(text.size()); emit(text);   // the reader, per output event
//   flow->acknowledged();                   // terminal_write with no data
//   while (flow->holding()) wait on flow->ready_fd() for kStallLimit;
//
// Thread-safe: the reader thread and the command thread share it.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include "support/fd.h"
#include "support/result.h"

namespace tarvo::terminal {

class OutputFlow {
 public:
  // Half the high mark left to write covers the round trip of an
  // acknowledgement even on a busy machine, so the page never runs dry.
  static constexpr size_t kHighWater = 1024 * 1024;
  static constexpr size_t kLowWater = kHighWater / 2;
  static constexpr std::chrono::milliseconds kStallLimit{2000};

  // Fails with the OS error text when no event descriptor can be had.
  static Result<std::shared_ptr<OutputFlow>> create();

  // An output event of `bytes` bytes is on its way to the page.
  void sent(size_t bytes);
  // The page wrote the oldest output event not yet acknowledged.
  void acknowledged();
  // Whether the reader waits before reading more (kept from above the high
  // water mark until at or below the low one).
  bool holding();
  // Nothing was acknowledged for kStallLimit while holding: stop waiting.
  void stalled();
  // Readable after an acknowledgement; drain() empties it.
  int ready_fd() const { return ready_.get(); }
  void drain();

  explicit OutputFlow(Fd ready) : ready_(std::move(ready)) {}

 private:
  std::mutex mutex_;
  std::deque<size_t> waiting_;
  size_t bytes_ = 0;
  bool taking_part_ = false;
  bool held_ = false;
  Fd ready_;
};

}  // namespace tarvo::terminal
