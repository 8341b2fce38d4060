// The agent installer's download: a 256 MiB asset from the local HTTPS test
// server streamed to a file while it is hashed, against a baseline in the
// same run that only downloads the same bytes to a file with libcurl and
// hashes the file afterwards. Prints MB/s and the peak resident memory of
// each (the peak is reset before every run), and the installer's peak for a
// 64 MiB asset to show that memory does not grow with the asset.
//
// Aim: the installer within 1.2x of the baseline's time, memory flat.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "support/fs.h"
#include "support/hash.h"
#include "testlib/https_server.h"
#include "vund_installer/install.h"

namespace {

using namespace tarvo;
namespace stdfs = std::filesystem;

constexpr uint64_t kMiB = 1024 * 1024;
constexpr const char* kHost = "release.test";

// Totals for one summary row, gathered over its runs. Time and bytes add up while the peak keeps
// the largest value, so the printed rate is total bytes over total seconds rather than a mean of
// rates.
struct Figures {
  double seconds = 0;
  uint64_t bytes = 0;
  long peak_kib = 0;
  int runs = 0;
};

// Shared by the benchmarks and the summary. start_server must fill the folder and the server
// before a benchmark runs, as both benchmarks dereference g_server without a check.
stdfs::path g_dir;
std::unique_ptr<testing::HttpsServer> g_server;
std::map<std::string, Figures> g_figures;

// Writing 5 to clear_refs makes Linux lower the recorded peak to the current resident size. A
// run's peak therefore includes what the process already held, not just what the download added.
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Reads the high-water mark from the kernel's status text. "VmHWM:" is six characters, and stol
// skips the blanks after it and stops before the "kB" unit. A status without that line yields 0.
long peak_memory_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

std::string asset_url(uint64_t mib) { return "https://" + std::string(kHost) + "/asset-" + std::to_string(mib); }

// Reads the peak at the moment of the call, so it has to run before the next run's
// reset_peak_memory. The first call for a name creates a zeroed entry.
void record(const std::string& name, double seconds, uint64_t bytes) {
  auto& f = g_figures[name];
  f.seconds += seconds;
  f.bytes += bytes;
  f.peak_kib = std::max(f.peak_kib, peak_memory_kib());
  ++f.runs;
}

// The installer's own path: its client, then receive_asset (hash, write).
void BM_InstallerDownload(benchmark::State& state) {
  const uint64_t mib = static_cast<uint64_t>(state.range(0));
  vund_installer::InstallerConfig config;
  config.allowed_hosts = {kHost};
  config.route = g_server->route();
  const auto target = g_dir / "installer.part";
  for (auto _ : state) {
    reset_peak_memory();
    const auto began = std::chrono::steady_clock::now();
    // The client is built inside the timed part, just as the baseline creates its curl handle
    // there, so both pay for their set-up in each run.
    auto client = vund_installer::installer_client(config).value();
    auto response = client.get(asset_url(mib), {}).value();
    // O_TRUNC empties what the previous run left under the same name, so each run writes the file
    // from its start.
    Fd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    auto received = vund_installer::receive_asset(response, fd.get(), [](uint64_t) {});
    // SkipWithError does not leave the loop body. The lines below still run after a failure, which
    // is why the byte count falls back to 0 instead of reading an absent result.
    if (!received) state.SkipWithError(received.error().c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    state.SetIterationTime(seconds);
    record("installer " + std::to_string(mib) + " MiB", seconds, received ? received->total : 0);
    benchmark::DoNotOptimize(received);
  }
  // Counts the nominal asset size for each iteration: 3 iterations of 256 MiB give 805306368
  // bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * mib * kMiB));
}

// libcurl passes a size of 1, so the item count fwrite returns is also the byte count curl
// expects. A short write returns less and makes the transfer fail.
size_t write_to_file(char* data, size_t size, size_t count, void* file) {
  return std::fwrite(data, size, count, static_cast<std::FILE*>(file));
}

// The baseline: curl writes the body to a file, which is hashed afterwards.
void BM_BaselineDownloadThenHash(benchmark::State& state) {
  const uint64_t mib = static_cast<uint64_t>(state.range(0));
  const auto target = g_dir / "baseline.part";
  const auto route = g_server->route();
  // The form is host:port:connect-host:connect-port. Leaving the first two empty matches any
  // request, so the URL keeps the test host name, and with it the name checked in the certificate,
  // while the connection goes to the local server.
  const std::string connect_to = "::" + route.connect_to;
  for (auto _ : state) {
    reset_peak_memory();
    const auto began = std::chrono::steady_clock::now();
    CURL* curl = curl_easy_init();
    std::FILE* file = std::fopen(target.c_str(), "wb");
    // curl keeps a pointer to this list rather than a copy, so it is freed only after the transfer
    // has ended.
    curl_slist* to = curl_slist_append(nullptr, connect_to.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, asset_url(mib).c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECT_TO, to);
    curl_easy_setopt(curl, CURLOPT_CAINFO, route.ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_to_file);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024);
    const CURLcode rc = curl_easy_perform(curl);
    // Closing flushes what stdio still buffers. Hashing before this could miss the tail of the
    // file.
    std::fclose(file);
    curl_slist_free_all(to);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) state.SkipWithError(curl_easy_strerror(rc));
    hash::Sha256 digest;
    std::ifstream in(target, std::ios::binary);
    std::string buf(256 * 1024, '\0');
    uint64_t total = 0;
    // A final short block sets the stream's failure state yet leaves a positive gcount, so the
    // second condition lets it be hashed. A 256 MiB file gives 1024 full blocks, then a read of
    // nothing that ends the loop.
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
      digest.update(std::string_view(buf.data(), static_cast<size_t>(in.gcount())));
      total += static_cast<uint64_t>(in.gcount());
    }
    const std::string hex = digest.hex();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    state.SetIterationTime(seconds);
    record("baseline " + std::to_string(mib) + " MiB", seconds, total);
    benchmark::DoNotOptimize(hex);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * mib * kMiB));
}

