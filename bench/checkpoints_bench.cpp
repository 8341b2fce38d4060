// Turn capture, first and again after changing 10 files, each beside plain
// git on an identical copy in the same run:
//   - a generated project of 10,000 small files, against
//     "git add -A && git write-tree";
//   - a copy of a real source tree of 20,000 files of their real sizes
//     (system headers, Python modules and package documentation, made at
//     run time), against "git add -A && git commit" and, after the changes,
//     "git stash create" too.
// Prints the means and the ratios, with the aim where there is one (the
// real tree's, beside "git add -A && git commit": at most 1.0x for a first
// capture, 1.1x for a later one).
//
//   cmake -DTARVO_BUILD_BENCH=ON ... && ./bench/bench_checkpoints
//   TARVO_CHECKPOINT_BENCH_SOURCES=/a:/b picks other source folders;
//   TARVO_CHECKPOINT_BENCH_FIRST_ROUNDS / _LATER_ROUNDS the real tree's rounds
//   (3 and 10); --benchmark_filter=BM_Real runs the real tree alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "checkpoints/capture.h"
#include "support/fs.h"
#include "support/process.h"
#include "bench_support.h"
#include "harness.h"

namespace {

using tarvo::bench::write;

namespace stdfs = std::filesystem;
using namespace tarvo;

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr int kChangedFiles = 10;
constexpr size_t kRealTreeFiles = 20000;
constexpr uintmax_t kMaxCopiedFileBytes = 5 * 1024 * 1024;  // larger ones a capture leaves out

using bench::elapsed_ms;

// The capture's own 15 s budget is part of the product, not of the cost
// measured here: a slow disk must not turn a measurement into a failure.
checkpoints::CaptureOptions bench_options() {
  checkpoints::CaptureOptions options;
  options.budget = std::chrono::minutes(10);
  return options;
}

stdfs::path bench_root() {
  static const stdfs::path root = bench::scratch_folder("tarvo-bench-checkpoints");
  return root;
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
  auto out = process::run_bounded(options, process::deadline_in(std::chrono::minutes(5)));
  if (!out || !out->status.success()) std::abort();
}

void record(benchmark::State& state, const std::string& name, double total_ms) {
  bench::record_mean(state, name, total_ms);
  // Printed at once too: the real tree's rounds are long on a loaded machine.
  std::fprintf(stderr, "%-56s %9.1f ms\n", name.c_str(), bench::mean_ms()[name]);
}

// Rounds of the real-tree benchmarks, from the environment (default `fallback`).
int64_t rounds(const char* variable, int64_t fallback) {
  const char* value = std::getenv(variable);
  const int64_t n = value ? std::atoll(value) : 0;
  return n > 0 ? n : fallback;
}

// --- a copy of a real source tree -------------------------------------------

std::vector<stdfs::path> real_sources() {
  std::vector<stdfs::path> out;
  const char* env = std::getenv("TARVO_CHECKPOINT_BENCH_SOURCES");
  std::string list = env && *env ? env : "/usr/include:/usr/lib/python3:/usr/share/doc:/usr/lib/python3.11:/usr/share";
  for (size_t start = 0; start <= list.size();) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) out.emplace_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Folders and files a capture leaves out by its own patterns: the copy holds
// none, so that both sides stage the same files.
bool left_out_by_capture(const stdfs::path& relative) {
  static const std::vector<std::string> folders = {".git",   "node_modules", "target",      "dist",    "build",
                                                   ".next",  ".turbo",       ".venv",       "venv",    "__pycache__",
                                                   "coverage"};
  for (const auto& part : relative) {
    const std::string name = part.string();
    if (std::find(folders.begin(), folders.end(), name) != folders.end() || name.starts_with(".tmp-")) return true;
  }
  return relative.extension() == ".log";
}

struct TreeCopy {
  size_t files = 0;
  uintmax_t bytes = 0;
};

// Copies regular files (links, and files over 5 MiB, left out) from the
// sources, in name order, until kRealTreeFiles are copied.
TreeCopy copy_real_tree(const stdfs::path& dest) {
  TreeCopy copy;
  int index = 0;
  for (const auto& source : real_sources()) {
    std::error_code ec;
    std::vector<stdfs::path> files;
    for (stdfs::recursive_directory_iterator it(source, stdfs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file(ec) && !it->is_symlink(ec)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    const stdfs::path target = dest / (std::to_string(index++) + "-" + source.filename().string());
    for (const auto& file : files) {
      if (copy.files == kRealTreeFiles) return copy;
      const stdfs::path relative = file.lexically_relative(source);
      const uintmax_t size = stdfs::file_size(file, ec);
      if (ec || size > kMaxCopiedFileBytes || left_out_by_capture(relative)) continue;
      stdfs::create_directories((target / relative).parent_path(), ec);
      if (!stdfs::copy_file(file, target / relative, stdfs::copy_options::overwrite_existing, ec)) continue;
      ++copy.files;
      copy.bytes += size;
    }
  }
  return copy;
}

TreeCopy g_real_tree;

// Two identical copies: one captured, one for plain git.
const stdfs::path& real_project() {
  static const stdfs::path project = [] {
    const stdfs::path dir = bench_root() / "real-project";
    g_real_tree = copy_real_tree(dir);
    stdfs::copy(dir, bench_root() / "real-plain", stdfs::copy_options::recursive);
    return dir;
  }();
  return project;
}

const stdfs::path& real_plain() {
  real_project();
  static const stdfs::path plain = bench_root() / "real-plain";
  return plain;
}

// The real tree's files to change each round: every 2000th in name order.
std::vector<stdfs::path> real_changed(const stdfs::path& root) {
  static const std::vector<stdfs::path> relative = [&] {
    std::vector<stdfs::path> all;
    for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
      if (entry.is_regular_file() && !entry.path().string().contains("/.git/")) {
        all.push_back(entry.path().lexically_relative(root));
      }
    }
    std::sort(all.begin(), all.end());
    std::vector<stdfs::path> picked;
    for (size_t i = 0; i < all.size() && picked.size() < kChangedFiles; i += all.size() / kChangedFiles) {
      picked.push_back(all[i]);
    }
    return picked;
  }();
  std::vector<stdfs::path> out;
  for (const auto& r : relative) out.push_back(root / r);
  return out;
}

void change_real(const stdfs::path& root, int round) {
  for (const auto& file : real_changed(root)) {
    std::ofstream(file, std::ios::binary | std::ios::app) << "\n// round " << round << "\n";
  }
}

double g_first_capture_max_ms = 0;

// Plain git with the private repository's own setting: no automatic garbage
// collection (a commit of 20,000 new objects would start one in the
// background, racing the next round).
void plain_git(const stdfs::path& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"-c", "gc.auto=0", "-c", "user.name=b", "-c", "user.email=b@b"});
  git(dir, std::move(args));
}

