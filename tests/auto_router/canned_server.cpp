/*
 * A small HTTP server for tests that answers from a fixed list, whatever is asked, and keeps the
 * raw text of each request for inspection. One background thread accepts connections one after
 * another, reads a request, records it and then replies or leaves the client waiting. The mutex
 * guards the request list, which the test thread reads while the server runs.
 */
#include "canned_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace tarvo::testing {

// The port is left at 0, so the system picks a free one and getsockname reads it back. The thread
// starts last, when the listener and port are ready.
CannedHttpServer::CannedHttpServer(std::vector<CannedReply> replies) : replies_(std::move(replies)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("canned HTTP server: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

CannedHttpServer::~CannedHttpServer() {
  stop_.store(true);
  // Join before closing anything: the thread still uses the listener and adds to held_. Its polls
  // wait 20 ms at most, so it soon notices stop_.
  thread_.join();
  for (int fd : held_) ::close(fd);
  ::close(listener_);
}

std::string CannedHttpServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> CannedHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// The head, then as many body bytes as Content-Length announces.
std::string CannedHttpServer::read_request(int fd) {
  std::string data;
  char buf[4096];
  size_t want = std::string::npos;
  while (!stop_.load() && (want == std::string::npos || data.size() < want)) {
    pollfd c{fd, POLLIN, 0};
    if (::poll(&c, 1, 20) <= 0) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
    const size_t end = data.find("\r\n\r\n");
    if (want == std::string::npos && end != std::string::npos) {
      size_t length = 0;
      const size_t at = data.find("Content-Length: ");
      // 16 is the length of "Content-Length: ". Without that header the length stays 0 and the
      // request ends with its head.
      if (at != std::string::npos && at < end) length = std::strtoul(data.c_str() + at + 16, nullptr, 10);
      want = end + 4 + length;
    }
  }
  return data;
}

void CannedHttpServer::serve() {
  size_t next = 0;
  while (!stop_.load()) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const std::string request = read_request(fd);
    {
      std::lock_guard lock(mutex_);
      // Recorded before the answer goes out, so a client that has its reply can already find the
      // request in the list.
      requests_.push_back(request);
    }
    // The index stops at the last reply, which then repeats: with two replies, requests use 0, 1,
    // 1 and so on. The list must not be empty, because size() - 1 would wrap around.
    const CannedReply& reply = replies_[std::min(next++, replies_.size() - 1)];
    if (reply.stall) {
      held_.push_back(fd);
      continue;
    }
    const std::string answer = "HTTP/1.1 " + std::to_string(reply.status) + " Canned\r\nConnection: close\r\n" +
                               reply.headers + "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n" +
                               reply.body;
    (void)!::write(fd, answer.data(), answer.size());
    ::close(fd);
  }
}

}  // namespace tarvo::testing
