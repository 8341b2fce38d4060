// The project tree listing on a folder of 100,000 entries (the 500-entry cap
// applies, but every entry is still read and inspected), against the bare
// system cost of the same walk: readdir plus one lstat per entry. Prints
// both and their ratio.
//
//   cmake -DTARVO_BUILD_BENCH=ON ... && ./bench/bench_files
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "files/tree.h"
#include "support/fs.h"
#include "bench_support.h"
#include "harness.h"

namespace {

namespace stdfs = std::filesystem;
using namespace tarvo;

constexpr int kEntries = 100'000;

using bench::elapsed_ms;

stdfs::path bench_root() {
  static const stdfs::path root = bench::scratch_folder("tarvo-bench-files");
  return root;
}

// Mostly empty files, a tenth folders, some names in capitals.
const stdfs::path& big_folder() {
  static const stdfs::path folder = [] {
    const stdfs::path dir = bench_root() / "project";
    stdfs::create_directories(dir);
    for (int i = 0; i < kEntries; ++i) {
      const std::string name = (i % 3 == 0 ? "Entry-" : "entry-") + std::to_string(i) + (i % 7 == 0 ? ".ts" : ".md");
      if (i % 10 == 0) {
        ::mkdir((dir / name).c_str(), 0755);
      } else {
        const int fd = ::open((dir / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) std::abort();
        ::close(fd);
      }
    }
    return dir;
  }();
  return folder;
}

void BM_ListProjectFiles(benchmark::State& state) {
  const std::string root = big_folder().string();
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto listing = files::list_project_files(root, std::nullopt);
    total += elapsed_ms(start);
    if (!listing || listing->entries.size() != files::kMaxListedEntries) state.SkipWithError("listing failed");
  }
  bench::record_mean(state, "list_project_files", total);
}

void BM_PlainReaddirLstat(benchmark::State& state) {
  const std::string root = big_folder().string();
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    DIR* dir = ::opendir(root.c_str());
    size_t seen = 0;
    while (const dirent* item = ::readdir(dir)) {
      struct stat st;
      if (::fstatat(::dirfd(dir), item->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) ++seen;
    }
    ::closedir(dir);
    total += elapsed_ms(start);
    benchmark::DoNotOptimize(seen);
  }
  bench::record_mean(state, "readdir + lstat", total);
}

BENCHMARK(BM_ListProjectFiles)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_PlainReaddirLstat)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!bench::run_benchmarks(argc, argv)) return 1;
  bench::print_ratio("list_project_files", "readdir + lstat", 28);
  std::error_code ec;
  stdfs::remove_all(bench_root(), ec);
  return 0;
}
