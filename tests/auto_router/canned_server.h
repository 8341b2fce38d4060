// A one-thread HTTP server on 127.0.0.1 that answers each request with the
// next canned reply (the last one repeats), or holds it unanswered, and keeps
// every request whole: its head and its body.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarvo::testing {

struct CannedReply {
  int status = 200;
  std::string body{};
  std::string headers{};  // extra header lines, each ending in CRLF
  bool stall = false;   // never answered
};

class CannedHttpServer {
 public:
  explicit CannedHttpServer(std::vector<CannedReply> replies);
  CannedHttpServer(const CannedHttpServer&) = delete;
  CannedHttpServer& operator=(const CannedHttpServer&) = delete;
  ~CannedHttpServer();

  // "http://127.0.0.1:PORT".
  std::string url() const;
  std::vector<std::string> requests() const;

 private:
  void serve();
  std::string read_request(int fd);

  std::vector<CannedReply> replies_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<int> held_;
  std::thread thread_;
};

}  // namespace tarvo::testing
