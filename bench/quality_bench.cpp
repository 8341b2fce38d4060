// The metrics workspace's bounded copy of a generated project (20,000 files
// in 2,000 folders, about 500 MB with a few 50 MB files) beside `cp -r` of
// the same tree; and the EDN decode of a 16 MiB crapper report beside
// nlohmann's parse of the same data written as JSON. Compare each pair's
// times (the targets: within 1.5x).
//
//   cmake -DTARVO_BUILD_BENCH=ON ... && ./bench/bench_quality
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "quality/edn.h"
#include "quality/executor.h"
#include "support/json.h"

namespace {

namespace stdfs = std::filesystem;
using namespace tarvo;

stdfs::path bench_root() {
  static const stdfs::path root = bench::scratch_folder("tarvo-bench-quality");
  return root;
}

const stdfs::path& project() {
  static const stdfs::path dir = [] {
    const stdfs::path p = bench_root() / "project";
    const std::string small = bench::content(20 * 1024, 1);
    for (int d = 0; d < 2000; ++d) {
      for (int f = 0; f < 10; ++f) {
        bench::write(p / ("dir" + std::to_string(d)) / ("file" + std::to_string(f) + ".py"), small);
      }
    }
    const std::string big = bench::content(50u << 20, 2);
    for (int i = 0; i < 2; ++i) bench::write(p / ("big" + std::to_string(i) + ".bin"), big);
    return p;
  }();
  return dir;
}

// Removes the last copy and waits for the disk outside the timing, so that
// neither side pays for the other's write-back.
void fresh_destination(benchmark::State& state, const stdfs::path& to) {
  state.PauseTiming();
  stdfs::remove_all(to);
  ::sync();
  state.ResumeTiming();
}

void BM_CopyTree(benchmark::State& state) {
  const auto& source = project();
  for (auto _ : state) {
    const stdfs::path to = bench_root() / "copy";
    fresh_destination(state, to);
    quality::metrics_executor::CopyCounters counters;
    if (!quality::metrics_executor::copy_tree(source, to, counters, true, 0)) std::abort();
  }
}

void BM_CpR(benchmark::State& state) {
  const auto& source = project();
  for (auto _ : state) {
    const stdfs::path to = bench_root() / "cp";
    fresh_destination(state, to);
    const std::string command = "cp -r '" + source.string() + "' '" + to.string() + "'";
    if (std::system(command.c_str()) != 0) std::abort();
  }
}

// A crapper report of about 16 MiB, and the same entries as JSON.
const std::pair<std::string, std::string>& reports() {
  static const std::pair<std::string, std::string> texts = [] {
    std::string edn = "{:entries [";
    std::string json = "{\"entries\": [";
    for (int i = 0; edn.size() < (16u << 20) - 200; ++i) {
      const std::string n = std::to_string(i);
      edn += "{:name \"module/f" + n + "\" :crap " + std::to_string(i % 97) + ".25 :coverage 0.5}\n";
      json += std::string(i ? "," : "") + "{\"name\": \"module/f" + n + "\", \"crap\": " + std::to_string(i % 97) +
              ".25, \"coverage\": 0.5}\n";
    }
    return std::pair{edn + "]}", json + "]}"};
  }();
  return texts;
}

void BM_EdnDecode(benchmark::State& state) {
  const auto& edn = reports().first;
  for (auto _ : state) benchmark::DoNotOptimize(quality::metrics_report::decode(edn));
}

void BM_JsonParse(benchmark::State& state) {
  const auto& json = reports().second;
  for (auto _ : state) benchmark::DoNotOptimize(json::parse_json(json));
}

BENCHMARK(BM_CopyTree)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CpR)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EdnDecode)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
