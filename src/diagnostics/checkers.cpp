#include "diagnostics/checkers.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <future>
#include <thread>

#include "support/fs.h"
#include "support/json.h"
#include "support/process.h"
#include "support/text.h"

namespace tarvo::diagnostics {

namespace stdfs = std::filesystem;

namespace {

bool is_file(const stdfs::path& p) {
  std::error_code ec;
  return stdfs::is_regular_file(p, ec);
}

// The configurations to check: "tsconfig.json", or, for a solution file
// (empty "files" with "references"), each referenced configuration.
std::vector<std::string> tsc_configs(const stdfs::path& root) {
  std::vector<std::string> configs = {"tsconfig.json"};
  auto text = fs::read_file(root / "tsconfig.json");
  if (!text || !text::is_valid_utf8(*text)) return configs;
  auto value = json::parse_json(*text);
  if (!value || !value->is_object()) return configs;
  auto files = value->find("files");
  auto references = value->find("references");
  if (files == value->end() || !files->is_array() || !files->empty()) return configs;
  if (references == value->end() || !references->is_array() || references->empty()) return configs;
  configs.clear();
  for (const auto& reference : *references) {
    if (!reference.is_object()) continue;
    auto path = reference.find("path");
    if (path == reference.end() || !path->is_string()) continue;
    const std::string p = path->get<std::string>();
    configs.push_back(p.ends_with(".json") ? p : p + "/tsconfig.json");
  }
  return configs;
}

struct Streams {
  std::string out;
  std::string err;
};

// Drains both pipes at once so neither can fill up and stall the checker;
// a read error keeps what was read before it.
Streams drain(process::Fd out, process::Fd err) {
  Streams s;
  pollfd fds[2] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};
  std::string* sinks[2] = {&s.out, &s.err};
  int open = 2;
  char buf[64 * 1024];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  return s;
}

}  // namespace

std::vector<Checker> detect_checkers(const stdfs::path& root) {
  std::vector<Checker> checkers;
  const stdfs::path tsc = root / "node_modules" / "typescript" / "bin" / "tsc";
  if (is_file(root / "tsconfig.json") && is_file(tsc)) {
    for (const auto& config : tsc_configs(root)) {
      checkers.push_back(Checker{"tsc:" + config,
                                 "node",
                                 {tsc.string(), "--noEmit", "--pretty", "false", "-p", config},
                                 root,
                                 CheckerKind::tsc});
    }
  }
  for (const std::string folder : {".", "src-deskrun"}) {
    const stdfs::path dir = folder == "." ? root : root / folder;
    if (!is_file(dir / "Cargo.toml")) continue;
    checkers.push_back(Checker{"cargo:" + folder,
                               "cargo",
                               {"check", "--message-format", "short", "--quiet"},
                               dir,
                               CheckerKind::cargo});
  }
  return checkers;
}

CheckerOutcome run_checker(const Checker& checker, const CheckerLimits& limits) {
  process::SpawnOptions options;
  options.argv = {checker.program};
  options.argv.insert(options.argv.end(), checker.args.begin(), checker.args.end());
  options.cwd = checker.folder;
  options.stdin_mode = process::Stdio::null;
  options.stdout_mode = process::Stdio::pipe;
  options.stderr_mode = process::Stdio::pipe;
  options.new_process_group = true;
  auto child = process::Child::spawn(options);
  if (!child) return CheckerOutcome{"", -1, false, child.error()};

  auto reader = std::async(std::launch::async, [out = child->take_stdout(), err = child->take_stderr()]() mutable {
    return drain(std::move(out), std::move(err));
  });

  CheckerOutcome outcome;
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    if (auto status = child->try_wait()) {
      outcome.exit_code = status->code;
      break;
    }
    if (std::chrono::steady_clock::now() - started > limits.limit) {
      child->kill_group(SIGKILL);
      child->wait();
      outcome.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(limits.poll);
  }

  try {
    Streams streams = reader.get();
    // Output that is not valid UTF-8 is kept with replacement characters,
    // so one odd byte does not hide a checker's problems.
    outcome.output = text::lossy_utf8(streams.out) + text::lossy_utf8(streams.err);
  } catch (...) {
    outcome.output.clear();
  }
  return outcome;
}

}  // namespace tarvo::diagnostics
