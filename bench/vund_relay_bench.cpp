// Agent output relay throughput: a fake agent prints N MB of JSON-line
// frames as fast as it can; measured from its stdout to delivered events,
// against a baseline that only reads and parses the same lines. Also reports how far
// the resident memory grows during a run, which should not depend on N.
//
//   cmake -DTARVO_BUILD_BENCH=ON ... && ./bench/bench_vund_relay
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "background/executor.h"
#include "support/fs.h"
#include "support/json.h"
#include "support/pipe_lines.h"
#include "support/process.h"
#include "vund/session/relay.h"
#include "vund/session/start.h"
#include "vund/session/state.h"

namespace {

namespace stdfs = std::filesystem;
using namespace tarvo;

const stdfs::path kFakeAgent = stdfs::path(TARVO_FIXTURES_DIR) / "bin" / "vund";

// A private home, data and temporary folder, so nothing real is touched.
const stdfs::path& bench_root() {
  // The static initialiser runs once, on the first call. The variables have to be set before
  // anything resolves paths from them, which BM_Relay ensures by calling flood_file, and so this
  // function, before resolve_app_paths.
  static const stdfs::path root = [] {
    auto dir = fs::TempDir::create(fs::system_temp_dir(), "tarvo-bench-vund");
    if (!dir) std::abort();
    stdfs::path path = dir->release();
    for (const char* sub : {"home", "data", "xdg-data", "tmp", "project"}) stdfs::create_directories(path / sub);
    setenv("HOME", (path / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (path / "xdg-data").c_str(), 1);
    setenv("VUND_STUDIO_DATA_DIR", (path / "data").c_str(), 1);
    setenv("TMPDIR", (path / "tmp").c_str(), 1);
    setenv("RTK_DISABLED", "1", 1);
    return path;
  }();
  return root;
}

// Frames shaped like a streamed answer: text deltas in their envelope.
stdfs::path flood_file(size_t megabytes) {
  const stdfs::path path = bench_root() / ("flood-" + std::to_string(megabytes) + ".jsonl");
  // The file depends only on its size, so the relay and the baseline read the same bytes when
  // given the same argument.
  if (stdfs::exists(path)) return path;
  std::ofstream out(path, std::ios::binary);
  const size_t total = megabytes * 1000 * 1000;
  size_t written = 0;
  // Stops after the first line that reaches the total, so the file can exceed it by less than one
  // line. The rates below therefore use the real file size.
  for (uint64_t n = 0; written < total; ++n) {
    // Each run of 100 frames shares a message id: frame 250 carries "msg-2" and the timestamp
    // 1700000000250. The accented text puts multi-byte UTF-8 in every line.
    std::string line = R"({"type":"message_update","assistantMessageEvent":{"type":"text_delta","contentIndex":0,)"
                       R"("delta":"linha )" + std::to_string(n) +
                       R"( com um trecho de código `let x = 1;` e acentuação: ação, não"},)"
                       R"("message":{"role":"assistant","id":"msg-)" + std::to_string(n / 100) +
                       R"(","timestamp":)" + std::to_string(1700000000000 + n) + "}}\n";
    out << line;
    written += line.size();
  }
  return path;
}

