/*
 * Listens on a free loopback port and answers connections one at a time on a single thread until
 * the destructor sets stop_. The thread stores what it read of a request under mutex_ before it
 * replies, so a client that has its answer already finds the request in requests(). held_ needs no
 * lock, because only the thread touches it until the join.
 */
#include "testlib/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tarvo::testing {

LocalHttpServer::LocalHttpServer(int status) : status_(status) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname() below writes the chosen one back into
  // addr.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("test HTTP server: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  // Started last, since serve() reads listener_ and port_ without a lock.
  thread_ = std::thread([this] { serve(); });
}

LocalHttpServer::~LocalHttpServer() {
  stop_.store(true);
  // Joined before any close, because the thread still polls listener_ and may add to held_. Its 20
  // ms polls let it notice stop_ even when no client sends anything.
  thread_.join();
  for (int fd : held_) ::close(fd);
  ::close(listener_);
}

std::string LocalHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> LocalHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LocalHttpServer::serve() {
  while (!stop_.load()) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && !stop_.load()) {
      pollfd c{fd, POLLIN, 0};
      if (::poll(&c, 1, 20) <= 0) continue;
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      head.append(buf, static_cast<size_t>(n));
    }
    {
      std::lock_guard lock(mutex_);
      const size_t end = head.find("\r\n\r\n");
      // Keeps the CRLF of the last header line and drops the blank line: for "GET /
      // HTTP/1.1\r\n\r\n" end is 14, so 16 characters stay.
      requests_.push_back(end == std::string::npos ? head : head.substr(0, end + 2));
    }
    if (status_ == kStall) {
      held_.push_back(fd);
      continue;
    }
    std::string answer = "HTTP/1.1 " + std::to_string(status_) + " Test\r\nConnection: close\r\n";
    if (status_ >= 300 && status_ < 400) answer += "Location: " + url("/elsewhere") + "\r\n";
    // A body that the client is not expected to read.
    answer += status_ == 204 || status_ == 304 ? "\r\n" : "Content-Length: 5\r\n\r\nbody\n";
    (void)!::write(fd, answer.data(), answer.size());
    ::close(fd);
  }
}

}  // namespace tarvo::testing
