// The code map's two hot paths, each beside a plain baseline in the same run:
//   - get_vexil_status once the engine is published (no Node.js on PATH, so
//     the figure is the publication check and the map folder), against
//     reading the published files and comparing them with the carried bytes;
//   - a generation whose generator prints 100,000 progress lines, from the
//     start command to the last recorded event, against reading the same
//     lines from a file and parsing each as JSON.
// Prints every figure and each ratio to its baseline.
//
//   cmake -DTARVO_BUILD_BENCH=ON -DTARVO_BUILD_TESTS=OFF ... && ./bench/bench_vexil
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "bench_support.h"
#include "support/fs.h"
#include "support/json.h"
#include "vexil/engine.h"
#include "vexil/engine_table.h"
#include "vexil/generation.h"
#include "vexil/status.h"

namespace {

namespace stdfs = std::filesystem;
using namespace tarvo;

constexpr int kLines = 100'000;

struct Setup {
  stdfs::path root = bench::scratch_folder("tarvo-vexil-bench");
  stdfs::path project = root / "project";
  stdfs::path lines = root / "lines.jsonl";
  stdfs::path bin = root / "bin";

  Setup() {
    stdfs::create_directories(project);
    std::string text;
    for (int i = 0; i < kLines; ++i) {
      text += R"({"type":"progress","phase":"describe","label":"Descrevendo","described":)" + std::to_string(i) +
              R"(,"total":100000,"percent":)" + std::to_string(25 + i * 60 / kLines) + "}\n";
    }
    text += "{\"type\":\"done\",\"ok\":true,\"mapReady\":true}\n";
    bench::write(lines, text);
    bench::write(root / "overlay/scripts/generate.mjs", "// bench stand-in\n");
    // A node that answers its version and, for a script, prints the lines.
    bench::write(bin / "node", "#!/bin/sh\nif [ \"$1\" = --version ]; then echo v20.0.0; exit 0; fi\ncat >/dev/null\nexec cat \"" +
                                   lines.string() + "\"\n");
    bench::write(bin / "vund", "#!/bin/sh\necho 0.0.0-bench\n");
    stdfs::permissions(bin / "node", stdfs::perms::owner_all);
    stdfs::permissions(bin / "vund", stdfs::perms::owner_all);
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    stdfs::create_directories(root / "tmp");
    ::setenv("TARVO_TEST_VEXIL_ENGINE_OVERLAY", (root / "overlay").c_str(), 1);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_StatusPublished(benchmark::State& state) {
  ::setenv("PATH", (setup().root / "empty").c_str(), 1);
  (void)vexil::status_for(setup().project);  // publishes once
  for (auto _ : state) benchmark::DoNotOptimize(vexil::status_for(setup().project));
}

void BM_ReadAndCompareEngine(benchmark::State& state) {
  const auto dir = vexil::engine_dir().value();
  for (auto _ : state) {
    bool same = true;
    for (const auto& entry : vexil::engine_files()) {
      auto bytes = fs::read_capped(dir / std::string(entry.path), 1u << 30);
      same = same && bytes && *bytes == entry.bytes;
    }
    benchmark::DoNotOptimize(same);
  }
}

void BM_GenerationLines(benchmark::State& state) {
  ::setenv("PATH", (setup().bin.string() + ":/usr/bin:/bin").c_str(), 1);
  std::mutex mutex;
  std::condition_variable cv;
  size_t recorded = 0;
  bool done = false;
  auto context = std::make_shared<AppContext>();
  context->sink = [&](std::string_view, const Json& payload) {
    std::lock_guard lock(mutex);
    ++recorded;
    if (payload["type"] == "done") done = true;
    cv.notify_all();
  };
  const AppHandle app(context);
  vexil::GenerationArgs args{setup().project.string(), "map", "en", "draw", "", (setup().bin / "vund").string(), {}};
  const auto request = vexil::generation_request([&] {
    args.request_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    return args;
  }());
  for (auto _ : state) {
    {
      std::lock_guard lock(mutex);
      recorded = 0;
      done = false;
    }
    auto started = vexil::start_generation_blocking(app, request.value());
    if (!started) state.SkipWithError(started.error().c_str());
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return done; });
    lock.unlock();
    // The supervisor forgets the generation just after its last event.
    while (!vexil::generations().lock()->empty()) std::this_thread::yield();
  }
  state.counters["events"] = static_cast<double>(recorded);
}

void BM_ReadAndParseLines(benchmark::State& state) {
  for (auto _ : state) {
    const std::string text = fs::read_capped(setup().lines, 1u << 30).value();
    size_t parsed = 0;
    for (size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
      parsed += json::parse_json(std::string_view(text).substr(start, nl - start)).has_value();
    }
    benchmark::DoNotOptimize(parsed);
  }
}

BENCHMARK(BM_StatusPublished)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndCompareEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerationLines)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadAndParseLines)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
