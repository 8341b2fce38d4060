/*
 * Keeps the sizes of output events the page has yet to acknowledge, oldest first, with their sum
 * in bytes_. The reader asks holding() before reading on, and an eventfd wakes it when an
 * acknowledgement arrives.
 */
#include "terminal/flow.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "support/os_error.h"

namespace tarvo::terminal {

Result<std::shared_ptr<OutputFlow>> OutputFlow::create() {
  Fd ready(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!ready) return fail(os_error(errno));
  return std::make_shared<OutputFlow>(std::move(ready));
}

void OutputFlow::sent(size_t bytes) {
  std::lock_guard lock(mutex_);
  // Until the page takes part nothing is counted: events it will never
  // acknowledge would only pile up here.
  if (!taking_part_) return;
  waiting_.push_back(bytes);
  bytes_ += bytes;
}

void OutputFlow::acknowledged() {
  {
    std::lock_guard lock(mutex_);
    taking_part_ = true;
    // The first acknowledgement finds nothing counted and only switches counting on.
    if (!waiting_.empty()) {
      bytes_ -= waiting_.front();
      waiting_.pop_front();
    }
  }
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(ready_.get(), &one, sizeof one);
}

// Between the marks the last answer stands: 700 KiB reads as held when falling from above 1 MiB,
// but not when rising from 0.
bool OutputFlow::holding() {
  std::lock_guard lock(mutex_);
  if (!taking_part_) held_ = false;
  else if (bytes_ > kHighWater) held_ = true;
  else if (bytes_ <= kLowWater) held_ = false;
  return held_;
}

void OutputFlow::stalled() {
  std::lock_guard lock(mutex_);
  taking_part_ = false;
  held_ = false;
  waiting_.clear();
  bytes_ = 0;
}

// One read resets the eventfd's counter, however many acknowledgements it gathered.
void OutputFlow::drain() {
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t got = ::read(ready_.get(), &count, sizeof count);
}

}  // namespace tarvo::terminal
