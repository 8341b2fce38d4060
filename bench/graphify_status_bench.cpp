// The Graphify status of a project with a graph file just under 100 MiB,
// timed beside a plain read and whole parse of the same file in the same
// run (the aim: within 1.2x of it). The peak resident memory is printed
// after each: the status counts the lists in one pass, so it stays near the
// file's own size while the whole parse builds the tree.
//
//   cmake -DTARVO_BUILD_BENCH=ON -DTARVO_BUILD_TESTS=OFF ... && ./bench/bench_graphify_status
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "bench_support.h"
#include "graphify/project.h"
#include "graphify/snapshot.h"
#include "support/fs.h"
#include "support/json.h"

namespace {

namespace stdfs = std::filesystem;
using namespace tarvo;

constexpr size_t kTarget = 100ull * 1024 * 1024 - 4096;

const stdfs::path& project() {
  static const stdfs::path folder = [] {
    const auto dir = bench::scratch_folder("tarvo-graphify-bench-");
    std::string text = R"({"directed":false,"nodes":[)";
    size_t i = 0;
    while (text.size() < kTarget / 2) {
      if (i) text += ',';
      text += R"({"id":"src/module_)" + std::to_string(i) + R"(.py::fn","label":"fn)" + std::to_string(i) +
              R"(","file_type":"code","source_file":"src/module.py","community":)" + std::to_string(i % 97) + "}";
      ++i;
    }
    text += R"(],"links":[)";
    for (size_t j = 0; text.size() < kTarget - 64; ++j) {
      if (j) text += ',';
      text += R"({"source":"src/module_)" + std::to_string(j % i) + R"(.py::fn","target":"src/module_)" +
              std::to_string((j * 31) % i) + R"(.py::fn","relation":"calls","confidence":"EXTRACTED"})";
    }
    text += "]}";
    bench::write(graphify::graph_path(dir), text);
    return dir;
  }();
  return folder;
}

void print_peak(const char* what) {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::fprintf(stderr, "%s: peak resident memory %ld MiB\n", what, usage.ru_maxrss / 1024);
}

void BM_GraphifyStatusSnapshot(benchmark::State& state) {
  const auto folder = project();
  for (auto _ : state) {
    const auto snapshot = graphify::graph_snapshot_for_project(folder, graphify::graph_path(folder));
    if (!snapshot.ready) state.SkipWithError("the graph is not ready");
    benchmark::DoNotOptimize(snapshot.nodes);
  }
  print_peak("status");
}

void BM_PlainReadAndParse(benchmark::State& state) {
  const auto folder = project();
  for (auto _ : state) {
    const auto text = fs::read_capped(graphify::graph_path(folder), 1u << 30);
    const auto document = json::parse_json(*text);
    benchmark::DoNotOptimize(document->size());
  }
  print_peak("read and whole parse");
}

}  // namespace

BENCHMARK(BM_GraphifyStatusSnapshot)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainReadAndParse)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
