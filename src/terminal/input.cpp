#include "terminal/input.h"
#include "support/os_error.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "background/detached.h"

namespace tarvo::terminal {

struct TerminalInput::Queue {
  Fd fd;
  Fd wake;  // an eventfd: written by stop() to end a wait for room
  size_t capacity = 0;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> chunks;
  size_t queued = 0;
  bool stopping = false;
  bool gone = false;  // the shell's side has closed, or stop() was called
};

namespace {

using Queue = TerminalInput::Queue;

// Waits until the master takes more bytes; false when stopped or when the
// shell's side has gone.
bool wait_for_room(Queue& q) {
  for (;;) {
    pollfd p[2] = {{q.fd.get(), POLLOUT, 0}, {q.wake.get(), POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (p[1].revents) return false;
    if (p[0].revents & POLLOUT) return true;
    // Once the shell's side has closed, the master keeps answering EAGAIN
    // while poll reports the hang-up: nothing will ever read these bytes.
    if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return false;
  }
}

// Writes one chunk whole; false when the writer must end.
bool write_chunk(Queue& q, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(q.fd.get(), data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    if (!wait_for_room(q)) return false;
  }
  return true;
}

void run_writer(const std::shared_ptr<Queue>& q) {
  for (;;) {
    std::string chunk;
    {
      std::unique_lock lock(q->mutex);
      q->changed.wait(lock, [&] { return q->stopping || !q->chunks.empty(); });
      if (q->stopping) break;
      chunk = std::move(q->chunks.front());
    }
    const bool written = write_chunk(*q, chunk);
    std::lock_guard lock(q->mutex);
    if (!written) break;
    // Counted until written, so a full input keeps the queue full.
    q->chunks.pop_front();
    q->queued -= chunk.size();
  }
  std::lock_guard lock(q->mutex);
  q->gone = true;
  q->chunks.clear();
  q->queued = 0;
  q->fd.reset();
}

}  // namespace

Result<std::unique_ptr<TerminalInput>> TerminalInput::start(Fd fd, size_t capacity) {
  auto q = std::make_shared<Queue>();
  q->fd = std::move(fd);
  q->wake = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!q->wake) return fail(os_error(errno));
  q->capacity = capacity;
  TRYV(background::spawn_detached([q] { run_writer(q); }));
  return std::unique_ptr<TerminalInput>(new TerminalInput(std::move(q)));
}

TerminalInput::~TerminalInput() { stop(); }

Status TerminalInput::push(std::string_view data) {
  std::lock_guard lock(queue_->mutex);
  if (queue_->gone || queue_->stopping) return fail(os_error(EIO));
  if (data.size() > queue_->capacity - queue_->queued) return fail(kInputFull);
  queue_->chunks.emplace_back(data);
  queue_->queued += data.size();
  queue_->changed.notify_one();
  return {};
}

void TerminalInput::stop() {
  {
    std::lock_guard lock(queue_->mutex);
    if (queue_->stopping) return;
    queue_->stopping = true;
    queue_->changed.notify_one();
  }
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(queue_->wake.get(), &one, sizeof one);
}

}  // namespace tarvo::terminal
