#include "vexil/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "support/fd.h"
#include "support/fs.h"
#include "support/json.h"
#include "support/text.h"
#include "vexil/engine.h"
#include "vexil/limits.h"
#include "vexil/map_state.h"
#include "vund/agent_command.h"
#include "vund/binary.h"

namespace tarvo::vexil {

namespace {

constexpr std::string_view kStopFailed = "Não consegui parar o servidor do Orvix: ";
constexpr std::string_view kOpenFailed = "Não consegui abrir o Orvix: ";

// True when something accepts a connection on 127.0.0.1:port within 300 ms.
bool answers_on(uint16_t port) {
  Fd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!sock) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return true;
  if (errno != EINPROGRESS) return false;
  pollfd p{sock.get(), POLLOUT, 0};
  if (::poll(&p, 1, 300) != 1) return false;
  int error = 0;
  socklen_t len = sizeof error;
  return ::getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
}

// The port that the map's server state file records, when it answers.
bool server_running(const std::filesystem::path& root) {
  auto read = fs::read_bounded(root / kMapFolder / ".cache/server.json", 64 * 1024);
  if (!read || read->truncated) return false;
  auto doc = json::parse_json(read->bytes);
  if (!doc || !doc->is_object()) return false;
  const auto url = doc->find("url");
  if (url == doc->end() || !url->is_string()) return false;
  const auto port = local_port(url->get_ref<const std::string&>());
  return port && answers_on(*port);
}

// The map folder's serve script is run only when it is byte for byte the
// engine's: the folder belongs to the repository, and anything else in it
// would run as the user.
bool same_as_engine(const std::filesystem::path& serve) {
  const std::string_view ours = engine_file("assets/serve.mjs");
  if (ours.empty()) return false;
  auto theirs = fs::read_bounded(serve, ours.size(), fs::Links::refuse);
  return theirs && !theirs->truncated && theirs->bytes == ours;
}

}  // namespace

std::optional<uint16_t> local_port(std::string_view url) {
  constexpr std::string_view kIpv4 = "http://127.0.0.1:";
  constexpr std::string_view kName = "http://localhost:";
  static_assert(kIpv4.size() == 17 && kName.size() == 17);
  if (url.size() < 17 || (!url.starts_with(kIpv4) && !url.starts_with(kName))) return std::nullopt;
  std::string_view port = url.substr(17);
  port = port.substr(0, port.find('/'));
  if (!port.empty() && port.front() == '+') port.remove_prefix(1);
  if (port.empty()) return std::nullopt;
  uint32_t value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

std::optional<VexilOpened> parse_open_report(std::string_view output) {
  const auto line = last_non_blank_line(output);
  if (!line) return std::nullopt;
  auto doc = json::parse_json(*line);
  if (!doc || !doc->is_object()) return std::nullopt;
  const auto url = doc->find("url");
  const auto ask = doc->find("askAvailable");
  const auto opened = doc->find("opened");
  const auto engine = doc->find("engine");
  if (url == doc->end() || !url->is_string() || ask == doc->end() || !ask->is_boolean() || opened == doc->end() ||
      !opened->is_boolean()) {
    return std::nullopt;
  }
  VexilOpened report{url->get<std::string>(), ask->get<bool>(), opened->get<bool>(), std::nullopt};
  if (engine != doc->end() && !engine->is_null()) {
    if (!engine->is_string()) return std::nullopt;
    report.engine = engine->get<std::string>();
  }
  if (!local_port(report.url)) return std::nullopt;
  return report;
}

Result<std::optional<std::string>> clean_model(const std::optional<std::string>& model) {
  if (!model) return std::optional<std::string>();
  std::string trimmed = text::trim(*model);
  if (trimmed.empty()) return std::optional<std::string>();
  if (trimmed.front() == '-') return fail("Modelo inválido para o Orvix.");
  return std::optional<std::string>(std::move(trimmed));
}

Result<VexilOpened> open_blocking(const std::filesystem::path& root, const std::optional<std::string>& binary,
                                  const std::optional<std::string>& model, bool external) {
  const auto node = TRY(required_node());
  TRYV(map_folder_inside(root));
  if (!map_state(root).map_ready) return fail("Este projeto ainda não tem um Orvix. Gere o Orvix primeiro.");
  const auto engine = TRY(engine_dir());
  std::vector<std::string> args = {(engine / "scripts/open.mjs").string(), root.string(), "--json"};
  if (!external) args.emplace_back("--no-open");
  args.insert(args.end(), {"--engine", "vund"});
  // The server starts the agent in the project folder: a version manager's
  // shim started there would pick its program from the project's files, so
  // the words that start it are resolved here, from our folder.
  if (auto agent = vund::resolve_binary(binary)) {
    const std::string program = vund::binary_from_here(agent->binary);
    args.insert(args.end(), {"--vund", program});
    const auto command = TRY(vund::agent_command(program));
    if (command != std::vector<std::string>{program}) args.push_back("--vund-command=" + json::dump_compact(Json(command)));
  }
  if (auto chosen = TRY(clean_model(model))) args.insert(args.end(), {"--model", *chosen});

  // From our own folder, as the status script (see status_for): the
  // script takes the project by its path, and the server it starts runs
  // under the same Node.js.
  auto run = run_node(node, args, std::nullopt, kOpenSeconds);
  if (!run && run.error() == kTimedOut) {
    return fail("O servidor do Orvix demorou demais para responder. Tente abrir de novo.");
  }
  if (!run) return fail(std::string(kOpenFailed) + run.error());
  if (run->status.success()) {
    if (auto report = parse_open_report(run->out)) return *report;
  }
  const std::string err = text::trim(text::lossy_utf8(run->err));
  if (!err.empty()) return fail(std::string(kOpenFailed) + err);
  return fail("Não consegui abrir o Orvix.");
}

Result<bool> stop_blocking(const std::filesystem::path& root) {
  // Through a committed link the script would stop another folder's server
  // and remove its record.
  TRYV(map_folder_inside(root));
  const auto serve = root / kMapFolder / "serve.mjs";
  if (!fs::is_file(serve)) return false;
  const auto node = TRY(required_node());
  if (!same_as_engine(serve)) {
    return fail(std::string(kStopFailed) +
                "o servidor deste mapa não é o do motor atual. Gere o Orvix de novo e tente outra vez.");
  }
  const bool was_running = server_running(root);
  // The script finds its map beside itself; run from our own folder, as
  // the status script is.
  auto run = run_node(node, {serve.string(), "--stop"}, std::nullopt, kStopSeconds);
  if (!run) return fail(std::string(kStopFailed) + run.error());
  if (!run->status.success()) return fail(std::string(kStopFailed) + text::trim(text::lossy_utf8(run->err)));
  return was_running;
}

}  // namespace tarvo::vexil
