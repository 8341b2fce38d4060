// The progress command on a full progress log: 4 MiB of events of three
// batches mixed line by line, the last line still being written. Timed
// beside a plain read of the same file and a JSON parse of every line in the
// same run (the aim: within 1.5x).
//
//   cmake -DTARVO_BUILD_BENCH=ON -DTARVO_BUILD_TESTS=OFF ... && ./bench/bench_builder_progress
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench_support.h"
#include "builder/progress.h"
#include "support/fs.h"
#include "support/json.h"

namespace {

namespace stdfs = std::filesystem;
using namespace tarvo;

const stdfs::path& log_file() {
  static const stdfs::path path = [] {
    const stdfs::path file = bench::scratch_folder("tarvo-bench-builder-") / "batch.events.jsonl";
    std::string body;
    const char* goals[] = {"g1", "g2", "g1"};
    for (uint64_t n = 1;; ++n) {
      const char* goal = goals[n % 3];
      const uint64_t at = n % 3 == 2 ? 8 : 7;
      Json event{{"at", 1'700'000'000'000 + n}, {"eventId", std::string(goal) + ":7:" + std::to_string(n)},
                 {"goalId", goal}, {"message", "Worktree isolada pronta para implementation"},
                 {"model", "prov/model-a"}, {"requestedAt", at}, {"role", "implementation"},
                 {"sequence", n}, {"stage", "worktree-ready"}, {"status", "running"}, {"taskId", "a"}};
      std::string line = json::dump_compact(event) + "\n";
      if (body.size() + line.size() > builder::kProgressLogLimit - 20) break;
      body += line;
    }
    body += R"({"goalId":"g1","requ)";
    bench::write(file, body);
    return file;
  }();
  return path;
}

void BM_ProgressCommand(benchmark::State& state) {
  for (auto _ : state) {
    auto events = builder::read_progress_log(log_file(), "g1", 7);
    if (!events || events->size() != builder::kProgressEventsKept) state.SkipWithError("unexpected answer");
    benchmark::DoNotOptimize(events);
  }
}

void BM_PlainReadAndParse(benchmark::State& state) {
  for (auto _ : state) {
    auto read = fs::read_capped(log_file(), 1u << 30);
    size_t parsed = 0;
    std::string_view rest = *read;
    while (!rest.empty()) {
      const size_t nl = rest.find('\n');
      if (auto value = json::parse_json(rest.substr(0, nl))) ++parsed;
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    }
    benchmark::DoNotOptimize(parsed);
  }
}

BENCHMARK(BM_ProgressCommand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadAndParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