// Manual time makes the library report the seconds passed to SetIterationTime, and the fixed count
// of three keeps it from choosing its own number of downloads.
BENCHMARK(BM_BaselineDownloadThenHash)->Arg(256)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstallerDownload)->Arg(256)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstallerDownload)->Arg(64)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

bool start_server() {
  g_dir = stdfs::temp_directory_path() / ("tarvo-installer-bench-" + std::to_string(::getpid()));
  stdfs::create_directories(g_dir);
  Json routes = Json::object();
  for (uint64_t mib : {64, 256}) {
    const auto file = g_dir / ("asset-" + std::to_string(mib));
    // Sparse: the bytes come from the server's reads, not from our disk.
    std::ofstream(file, std::ios::binary).put('\x7f');
    // The temporary stream above closes at the end of its statement, so its one byte is in the
    // file before the size is extended. The rest reads as zeros, up to 67108864 bytes for the 64
    // MiB asset.
    stdfs::resize_file(file, mib * kMiB);
    routes["/asset-" + std::to_string(mib)] = {{"file", file.string()}, {"chunk", 1024 * 1024}};
  }
  auto server = testing::HttpsServer::start(g_dir / "server", {kHost});
  if (!server) {
    std::fprintf(stderr, "cannot start the test HTTPS server: %s\n", server.error().c_str());
    return false;
  }
  g_server = std::make_unique<testing::HttpsServer>(std::move(*server));
  g_server->set_routes(routes);
  return true;
}

void print_summary() {
  // Rates use decimal megabytes, whereas the memory column divides KiB by 1024 to get MiB. A row
  // without time prints 0 instead of dividing by zero.
  auto mbps = [](const Figures& f) { return f.seconds > 0 ? f.bytes / 1e6 / f.seconds : 0.0; };
  std::printf("\n%-22s %10s %14s\n", "", "MB/s", "peak RSS MiB");
  for (const auto& [name, f] : g_figures)
    std::printf("%-22s %10.1f %14.1f\n", name.c_str(), mbps(f), f.peak_kib / 1024.0);
  const auto installer = g_figures.find("installer 256 MiB");
  const auto baseline = g_figures.find("baseline 256 MiB");
  // A benchmark filter on the command line can leave either row out, so the ratio is printed only
  // when both exist. Both move the same number of bytes, so the inverse ratio of rates is the
  // ratio of times: 600 MB/s against 500 MB/s prints 1.20x.
  if (installer != g_figures.end() && baseline != g_figures.end() && mbps(installer->second) > 0) {
    std::printf("installer time / baseline time: %.2fx (aim: at most 1.2x)\n",
                mbps(baseline->second) / mbps(installer->second));
  }
}

}  // namespace

// The library takes its own flags first, and the summary waits until the benchmarks have filled
// g_figures. The server goes before the folder it serves from, and the error_code form keeps a
// failed clean-up from throwing.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!start_server()) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_summary();
  g_server.reset();
  std::error_code ec;
  stdfs::remove_all(g_dir, ec);
  return 0;
}
