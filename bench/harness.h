// What the benchmark programs share around Google Benchmark: the mean wall
// time of each named figure, kept for the summary a program prints after
// its run, and that summary's figure-beside-baseline lines.
//
//   void BM_Ours(benchmark::State& state) {
//     bench::measure(state, "ours", [&] { return run_ours(); });
//   }
//   int main(int argc, char** argv) {
//     if (!bench::run_benchmarks(argc, argv)) return 1;
//     bench::print_ratio("ours", "baseline", 28);
//   }
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace tarvo::bench {

// Mean wall time per iteration of each figure, by name, in milliseconds.
inline std::map<std::string, double>& mean_ms() {
  static std::map<std::string, double> means;
  return means;
}

inline double elapsed_ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Records `total_ms` spread over the state's iterations as the mean of `name`.
inline void record_mean(benchmark::State& state, const std::string& name, double total_ms) {
  if (state.iterations() > 0) mean_ms()[name] = total_ms / static_cast<double>(state.iterations());
}

// Times `body` once per iteration and records the mean as `name`; a body
// that answers false marks the benchmark failed.
template <class F>
void measure(benchmark::State& state, const std::string& name, F body) {
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!body()) state.SkipWithError(name.c_str());
    total += elapsed_ms(start);
  }
  record_mean(state, name, total);
}

// Both figures (names padded to `width`, `decimals` after the point), their
// ratio and `note` after it, then a blank line; nothing unless both ran.
inline void print_ratio(const char* ours, const char* plain, int width, int decimals = 2, const char* note = "") {
  auto& means = mean_ms();
  if (!means.count(ours) || !means.count(plain)) return;
  std::printf("%-*s %9.*f ms\n%-*s %9.*f ms\nratio %.2fx%s\n\n", width, ours, decimals, means[ours], width, plain,
              decimals, means[plain], means[ours] / means[plain], note);
}

// Runs the benchmarks the command line selects; false when it holds an
// argument Google Benchmark does not know.
inline bool run_benchmarks(int& argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return true;
}

}  // namespace tarvo::bench
