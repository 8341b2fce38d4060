#include "terminal/input.h"
#include "support/os_error.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace tarvo::terminal {

Status TerminalInput::write_all(std::string_view data, std::chrono::milliseconds wait) {
  using Clock = std::chrono::steady_clock;
  std::lock_guard lock(mutex_);
  const auto deadline = Clock::now() + wait;
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd_.get(), data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return fail(os_error(errno));
    // The input is full: wait for room while time is left.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return fail(os_error(EAGAIN));
    pollfd p{fd_.get(), POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
      return fail(os_error(errno));
    }
    // Once the shell's side has closed, the master keeps answering EAGAIN
    // while poll reports the hang-up: nothing will ever read these bytes.
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLOUT)) {
      return fail(os_error(EIO));
    }
  }
  return {};
}

}  // namespace tarvo::terminal
