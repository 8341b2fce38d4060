// The code graph on a generated graph of 1,000,000 nodes, 2,000,000 links
// and 5,000 communities (about 150 MB): load_graph timed beside a bare SAX
// pass over the same file whose handler accepts every event (the aim:
// within 2x), with the peak memory printed as a ratio to the file size;
// then a search over the cached graph beside a plain loop of
// std::string::find over the same lower-case labels (the aim: within 1.5x).
// TARVO_GRAPH_BENCH_SCALE=0.1 runs it on a tenth of the graph.
//
//   cmake -DTARVO_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release ... && ./bench/bench_code_graph
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "bench_support.h"
#include "code_graph/load.h"
#include "code_graph/query.h"
#include "code_graph/reader.h"

namespace {

namespace stdfs = std::filesystem;
using namespace tarvo::code_graph;

double scale() {
  const char* text = std::getenv("TARVO_GRAPH_BENCH_SCALE");
  const double value = text ? std::atof(text) : 1.0;
  return value > 0 ? value : 1.0;
}

// Graphify's shape: objects with the keys it writes, most links with a
// relation and a confidence.
stdfs::path generate() {
  const auto project = tarvo::bench::removed_scratch_folder("tarvo-graph-bench");
  const auto file = project / "graphify-out" / "graph.json";
  stdfs::create_directories(file.parent_path());
  const auto nodes = static_cast<uint64_t>(1'000'000 * scale());
  const auto links = 2 * nodes;
  const uint64_t communities = std::max<uint64_t>(1, static_cast<uint64_t>(5'000 * scale()));
  std::ofstream out(file, std::ios::binary);
  std::string line;
  out << "{\"directed\":false,\"nodes\":[\n";
  for (uint64_t i = 0; i < nodes; ++i) {
    const uint64_t c = i % communities;
    line = "{\"id\":\"n" + std::to_string(i) + "\",\"label\":\"Handler" + std::to_string(i) +
           "\",\"community\":" + std::to_string(c) + ",\"source_file\":\"m" + std::to_string(c) + "/f" +
           std::to_string(i % 7) + ".py\"}";
    out << line << (i + 1 < nodes ? ",\n" : "\n");
  }
  out << "],\"links\":[\n";
  for (uint64_t i = 0; i < links; ++i) {
    const uint64_t source = i % nodes;
    // Most links stay inside a community, as Graphify's clusters do.
    const uint64_t target = i % 5 == 0 ? (i * 7919 + 13) % nodes : (source + communities) % nodes;
    line = "{\"source\":\"n" + std::to_string(source) + "\",\"target\":\"n" + std::to_string(target) + "\"" +
           (i % 2 == 0 ? ",\"relation\":\"calls\"" : "") + "}";
    out << line << (i + 1 < links ? ",\n" : "\n");
  }
  out << "]}\n";
  return project;
}

const stdfs::path& project() {
  static const stdfs::path folder = generate();
  return folder;
}

uint64_t file_size() { return stdfs::file_size(project() / "graphify-out" / "graph.json"); }

struct AcceptAll {
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(nlohmann::json::number_integer_t) { return true; }
  bool number_unsigned(nlohmann::json::number_unsigned_t) { return true; }
  bool number_float(nlohmann::json::number_float_t, const std::string&) { return true; }
  bool string(std::string&) { return true; }
  bool binary(nlohmann::json::binary_t&) { return true; }
  bool start_object(size_t) { return true; }
  bool end_object() { return true; }
  bool start_array(size_t) { return true; }
  bool end_array() { return true; }
  bool key(std::string&) { return true; }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

void BM_BareSaxPass(benchmark::State& state) {
  const auto file = project() / "graphify-out" / "graph.json";
  std::vector<char> buffer(kReadBuffer);
  for (auto _ : state) {
    std::ifstream in;
    in.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    in.open(file, std::ios::binary);
    AcceptAll handler;
    benchmark::DoNotOptimize(nlohmann::json::sax_parse(in, &handler));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_size()));
}

void BM_LoadGraph(benchmark::State& state) {
  const auto folder = stdfs::canonical(project());
  for (auto _ : state) {
    graph_cache().lock()->clear();
    auto loaded = load_graph(folder);
    if (!loaded) state.SkipWithError(loaded.error().c_str());
    benchmark::DoNotOptimize(loaded);
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_size()));
  state.counters["peak_memory_per_file_byte"] = static_cast<double>(usage.ru_maxrss) * 1024 / file_size();
}

constexpr const char* kSearched = "handler12345";

void BM_SearchCached(benchmark::State& state) {
  const auto folder = stdfs::canonical(project());
  (void)load_graph(folder);
  GraphQuery query;
  query.query = kSearched;
  for (auto _ : state) {
    auto answer = query_project_graph(folder.string(), query);
    if (!answer) state.SkipWithError(answer.error().c_str());
    benchmark::DoNotOptimize(answer);
  }
}

void BM_PlainFindOverLabels(benchmark::State& state) {
  const auto loaded = load_graph(stdfs::canonical(project()));
  const std::string wanted = kSearched;
  for (auto _ : state) {
    size_t found = 0;
    for (const Node& node : loaded->graph->nodes) found += node.label_lower().find(wanted) != std::string::npos;
    benchmark::DoNotOptimize(found);
  }
}

// The load reads on a thread of its own: CPU time is the whole process's.
BENCHMARK(BM_BareSaxPass)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_LoadGraph)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
// A few milliseconds each: repeated, and their medians compared.
BENCHMARK(BM_SearchCached)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_PlainFindOverLabels)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

// The table, then each aim's ratio to its baseline from this same run (the
// median where a benchmark is repeated).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  using ConsoleReporter::ConsoleReporter;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      times_[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
      if (const auto peak = run.counters.find("peak_memory_per_file_byte"); peak != run.counters.end()) {
        peak_ = peak->second.value;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    ratio("load_graph / bare SAX pass (aim 2x)", "BM_LoadGraph", "BM_BareSaxPass");
    ratio("cached search / plain find (aim 1.5x)", "BM_SearchCached", "BM_PlainFindOverLabels");
    if (peak_ > 0) std::printf("peak memory / file size: %.2f\n", peak_);
  }

 private:
  void ratio(const char* what, const std::string& thing, const std::string& baseline) {
    const auto a = times_.find(thing), b = times_.find(baseline);
    if (a == times_.end() || b == times_.end()) return;
    std::printf("%s: wall %.2fx, CPU %.2fx\n", what, a->second.first / b->second.first,
                a->second.second / b->second.second);
  }

  std::map<std::string, std::pair<double, double>> times_;
  double peak_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
