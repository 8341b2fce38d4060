// The local HTTPS server of the tests (tests/fixtures/https_server.py),
// started per test on 127.0.0.1 with an ephemeral port and a certificate
// made at start for the given host names. Clients reach every host name
// through route(): connections go to the local port, TLS still checks the
// name against the certificate.
//
//   auto server = TRY(HttpsServer::start(root() / "server", {"updates.test"}));
//   server.set_routes({{"/downloads/latest.json", {{"body", "{}"}}}});
//   options.route = server.route();
//   ... server.requests() ...  // what reached it, in order
//
// No GoogleTest here, so benchmarks can use it too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/http.h"
#include "support/json.h"
#include "support/process.h"
#include "support/result.h"

namespace tarvo::testing {

class HttpsServer {
 public:
  static Result<HttpsServer> start(const std::filesystem::path& folder, const std::vector<std::string>& hosts);

  HttpsServer(HttpsServer&&) noexcept = default;
  HttpsServer& operator=(HttpsServer&&) noexcept = default;
  ~HttpsServer();

  uint16_t port() const { return port_; }
  http::TestRoute route() const;
  // Replaces routes.json (see the server's own description of a route).
  void set_routes(const Json& routes) const;
  // The logged requests, oldest first.
  std::vector<Json> requests() const;

 private:
  HttpsServer() = default;
  std::filesystem::path folder_;
  uint16_t port_ = 0;
  std::unique_ptr<process::Child> child_;
  Fd stdin_;
};

}  // namespace tarvo::testing
