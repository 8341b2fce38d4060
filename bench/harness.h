// What the benchmark programs share around Google Benchmark: the mean wall
// time of each named figure, kept for the summary a program prints after
// its run, sides run in turn (a figure and its baseline interleaved, with
// their CPU times), and the summary's figure-beside-baseline lines.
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
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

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

// Mean CPU time of the whole process per iteration of each figure that
// records it (interleave does), by name, in milliseconds.
inline std::map<std::string, double>& mean_cpu_ms() {
  static std::map<std::string, double> means;
  return means;
}

inline double process_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// One side of an interleaved run: `setup` (untimed; may be empty) before
// each run of the timed `body`, which answers false on a failure.
struct Side {
  std::string name;
  std::function<void()> setup;
  std::function<bool()> body;
};

// Runs every side once per iteration, in turn, so that a change in the
// machine's load falls on a figure and its baseline alike; records each
// side's mean wall time (mean_ms) and process CPU time (mean_cpu_ms).
inline void interleave(benchmark::State& state, const std::vector<Side>& sides) {
  std::vector<double> wall(sides.size(), 0);
  std::vector<double> cpu(sides.size(), 0);
  for (auto _ : state) {
    for (size_t i = 0; i < sides.size(); ++i) {
      state.PauseTiming();
      if (sides[i].setup) sides[i].setup();
      state.ResumeTiming();
      const double cpu_start = process_cpu_ms();
      const auto start = std::chrono::steady_clock::now();
      if (!sides[i].body()) state.SkipWithError(sides[i].name.c_str());
      wall[i] += elapsed_ms(start);
      cpu[i] += process_cpu_ms() - cpu_start;
    }
  }
  for (size_t i = 0; i < sides.size(); ++i) {
    record_mean(state, sides[i].name, wall[i]);
    if (state.iterations() > 0) mean_cpu_ms()[sides[i].name] = cpu[i] / static_cast<double>(state.iterations());
  }
}

// The load average (one, five and fifteen minutes) as printed beside figures.
inline std::string load_average() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) != 3) return "?";
  char text[64];
  std::snprintf(text, sizeof text, "%.1f %.1f %.1f", load[0], load[1], load[2]);
  return text;
}

// Both figures (names padded to `width`, `decimals` after the point), their
// ratio and `note` after it, the ratio of their CPU times when both have
// one, then a blank line; nothing unless both ran.
inline void print_ratio(const char* ours, const char* plain, int width, int decimals = 2, const char* note = "") {
  auto& means = mean_ms();
  if (!means.count(ours) || !means.count(plain)) return;
  std::printf("%-*s %9.*f ms\n%-*s %9.*f ms\nratio %.2fx%s\n", width, ours, decimals, means[ours], width, plain,
              decimals, means[plain], means[ours] / means[plain], note);
  auto& cpu = mean_cpu_ms();
  if (cpu.count(ours) && cpu.count(plain) && cpu[plain] > 0) {
    std::printf("CPU %.*f ms beside %.*f ms: ratio %.2fx\n", decimals, cpu[ours], decimals, cpu[plain], cpu[ours] / cpu[plain]);
  }
  std::printf("\n");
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
