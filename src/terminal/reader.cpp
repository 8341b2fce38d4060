#include "terminal/reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "background/detached.h"
#include "terminal/take_utf8.h"

namespace tarvo::terminal {

namespace {

// Appends what the master holds already, up to kCoalesceSize; false at end
// of stream or an error.
bool drain_ready(int fd, std::string& pending) {
  char buf[kReadSize];
  while (pending.size() < kCoalesceSize) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      pending.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

// Emits the output until end of stream or an error (dropped). Bytes of a
// character left unfinished at the very end are dropped with it.
void relay_output(const std::string& id, int fd, int wake, const TerminalEmit& emit) {
  std::string pending;
  char buf[kReadSize];
  for (;;) {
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
    if (!text.empty()) emit(Json{{"id", id}, {"data", std::move(text)}});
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
  const process::ExitStatus status = session->child.wait();
  if (status.code) return *status.code;
  if (status.signal) return 1;
  return -1;
}

void run_reader(std::string id, Fd reader, Fd wake, TerminalEmit emit, SharedTerminalMap map) {
  relay_output(id, reader.get(), wake.get(), emit);
  reader.reset();
  wake.reset();
  const int64_t code = retire(id, map);
  emit(Json{{"id", id}, {"exitCode", code}});
}

}  // namespace

Status start_reader(std::string id, Fd reader, Fd wake, TerminalEmit emit, SharedTerminalMap map) {
  return background::spawn_detached([id = std::move(id), reader = std::move(reader), wake = std::move(wake),
                                     emit = std::move(emit), map = std::move(map)]() mutable {
    run_reader(std::move(id), std::move(reader), std::move(wake), std::move(emit), std::move(map));
  });
}

}  // namespace tarvo::terminal
