// Turn capture on a generated project of 10,000 files, against plain
// "git add -A && git write-tree" on a copy of the same tree, first capture
// and again after changing 10 files. Prints both and their ratio.
//
//   cmake -DTARVO_BUILD_BENCH=ON ... && ./bench/bench_checkpoints
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "checkpoints/capture.h"
#include "support/fs.h"
#include "support/process.h"

namespace {

namespace stdfs = std::filesystem;
using namespace tarvo;

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr int kChangedFiles = 10;

std::map<std::string, double> g_mean_ms;

// The capture's own 15 s budget is part of the product, not of the cost
// measured here: a slow disk must not turn a measurement into a failure.
checkpoints::CaptureOptions bench_options() {
  checkpoints::CaptureOptions options;
  options.budget = std::chrono::minutes(10);
  return options;
}

stdfs::path bench_root() {
  static const stdfs::path root = [] {
    auto dir = fs::TempDir::create(fs::system_temp_dir(), "tarvo-bench-checkpoints");
    if (!dir) std::abort();
    return dir->release();
  }();
  return root;
}

void write(const stdfs::path& p, const std::string& body) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << body;
}

void generate_project(const stdfs::path& dir) {
  for (int d = 0; d < kFolders; ++d) {
    for (int f = 0; f < kFilesPerFolder; ++f) {
      std::string body = "// module " + std::to_string(d) + "/" + std::to_string(f) + "\n";
      for (int line = 0; line < 6; ++line) body += "export const value" + std::to_string(line) + " = " + std::to_string(d * f + line) + ";\n";
      write(dir / ("src" + std::to_string(d)) / ("file" + std::to_string(f) + ".ts"), body);
    }
  }
}

void change_files(const stdfs::path& dir, int round) {
  for (int i = 0; i < kChangedFiles; ++i) {
    write(dir / ("src" + std::to_string(i * 7)) / "file3.ts", "// round " + std::to_string(round) + "\n");
  }
}

void git(const stdfs::path& dir, std::vector<std::string> args) {
  process::RunOptions options;
  options.spawn.argv = {"git", "-C", dir.string()};
  options.spawn.argv.insert(options.spawn.argv.end(), args.begin(), args.end());
  options.deadline = std::chrono::minutes(5);
  auto out = process::run_bounded(options);
  if (!out || !out->status.success()) std::abort();
}

void record(benchmark::State& state, const std::string& name, double total_ms) {
  g_mean_ms[name] = total_ms / static_cast<double>(state.iterations());
}

double elapsed_ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_CaptureFirst(benchmark::State& state) {
  const stdfs::path project = bench_root() / "capture-project";
  if (!stdfs::exists(project)) generate_project(project);
  double total = 0;
  int round = 0;
  for (auto _ : state) {
    const stdfs::path data = bench_root() / ("data-first-" + std::to_string(round++));
    const auto start = std::chrono::steady_clock::now();
    auto c = checkpoints::create_turn_checkpoint(data, {project.string(), std::nullopt, "", std::nullopt}, bench_options());
    total += elapsed_ms(start);
    if (!c) state.SkipWithError(c.error().c_str());
    stdfs::remove_all(data);
  }
  record(state, "capture first", total);
}

void BM_PlainGitFirst(benchmark::State& state) {
  const stdfs::path copy = bench_root() / "plain-copy";
  if (!stdfs::exists(copy)) generate_project(copy);
  double total = 0;
  for (auto _ : state) {
    stdfs::remove_all(copy / ".git");
    const auto start = std::chrono::steady_clock::now();
    git(copy, {"init", "--quiet"});
    git(copy, {"add", "-A"});
    git(copy, {"write-tree"});
    total += elapsed_ms(start);
  }
  record(state, "plain git first", total);
}

void BM_CaptureIncremental(benchmark::State& state) {
  const stdfs::path project = bench_root() / "capture-project";
  if (!stdfs::exists(project)) generate_project(project);
  const stdfs::path data = bench_root() / "data-incremental";
  if (auto first = checkpoints::create_turn_checkpoint(data, {project.string(), std::nullopt, "", std::nullopt}, bench_options()); !first) {
    state.SkipWithError(first.error().c_str());
    return;
  }
  double total = 0;
  int round = 0;
  for (auto _ : state) {
    change_files(project, round++);
    const auto start = std::chrono::steady_clock::now();
    auto c = checkpoints::create_turn_checkpoint(data, {project.string(), std::nullopt, "", std::nullopt}, bench_options());
    total += elapsed_ms(start);
    if (!c) state.SkipWithError(c.error().c_str());
  }
  record(state, "capture after 10 changes", total);
}

void BM_PlainGitIncremental(benchmark::State& state) {
  const stdfs::path copy = bench_root() / "plain-copy";
  if (!stdfs::exists(copy)) generate_project(copy);
  git(copy, {"init", "--quiet"});
  git(copy, {"add", "-A"});
  double total = 0;
  int round = 0;
  for (auto _ : state) {
    change_files(copy, round++);
    const auto start = std::chrono::steady_clock::now();
    git(copy, {"add", "-A"});
    git(copy, {"write-tree"});
    total += elapsed_ms(start);
  }
  record(state, "plain git after 10 changes", total);
}

BENCHMARK(BM_CaptureFirst)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PlainGitFirst)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CaptureIncremental)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_PlainGitIncremental)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto ratio = [](const char* ours, const char* plain) {
    if (!g_mean_ms.count(ours) || !g_mean_ms.count(plain)) return;
    std::printf("%-28s %9.1f ms\n%-28s %9.1f ms\nratio %.2fx\n\n", ours, g_mean_ms[ours], plain, g_mean_ms[plain],
                g_mean_ms[ours] / g_mean_ms[plain]);
  };
  ratio("capture first", "plain git first");
  ratio("capture after 10 changes", "plain git after 10 changes");
  std::error_code ec;
  stdfs::remove_all(bench_root(), ec);
  return 0;
}
