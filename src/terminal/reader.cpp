#include "terminal/reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "background/detached.h"
#include "terminal/session_groups.h"
#include "terminal/take_utf8.h"

namespace tarvo::terminal {

namespace {

// Appends what the master holds already, up to kCoalesceSize; false at end
// of stream or an error. A flood comes out of the master in small reads, each
// as soon as the shell wrote it: sent one by one they cost the page a script
// run and an acknowledgement each (a thousand events for 5 MB). So once more
// than kFloodSize waits, the reader lingers a moment for the next read, up to
// kLingerLimit in all; a few typed characters or a short listing go out at
// once.
bool drain_ready(int fd, std::string& pending) {
  char buf[kReadSize];
  const auto start = std::chrono::steady_clock::now();
  while (pending.size() < kCoalesceSize) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      pending.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    if (pending.size() < kFloodSize || std::chrono::steady_clock::now() - start >= kLingerLimit) return true;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1) == 0) return true;
  }
  return true;
}

// Waits while the page has too much output still to write: false when
// woken to end. A page silent past the stall limit is no longer waited for.
bool wait_for_page(int wake, OutputFlow& flow) {
  while (flow.holding()) {
    pollfd p[2] = {{wake, POLLIN, 0}, {flow.ready_fd(), POLLIN, 0}};
    const int ready = ::poll(p, 2, static_cast<int>(OutputFlow::kStallLimit.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || p[0].revents) return false;
    if (ready == 0) flow.stalled();
    flow.drain();
  }
  return true;
}

// Emits the output until end of stream or an error (dropped). Bytes of a
// character left unfinished at the very end are dropped with it.
void relay_output(const std::string& id, int fd, int wake, OutputFlow& flow, const TerminalEmit& emit) {
  std::string pending;
  char buf[kReadSize];
  for (;;) {
    if (!wait_for_page(wake, flow)) return;
    // The master is non-blocking (so the writer can wait on its own); wait
    // here, for output or for the close.
    pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EAGAIN && !(p[0].revents & (POLLHUP | POLLERR | POLLNVAL))) continue;
    if (n <= 0) return;
    pending.append(buf, static_cast<size_t>(n));
    // Whatever else is ready goes in the same event: a flood of output is
    // then a few large events rather than one per read.
    const bool ended = !drain_ready(fd, pending);
    std::string text = take_utf8(pending);
    if (!text.empty()) {
      flow.sent(text.size());
      emit(kTerminalEventPayload.encode(TerminalEvent{id, std::move(text), std::nullopt}));
    }
    if (ended) return;
  }
}

int64_t retire(const std::string& id, const SharedTerminalMap& map) {
  std::unique_ptr<Session> session;
  {
    auto held = map->lock();
    if (held.poisoned()) return -1;
    auto it = held->find(id);
    if (it == held->end()) return -1;  // closed: whoever closed it ends the shell
    session = std::move(it->second);
    held->erase(it);
  }
  // The jobs of the session go as at a close (a nohup one is spared), also
  // those that hold no end of the terminal: once the shell is reaped, nothing
  // would end them, not even our own end. Unreaped, the shell's pid names
  // its session still.
  kill_session_groups(session->child.pid());
  const process::ExitStatus status = session->child.wait();
  if (status.code) return *status.code;
  if (status.signal) return 1;
  return -1;
}

void run_reader(std::string id, Fd reader, Fd wake, const std::shared_ptr<OutputFlow>& flow, TerminalEmit emit,
                SharedTerminalMap map) {
  relay_output(id, reader.get(), wake.get(), *flow, emit);
  reader.reset();
  wake.reset();
  const int64_t code = retire(id, map);
  emit(kTerminalEventPayload.encode(TerminalEvent{id, std::nullopt, code}));
}

}  // namespace

Status start_reader(std::string id, Fd reader, Fd wake, std::shared_ptr<OutputFlow> flow, TerminalEmit emit,
                    SharedTerminalMap map) {
  return background::spawn_detached([id = std::move(id), reader = std::move(reader), wake = std::move(wake),
                                     flow = std::move(flow), emit = std::move(emit), map = std::move(map)]() mutable {
    run_reader(std::move(id), std::move(reader), std::move(wake), flow, std::move(emit), std::move(map));
  });
}

}  // namespace tarvo::terminal