void plain_commit(const stdfs::path& dir) {
  plain_git(dir, {"add", "-A"});
  plain_git(dir, {"commit", "--quiet", "-m", "x"});
}

// Each round times the capture and plain git back to back, so that both see
// the same load on a shared machine.
void BM_RealFirst(benchmark::State& state) {
  const stdfs::path& project = real_project();
  const stdfs::path& copy = real_plain();
  double ours = 0;
  double plain = 0;
  int round = 0;
  for (auto _ : state) {
    const stdfs::path data = bench_root() / ("real-data-first-" + std::to_string(round++));
    auto start = std::chrono::steady_clock::now();
    auto c = checkpoints::create_turn_checkpoint(data, {project.string(), std::nullopt, "", std::nullopt}, bench_options());
    const double ms = elapsed_ms(start);
    ours += ms;
    g_first_capture_max_ms = std::max(g_first_capture_max_ms, ms);
    if (!c) state.SkipWithError(c.error().c_str());
    stdfs::remove_all(data);

    stdfs::remove_all(copy / ".git");
    start = std::chrono::steady_clock::now();
    plain_git(copy, {"init", "--quiet"});
    plain_commit(copy);
    plain += elapsed_ms(start);
  }
  record(state, "real tree: capture first", ours);
  record(state, "real tree: git add -A && git commit, first", plain);
}

