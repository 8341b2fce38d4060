/*
 * Runs a Python HTTPS server as a child process and exchanges data with it through pipes and files
 * in one folder. start() waits for the child to print its port, then writes an empty route table.
 * Later set_routes() calls replace that file, while requests() reads the log again from its
 * beginning.
 */
#include "testlib/https_server.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/fs.h"
#include "testlib/test_env.h"

namespace tarvo::testing {

namespace {

std::filesystem::path server_script() { return std::filesystem::path(TARVO_FIXTURES_DIR) / "https_server.py"; }

// Reads one line from `fd` (the server's first words).
Result<std::string> read_line(int fd) {
  std::string line;
  char c = 0;
  // Reads single bytes so that nothing after the newline is taken from the pipe. End of input or a
  // read error leads to the failure below, which carries the partial line.
  while (::read(fd, &c, 1) == 1) {
    if (c == '\n') return line;
    line.push_back(c);
  }
  return fail("the test HTTPS server ended before it announced its port: " + line);
}

}  // namespace

Result<HttpsServer> HttpsServer::start(const std::filesystem::path& folder, const std::vector<std::string>& hosts) {
  std::filesystem::create_directories(folder);
  std::string names;
  for (const auto& h : hosts) names += (names.empty() ? "" : ",") + h;
  process::SpawnOptions spawn;
  spawn.argv = {python3(), server_script().string(), "--dir", folder.string(), "--hosts", names};
  spawn.stdin_mode = process::Stdio::pipe;
  spawn.stdout_mode = process::Stdio::pipe;
  spawn.stderr_mode = process::Stdio::inherit;
  HttpsServer server;
  server.folder_ = folder;
  // Once child_ is set, an early return from start() runs the destructor, which stops the process.
  server.child_ = std::make_unique<process::Child>(TRY(process::Child::spawn(spawn)));
  server.stdin_ = server.child_->take_stdin();
  Fd out = server.child_->take_stdout();
  const std::string line = TRY(read_line(out.get()));
  if (!line.starts_with("PORT ")) return fail("unexpected first line of the test HTTPS server: " + line);
  // For "PORT 8443", substr(5) leaves "8443".
  server.port_ = static_cast<uint16_t>(std::stoi(line.substr(5)));
  server.set_routes(Json::object());
  return server;
}

HttpsServer::~HttpsServer() {
  // child_ is null in a moved-from object and after a failed spawn, so there is no process to
  // stop.
  if (!child_) return;
  stdin_.reset();  // the server leaves when its input closes
  child_->kill();
  child_->wait();
}

http::TestRoute HttpsServer::route() const {
  return http::TestRoute{"127.0.0.1:" + std::to_string(port_), folder_ / "cert.pem"};
}

void HttpsServer::set_routes(const Json& routes) const {
  auto written = fs::write_atomic(folder_ / "routes.json", json::dump_compact(routes));
  // A failed write is thrown, not returned, so it leaves start() as an exception too.
  if (!written) throw std::runtime_error(written.error().text());
}

std::vector<Json> HttpsServer::requests() const {
  std::vector<Json> out;
  std::ifstream log(folder_ / "requests.jsonl");
  std::string line;
  while (std::getline(log, line)) {
    // Lines that do not parse are skipped, and a log that cannot be opened gives an empty list.
    if (auto entry = json::parse_json(line)) out.push_back(std::move(*entry));
  }
  return out;
}

}  // namespace tarvo::testing
