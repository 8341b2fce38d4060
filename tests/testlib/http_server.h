// A one-thread HTTP server on 127.0.0.1 for tests that need a peer: it
// answers every request with one fixed status (a 3xx with a Location), or
// holds each request unanswered until the server goes away, and keeps the
// head of every request it received.
//
//   LocalHttpServer server(204);
//   auto status = http::get_status({.url = server.url("/health/ready")});
//   EXPECT_THAT(server.requests()[0], HasSubstr("GET /health/ready "));
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarvo::testing {

class LocalHttpServer {
 public:
  static constexpr int kStall = 0;

  explicit LocalHttpServer(int status);
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;
  ~LocalHttpServer();

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT" followed by `path`.
  std::string url(const std::string& path = "") const;
  // The head of every request so far: its request line and header lines,
  // each ending in CRLF.
  std::vector<std::string> requests() const;

 private:
  void serve();

  int status_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<int> held_;  // stalled connections, closed on destruction
  std::thread thread_;
};

}  // namespace tarvo::testing
