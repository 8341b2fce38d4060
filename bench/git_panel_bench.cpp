// The git panel's status action and the git context on a repository of
// 50,000 tracked files with 1,000 changes (500 modified, 500 untracked),
// each against a plain `git status --porcelain -z` of the same repository
// run in the same program. Prints the means and the ratios.
//
//   cmake -DTARVO_BUILD_BENCH=ON ... && ./bench/bench_git_panel
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "files/git_context.h"
#include "git_panel/actions.h"
#include "support/fs.h"
#include "support/process.h"
#include "bench_support.h"
#include "harness.h"

namespace {

namespace stdfs = std::filesystem;
using namespace tarvo;

constexpr int kFolders = 500;
constexpr int kFilesPerFolder = 100;
// Must stay at or below kFolders, since change i goes to file7.ts of folder pkg<i>.
// kFilesPerFolder must be at least 8, or file7.ts would be a new file instead of a tracked one.
constexpr int kModified = 500;
constexpr int kUntracked = 500;

using bench::elapsed_ms;

stdfs::path bench_root() {
  static const stdfs::path root = bench::scratch_folder("tarvo-bench-git");
  return root;
}

void write(const stdfs::path& p, const std::string& body) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << body;
}

// Runs one setup command with its identity given by -c, so the commit works on a machine with no
// git user configured. A failure aborts the program, because figures from a half-built repository
// would mean nothing.
void git(const stdfs::path& dir, std::vector<std::string> args) {
  process::RunOptions options;
  options.spawn.argv = {"git", "-C", dir.string(), "-c", "user.name=Bench", "-c", "user.email=bench@example.com"};
  options.spawn.argv.insert(options.spawn.argv.end(), args.begin(), args.end());
  auto out = process::run_bounded(options, process::deadline_in(std::chrono::minutes(10)));
  if (!out || !out->status.success()) {
    std::fprintf(stderr, "git %s failed: %s\n", args.front().c_str(), out ? out->err.c_str() : out.error().c_str());
    std::abort();
  }
}

// Built on the first call and shared by the three benchmarks. Each fetches it before its timing
// loop, so the setup never counts in a mean.
const stdfs::path& repository() {
  static const stdfs::path repo = [] {
    const stdfs::path dir = bench_root() / "repo";
    for (int d = 0; d < kFolders; ++d) {
      const stdfs::path folder = dir / ("pkg" + std::to_string(d));
      stdfs::create_directories(folder);
      for (int f = 0; f < kFilesPerFolder; ++f) {
        write(folder / ("file" + std::to_string(f) + ".ts"), "export const v = " + std::to_string(d * f) + ";\n");
      }
    }
    git(dir, {"init", "-q", "-b", "main"});
    git(dir, {"add", "-A"});
    git(dir, {"commit", "-q", "-m", "tree"});
    for (int i = 0; i < kModified; ++i) {
      // The new text is 29 bytes and the committed one at most 23 (pkg499 holds 499 * 7 = 3493),
      // so the size alone shows the change, even where timestamps coincide.
      write(dir / ("pkg" + std::to_string(i)) / "file7.ts", "export const changed = true;\n");
    }
    for (int i = 0; i < kUntracked; ++i) {
      // Each folder already holds tracked files, so git lists every new file by name instead of
      // folding a wholly untracked folder into one entry.
      write(dir / ("pkg" + std::to_string(i % kFolders)) / ("new" + std::to_string(i) + ".ts"), "new\n");
    }
    // Refresh the index once so no run pays for stale stat data.
    git(dir, {"status", "--porcelain"});
    return dir;
  }();
  return repo;
}

// git status --porcelain -z with nothing around it: spawn, read the output
// to its end on this thread, reap.
size_t plain_status(const stdfs::path& repo) {
  process::SpawnOptions spawn;
  spawn.argv = {"git", "status", "--porcelain", "-z"};
  spawn.cwd = repo;
  // Only stdout is drained below, so stderr must not be a pipe that could fill and stall git.
  spawn.stderr_mode = process::Stdio::null;
  auto child = process::Child::spawn(spawn);
  if (!child) std::abort();
  // Read to the end before wait(): git blocks once the pipe is full, and waiting first could then
  // hang both sides.
  Fd out = child->take_stdout();
  size_t bytes = 0;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(out.get(), buf, sizeof buf);
    if (n > 0) {
      // An interrupted read is tried again; end of output or another error ends the loop, and the
      // exit status is checked after it.
      bytes += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  if (!child->wait().success()) std::abort();
  return bytes;
}

void BM_PlainGitStatus(benchmark::State& state) {
  const stdfs::path& repo = repository();
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(plain_status(repo));
    total += elapsed_ms(start);
  }
  bench::record_mean(state, "git status --porcelain -z", total);
}

void BM_GitActionStatus(benchmark::State& state) {
  const git_panel::GitActionRequest request{.project_path = repository().string(), .action = "status"};
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto answer = git_panel::git_action_in(request);
    total += elapsed_ms(start);
    const auto* status = answer ? std::get_if<git_panel::GitStatusAnswer>(&*answer) : nullptr;
    // Checked outside the timed span: 500 modified plus 500 untracked must give 1,000 entries, so
    // a failed or partial answer can't pass as a fast one.
    if (!status || status->status.files.size() != kModified + kUntracked) state.SkipWithError("status failed");
  }
  bench::record_mean(state, "git_action status", total);
}

void BM_GetGitContext(benchmark::State& state) {
  const std::string root = repository().string();
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto context = files::get_git_context_blocking(root);
    total += elapsed_ms(start);
    // Both the call and the value inside its result must be present.
    if (!context || !*context) state.SkipWithError("git context failed");
  }
  bench::record_mean(state, "get_git_context", total);
}

// Wall time is used because much of the work happens in git child processes, which this thread's
// CPU time would miss.
BENCHMARK(BM_PlainGitStatus)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();
BENCHMARK(BM_GitActionStatus)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();
BENCHMARK(BM_GetGitContext)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!bench::run_benchmarks(argc, argv)) return 1;
  const char* plain = "git status --porcelain -z";
  // These names must match the record_mean labels above exactly, as they are the link between a
  // benchmark and its mean.
  for (const char* ours : {"git_action status", "get_git_context"}) bench::print_ratio(ours, plain, 28);
  std::error_code ec;
  // With the error code overload a failed removal doesn't throw, so the finished run still returns
  // 0.
  stdfs::remove_all(bench_root(), ec);
  return 0;
}