// After the same 10 changes on both copies: the capture, then on the plain
// copy "git stash create" (which records the changes without touching the
// index or the work tree) and "git add -A && git commit".
void BM_RealAfterChanges(benchmark::State& state) {
  const stdfs::path& project = real_project();
  const stdfs::path& copy = real_plain();
  const stdfs::path data = bench_root() / "real-data-later";
  if (auto first = checkpoints::create_turn_checkpoint(data, {project.string(), std::nullopt, "", std::nullopt}, bench_options()); !first) {
    state.SkipWithError(first.error().c_str());
    return;
  }
  stdfs::remove_all(copy / ".git");
  plain_git(copy, {"init", "--quiet"});
  plain_commit(copy);
  double ours = 0;
  double stash = 0;
  double plain = 0;
  int round = 0;
  for (auto _ : state) {
    change_real(project, round);
    change_real(copy, round++);
    auto start = std::chrono::steady_clock::now();
    auto c = checkpoints::create_turn_checkpoint(data, {project.string(), std::nullopt, "", std::nullopt}, bench_options());
    ours += elapsed_ms(start);
    if (!c) state.SkipWithError(c.error().c_str());

    start = std::chrono::steady_clock::now();
    plain_git(copy, {"stash", "create"});
    stash += elapsed_ms(start);

    start = std::chrono::steady_clock::now();
    plain_commit(copy);
    plain += elapsed_ms(start);
  }
  record(state, "real tree: capture after 10 changes", ours);
  record(state, "real tree: git stash create, after 10 changes", stash);
  record(state, "real tree: git add -A && git commit, after 10 changes", plain);
}

// --- a generated tree ---------------------------------------------------------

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

// After the same 10 changes on both copies, the capture and then plain git,
// back to back in each round.
void BM_Incremental(benchmark::State& state) {
  const stdfs::path project = bench_root() / "capture-project";
  if (!stdfs::exists(project)) generate_project(project);
  const stdfs::path copy = bench_root() / "plain-copy";
  if (!stdfs::exists(copy)) generate_project(copy);
  const stdfs::path data = bench_root() / "data-incremental";
  if (auto first = checkpoints::create_turn_checkpoint(data, {project.string(), std::nullopt, "", std::nullopt}, bench_options()); !first) {
    state.SkipWithError(first.error().c_str());
    return;
  }
  stdfs::remove_all(copy / ".git");
  git(copy, {"init", "--quiet"});
  git(copy, {"add", "-A"});
  double ours = 0;
  double plain = 0;
  int round = 0;
  for (auto _ : state) {
    change_files(project, round);
    change_files(copy, round++);
    auto start = std::chrono::steady_clock::now();
    auto c = checkpoints::create_turn_checkpoint(data, {project.string(), std::nullopt, "", std::nullopt}, bench_options());
    ours += elapsed_ms(start);
    if (!c) state.SkipWithError(c.error().c_str());

    start = std::chrono::steady_clock::now();
    git(copy, {"add", "-A"});
    git(copy, {"write-tree"});
    plain += elapsed_ms(start);
  }
  record(state, "capture after 10 changes", ours);
  record(state, "plain git after 10 changes", plain);
}

BENCHMARK(BM_CaptureFirst)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PlainGitFirst)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Incremental)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_RealFirst)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(rounds("TARVO_CHECKPOINT_BENCH_FIRST_ROUNDS", 3))
    ->UseRealTime();
BENCHMARK(BM_RealAfterChanges)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(rounds("TARVO_CHECKPOINT_BENCH_LATER_ROUNDS", 10))
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!bench::run_benchmarks(argc, argv)) return 1;
  const auto ratio = [](const char* ours, const char* plain, const char* aim = "") {
    bench::print_ratio(ours, plain, 56, 1, aim);
  };
  ratio("capture first", "plain git first");
  ratio("capture after 10 changes", "plain git after 10 changes");
  if (g_real_tree.files > 0) {
    std::printf("real tree: %zu files, %.1f MB\n\n", g_real_tree.files, static_cast<double>(g_real_tree.bytes) / 1e6);
  }
  ratio("real tree: capture first", "real tree: git add -A && git commit, first", " (aim: at most 1.0x)");
  if (g_first_capture_max_ms > 0) {
    std::printf("real tree: slowest first capture %.1f ms (budget 15000 ms)\n\n", g_first_capture_max_ms);
  }
  ratio("real tree: capture after 10 changes", "real tree: git add -A && git commit, after 10 changes",
        " (aim: at most 1.1x)");
  ratio("real tree: capture after 10 changes", "real tree: git stash create, after 10 changes");
  std::error_code ec;
  stdfs::remove_all(bench_root(), ec);
  return 0;
}
