#include "terminal/reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "background/detached.h"
#include "terminal/take_utf8.h"

namespace tarvo::terminal {

namespace {

// Emits the output until end of stream or an error (dropped). Bytes of a
// character left unfinished at the very end are dropped with it.
void relay_output(const std::string& id, int fd, const TerminalEmit& emit) {
  std::string pending;
  char buf[kReadSize];
  for (;;) {
    // The master is non-blocking (so writers can give up); wait here.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EAGAIN && !(p.revents & (POLLHUP | POLLERR | POLLNVAL))) continue;
    if (n <= 0) return;
    pending.append(buf, static_cast<size_t>(n));
    std::string text = take_utf8(pending);
    if (!text.empty()) emit(Json{{"id", id}, {"data", std::move(text)}});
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

void run_reader(std::string id, process::Fd reader, TerminalEmit emit, SharedTerminalMap map) {
  relay_output(id, reader.get(), emit);
  const int64_t code = retire(id, map);
  emit(Json{{"id", id}, {"exitCode", code}});
}

}  // namespace

Status start_reader(std::string id, process::Fd reader, TerminalEmit emit, SharedTerminalMap map) {
  return background::spawn_detached(
      [id = std::move(id), reader = std::move(reader), emit = std::move(emit), map = std::move(map)]() mutable {
        run_reader(std::move(id), std::move(reader), std::move(emit), std::move(map));
      });
}

}  // namespace tarvo::terminal
