// tarvo-invoke: drives the same command registry as the window, without a
// window, for tests and scripts.
//
//   tarvo-invoke [--events FILE] NAME [JSON]
//       One call. Success: the compact JSON value on stdout, exit 0.
//       Failure: the error text on stderr, exit 1. Events emitted meanwhile
//       go as JSON lines {"event":…,"payload":…} to FILE (or stderr).
//   tarvo-invoke [--wait-ms N] --script
//       JSON lines on stdin: {"id":…,"cmd":…,"args":…} calls, {"sleep":ms}
//       waits (0 to 86400000 ms). Prints {"id":…,"ok":v} / {"id":…,"error":"…"}
//       as answers arrive and {"event":…,"payload":…} for events; a line that
//       cannot run is answered {"id":…,"error":"invalid script line: …"} and
//       the next one is read. At end of input waits (at most N ms, default
//       60000, at most 86400000) for outstanding answers, then exits.
//   tarvo-invoke --describe
//       Prints every declared command with its parameters and record fields
//       (registry/describe.h) as pretty JSON, sorted by name, and exits 0.
//       Starts nothing: no folder, catalog or updater is touched.
//   The call modes start like the window (the set-up hook included) and let the
//   updater's start-up pass finish before the first call, so a call never
//   meets it half-way and the process never leaves while it runs.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <condition_variable>

#include "app_updater/state.h"
#include "lib/assembly.h"
#include "lib/commands.h"
#include "registry/describe.h"
#include "support/json.h"
#include "support/process.h"

namespace {

using tarvo::Json;

int usage() {
  std::fprintf(stderr,
               "usage: tarvo-invoke [--events FILE] NAME [JSON]\n"
               "       tarvo-invoke [--wait-ms N] --script\n"
               "       tarvo-invoke --describe\n");
  return 2;
}

// Serialises writes of whole lines from many threads.
class LineOut {
 public:
  explicit LineOut(std::FILE* file) : file_(file) {}
  void write(const std::string& line) {
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
  }