// The second number in statm is the resident size in pages, hence the multiplication by the page
// size.
size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Samples the resident size while alive; answers the growth over the start.
class MemoryWatch {
 public:
  // The thread starts in the body, once the members it reads have been initialised. The peak
  // begins at the starting size and can only rise, so the growth never goes below zero.
  MemoryWatch() : start_(resident_bytes()), peak_(start_) {
    thread_ = std::thread([this] {
      while (!done_.load()) {
        // Only this thread writes the peak, so a separate load and store lose no update. A spike
        // shorter than the 5 ms pause can go unseen.
        peak_ = std::max(peak_.load(), resident_bytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~MemoryWatch() { stop(); }
  double growth_mb() {
    // Joining first makes the peak final, and ends the sampling for this watch.
    stop();
    return static_cast<double>(peak_.load() - start_) / 1e6;
  }

 private:
  // Runs from both growth_mb and the destructor. The joinable check makes the second call
  // harmless.
  void stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  size_t start_;
  std::atomic<size_t> peak_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

void BM_Relay(benchmark::State& state) {
  const stdfs::path flood = flood_file(static_cast<size_t>(state.range(0)));
  setenv("FAKE_VUND_FLOOD_FILE", flood.c_str(), 1);

  std::mutex mutex;
  std::condition_variable cv;
  bool exited = false;
  std::atomic<uint64_t> frames{0};
  std::chrono::steady_clock::time_point first, last;
  auto context = std::make_shared<AppContext>();
  context->paths = resolve_app_paths();
  // The sink holds references to this function's locals, so the events of a session must end
  // before they go out of scope. Waiting for the "exited" status in the loop provides for that.
  context->sink = [&](std::string_view event, const Json& payload) {
    if (event == "vund://frame") {
      benchmark::DoNotOptimize(payload.size());
      // fetch_add returns the count before the addition, so only the first frame of a run sees 0
      // and starts the clock.
      if (frames.fetch_add(1, std::memory_order_relaxed) == 0) first = std::chrono::steady_clock::now();
    } else if (event == "vund://status" && payload["status"] == "exited") {
      // The end time is stored under the same mutex as the flag, so the waiting thread sees both
      // together.
      std::lock_guard lock(mutex);
      last = std::chrono::steady_clock::now();
      exited = true;
      cv.notify_all();
    }
  };
  auto processes = std::make_shared<vund::session::VundProcessState>();
  context->states.manage(processes);
  AppHandle app(context);
  vund::session::StartSessionRequest request;
  request.cwd = (bench_root() / "project").string();
  request.binary = kFakeAgent.string();

  double growth = 0;
  uint64_t total_frames = 0;
  for (auto _ : state) {
    // Both resets come before the start. A stale flag would end the wait at once, and a frame
    // count left over would keep the clock from restarting.
    exited = false;
    frames = 0;
    MemoryWatch memory;
    auto generation = vund::session::start_vund_session(app, *processes, request, background::Executor::pool());
    if (!generation) {
      state.SkipWithError(generation.error().c_str());
      return;
    }
    std::unique_lock lock(mutex);
    // The predicate covers a session that exits before the wait begins, when the notification has
    // already passed.
    cv.wait(lock, [&] { return exited; });
    state.SetIterationTime(std::chrono::duration<double>(last - first).count());
    total_frames += frames.load();
    // Keeps the worst run rather than an average, so a single run that grows shows up in the
    // counter.
    growth = std::max(growth, memory.growth_mb());
  }
  // Each iteration relays the whole file, so three runs over a 10 MB file count about 30 MB. The
  // rate counters then divide by the measured time.
  const double bytes = static_cast<double>(stdfs::file_size(flood)) * static_cast<double>(state.iterations());
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(total_frames), benchmark::Counter::kIsRate);
  state.counters["MB_per_s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
  state.counters["rss_growth_MB"] = growth;
  context->states.manage(std::shared_ptr<vund::session::VundProcessState>());
}

// The floor for BM_Relay: the same binary and flood file, but the lines are parsed and dropped on
// this thread, with no session and no event delivery.
void BM_ReadAndParseOnly(benchmark::State& state) {
  const stdfs::path flood = flood_file(static_cast<size_t>(state.range(0)));
  uint64_t frames = 0;
  double growth = 0;
  for (auto _ : state) {
    MemoryWatch memory;
    process::SpawnOptions spawn;
    spawn.argv = {kFakeAgent.string(), "--mode", "rpc-ui"};
    spawn.env = {{"FAKE_VUND_FLOOD_FILE", flood.string()}};
    spawn.stdin_mode = process::Stdio::pipe;
    auto child = process::Child::spawn(spawn);
    if (!child) {
      state.SkipWithError(child.error().c_str());
      return;
    }
    Fd out = child->take_stdout();
    // Takes the line limit from the session code, so the baseline reads under the bound defined
    // there.
    process::PipeLines lines(out.get(), vund::session::kLongestAgentLine);
    std::chrono::steady_clock::time_point first;
    // The flag turns true after the first pass, so the clock starts once the first line has
    // already been read. A read error and the end of output both leave the loop.
    for (bool started = false;; started = true) {
      auto line = lines.next();
      if (!line || !*line) break;
      if (!started) first = std::chrono::steady_clock::now();
      auto value = json::parse_json(**line);
      benchmark::DoNotOptimize(value);
      ++frames;
    }
    // Taken before the wait, so the child's exit is not part of the measured time.
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count());
    child->wait();
    growth = std::max(growth, memory.growth_mb());
  }
  const double bytes = static_cast<double>(stdfs::file_size(flood)) * static_cast<double>(state.iterations());
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["MB_per_s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
  state.counters["rss_growth_MB"] = growth;
}

// Times run from the agent's first line to the end of its output, so the
// agent's own start-up is left out.
BENCHMARK(BM_ReadAndParseOnly)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
// The two sizes differ tenfold while the run count stays the same, which lets rss_growth_MB show
// whether memory follows the amount of output.
BENCHMARK(BM_Relay)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