 private:
  std::mutex mutex_;
  std::FILE* file_;
};

std::string event_line(std::string_view event, const Json& payload) {
  Json line = Json::object();
  line["event"] = event;
  line["payload"] = payload;
  return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

constexpr int64_t kLongestSleepMs = 24 * 60 * 60 * 1000;
constexpr const char* kSleepRefused = "`sleep` must be a whole number of milliseconds from 0 to 86400000";

// A script line that cannot run: answered with its id (null when it has
// none), so the lines after it still run.
void refuse(LineOut& out, const Json& id, const std::string& why) {
  Json reply = Json::object();
  reply["id"] = id;
  reply["error"] = "invalid script line: " + why;
  out.write(reply.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The pause of a {"sleep": ms} line: a whole number within a day. Floats,
// negative numbers and larger ones are refused rather than converted.
std::optional<std::chrono::milliseconds> sleep_ms(const Json& value) {
  if (value.is_number_unsigned() && value.get<uint64_t>() <= static_cast<uint64_t>(kLongestSleepMs)) {
    return std::chrono::milliseconds(value.get<uint64_t>());
  }
  if (value.is_number_integer() && !value.is_number_unsigned() && value.get<int64_t>() >= 0 &&
      value.get<int64_t>() <= kLongestSleepMs) {
    return std::chrono::milliseconds(value.get<int64_t>());
  }
  return std::nullopt;
}

// The --wait-ms value: decimal digits only, within a day.
std::optional<long> whole_ms(std::string_view text) {
  if (text.empty() || text.size() > 8 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const long ms = std::stol(std::string(text));
  if (ms > kLongestSleepMs) return std::nullopt;
  return ms;
}

std::unique_ptr<tarvo::Core> start_core(tarvo::EventSink sink) {
  auto assembled = tarvo::assemble_core(std::move(sink));
  if (!assembled) {
    std::fprintf(stderr, "%s\n", assembled.error().c_str());
    std::exit(101);
  }
  auto core = std::move(*assembled);
  if (auto ok = tarvo::setup(*core); !ok) {
    std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", ok.error().c_str());
    std::exit(101);
  }
  if (auto updater = core->handle.state<tarvo::app_updater::AppUpdaterState>()) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (updater->active() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return core;
}

int one_call(const std::string& events_path, const std::string& name, const std::string& args_text) {
  std::FILE* events_file = stderr;
  if (!events_path.empty()) {
    // Close-on-exec ("e"): the children a call starts get no copy of it.
    events_file = std::fopen(events_path.c_str(), "ae");
    if (!events_file) {
      std::fprintf(stderr, "cannot open %s: %s\n", events_path.c_str(), std::strerror(errno));
      return 2;
    }
  }
  auto events = std::make_shared<LineOut>(events_file);
  auto core = start_core([events](std::string_view e, const Json& p) { events->write(event_line(e, p)); });

  tarvo::Body body;
  body.value = Json::object();
  if (!args_text.empty()) {
    auto parsed = tarvo::json::parse_json_strict(args_text);
    if (!parsed) {
      std::fprintf(stderr, "invalid JSON arguments: %s\n", parsed.error().c_str());
      return 2;
    }
    body.value = std::move(*parsed);
  }

  std::mutex mutex;
  std::condition_variable cv;
  std::optional<tarvo::Answer> answer;
  const bool handled = core->registry->dispatch(name, body, core->handle, [&](tarvo::Answer a) {
    std::lock_guard lock(mutex);
    answer = std::move(a);
    cv.notify_all();
  });
  if (!handled) {
    std::fprintf(stderr, "%s\n", tarvo::not_found_text(name).c_str());
    return 1;
  }
  std::unique_lock lock(mutex);
  cv.wait(lock, [&] { return answer.has_value(); });
  if (answer->ok) {
    std::printf("%s\n", answer->payload.c_str());
    std::fflush(stdout);
    // Events emitted by threads started by the call may still be on their way.
    std::fflush(events_file);
    std::_Exit(0);
  }
  std::fprintf(stderr, "%s\n", answer->payload.c_str());
  std::fflush(events_file);
  std::_Exit(1);
}

int script(long wait_ms) {
  auto out = std::make_shared<LineOut>(stdout);
  auto core = start_core([out](std::string_view e, const Json& p) { out->write(event_line(e, p)); });

  std::mutex mutex;
  std::condition_variable cv;
  size_t outstanding = 0;

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto parsed = tarvo::json::parse_json_strict(line);
    if (!parsed || !parsed->is_object()) {
      refuse(*out, Json(), parsed ? std::string("not an object") : parsed.error());
      continue;
    }
    const Json& msg = *parsed;
    const Json id = msg.contains("id") ? msg["id"] : Json();
    if (msg.contains("sleep")) {
      const auto ms = sleep_ms(msg["sleep"]);
      if (!ms) {
        refuse(*out, id, kSleepRefused);
        continue;
      }
      std::this_thread::sleep_for(*ms);
      continue;
    }
    if (!msg.contains("cmd") || !msg["cmd"].is_string()) {
      refuse(*out, id, "`cmd` must be a string");
      continue;
    }
    const std::string cmd = msg["cmd"].get<std::string>();
    tarvo::Body body;
    body.value = msg.contains("args") ? msg["args"] : Json::object();
    {
      std::lock_guard lock(mutex);
      ++outstanding;
    }
    auto respond = [&, id](tarvo::Answer a) {
      Json reply = Json::object();
      reply["id"] = id;
      if (a.ok) {
        auto value = tarvo::json::parse_json(a.payload);
        reply["ok"] = value ? *value : Json(a.payload);
      } else {
        reply["error"] = a.payload;
      }
      out->write(reply.dump(-1, ' ', false, Json::error_handler_t::replace));
      std::lock_guard lock(mutex);
      --outstanding;
      cv.notify_all();
    };
    if (!core->registry->dispatch(cmd, body, core->handle, respond)) {
      respond(tarvo::Answer{false, tarvo::not_found_text(cmd)});
    }
  }
  std::unique_lock lock(mutex);
  cv.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return outstanding == 0; });
  std::fflush(stdout);
  // Detached tasks and agent threads may still run: leave without unwinding them.
  std::_Exit(outstanding == 0 ? 0 : 3);
}

}  // namespace

// The declarations as the registry holds them, without starting the core.
int describe() {
  auto registry = tarvo::Registry::create(tarvo::all_commands());
  if (!registry) {
    std::fprintf(stderr, "%s\n", registry.error().c_str());
    return 101;
  }
  const tarvo::Json described =
      tarvo::describe_commands(registry->commands(), tarvo::all_events(), tarvo::all_error_codes());
  const std::string text = tarvo::json::dump_pretty(described) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  tarvo::process::ignore_sigpipe();
  if (argc == 2 && std::string_view(argv[1]) == "--describe") return describe();
  std::string events_path;
  long wait_ms = 60000;
  bool script_mode = false;
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--events" && i + 1 < argc) {
      events_path = argv[++i];
    } else if (arg == "--wait-ms" && i + 1 < argc) {
      // Same bounds as a sleep line: a huge wait overflowed the deadline.
      const auto ms = whole_ms(argv[++i]);
      if (!ms) return usage();
      wait_ms = *ms;
    } else if (arg == "--script") {
      script_mode = true;
    } else if (arg.rfind("--", 0) == 0) {
      return usage();
    } else {
      break;
    }
  }
  if (script_mode) return i == argc ? script(wait_ms) : usage();
  if (i >= argc || argc - i > 2) return usage();
  return one_call(events_path, argv[i], i + 1 < argc ? argv[i + 1] : "");
}
