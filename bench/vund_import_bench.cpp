// Agent session import and project inventory at the size of a heavy user.
//
// Import: 5,000 agent session files of 200 lines in 1,000 families of five
// continued sessions, and a catalog of 200 projects. Measures the first
// sync_all_vund_sessions (on a fresh copy of the catalog each time) beside
// reading and JSON-parsing every line of the same files, and a second,
// cached run beside a stat plus the first 16 lines (read and parsed) of
// each file.
//
// Inventory: 10,000 Claude Code and Codex files (20 lines each) filed under
// 200 folders, beside the same header baseline over those files; once with
// the folders gone (no git runs) and once with them present (git is asked
// three times per folder).
//
//   cmake -DTARVO_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release ... && ./bench/bench_vund_import
//
// TARVO_IMPORT_BENCH_SCALE (default 1) scales the number of files down.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "catalog/database.h"
#include "catalog/inventory/inventory.h"
#include "catalog/vund_import/import.h"
#include "catalog/vund_import/lines.h"
#include "catalog/vund_import/session_files.h"
#include "support/fs.h"
#include "harness.h"
#include "support/json.h"

namespace {

namespace stdfs = std::filesystem;
using namespace tarvo;
using namespace tarvo::catalog;

constexpr int kFilesPerFamily = 5;
// Counts the session line at the top as well, so a file holds that one line and 199 messages.
constexpr int kLinesPerFile = 200;
constexpr int kProjects = 200;
// More than the 16 lines header_baseline reads, so that baseline stops at its own limit and not at
// the end of a file.
constexpr int kInventoryLines = 20;
// Seconds, used for file modification times and message timestamps alike. A fixed start gives the
// generated files the same times in every run.
constexpr int64_t kStart = 1'700'000'000;

// A value that is unset, not a number, zero or negative counts as 1. With 0.1 there are 100
// families (500 session files) and 1,000 inventory files.
double scale() {
  const char* s = std::getenv("TARVO_IMPORT_BENCH_SCALE");
  const double v = s ? std::atof(s) : 1.0;
  return v > 0 ? v : 1.0;
}
int families() { return std::max(1, static_cast<int>(1000 * scale())); }
// At least two, because even and odd indexes get different file formats and both should be
// present.
int inventory_files() { return std::max(2, static_cast<int>(10'000 * scale())); }

using bench::elapsed_ms;

// Ends the process at once, so a run with a wrong result does not get as far as printing ratios.
void die(const std::string& what) {
  std::fprintf(stderr, "vund import bench: %s\n", what.c_str());
  std::exit(1);
}

// Made on the first call and the same for the whole process. release() hands the path out of the
// TempDir, and main removes the tree at the end.
stdfs::path bench_root() {
  static const stdfs::path root = [] {
    auto dir = fs::TempDir::create(fs::system_temp_dir(), "tarvo-bench-import");
    if (!dir) die(dir.error());
    return dir->release();
  }();
  return root;
}

// "<prefix><n>", built so that GCC 12 sees no overlapping copy in it.
std::string numbered(const char* prefix, long n) {
  std::string out = prefix;
  out += std::to_string(n);
  return out;
}

stdfs::path project_folder(int p) { return bench_root() / "projects" / numbered("p", p); }
stdfs::path import_home() { return bench_root() / "import-home"; }
stdfs::path inventory_home() { return bench_root() / "inventory-home"; }
// Apart from the import's project folders, so that BM_InventoryFoldersGone can move this tree away
// without touching the other.
stdfs::path inventory_folders() { return bench_root() / "inventory-projects"; }

void write_file(const stdfs::path& path, const std::string& body, int64_t mtime) {
  stdfs::create_directories(path.parent_path());
  // The stream is a temporary, closed at the end of this statement. The times are set only after
  // that, since a later flush would move the modification time again.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << body;
  const timespec times[2] = {{mtime, 0}, {mtime, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::string message_line(bool user, int n, int64_t t) {
  Json line = {{"type", "message"},
               {"timestamp", t},
               {"message",
                {{"role", user ? "user" : "assistant"},
                 {"content", (user ? "Please refactor module " : "Done: changed file ") + std::to_string(n) +
                                 " and keep every test of the parser green, then report back."}}}};
  // dump() without an indent gives a single line, as the JSONL files need; callers add the
  // newline.
  return line.dump();
}

// Every session file of the import home, in families of five.
std::vector<stdfs::path> generate_sessions() {
  std::vector<stdfs::path> files;
  const stdfs::path root = import_home() / ".vund" / "agent" / "sessions";
  for (int f = 0; f < families(); ++f) {
    // All five files of a family share one folder. At full scale each project gets five families:
    // 0, 200, 400, 600 and 800 all go to p0.
    const std::string cwd = project_folder(f % kProjects).string();
    for (int j = 0; j < kFilesPerFamily; ++j) {
      Json session = {{"type", "session"}, {"id", "s-" + std::to_string(f) + "-" + std::to_string(j)}, {"cwd", cwd}};
      // Chains the family: s-7-1 names s-7-0 as its parent, s-7-2 names s-7-1, and the first has
      // none. BM_FirstSync relies on this when it expects one import per family, not one per file.
      if (j > 0) session["parentSession"] = "s-" + std::to_string(f) + "-" + std::to_string(j - 1);
      std::string body = session.dump() + "\n";
      // Starts at 1 because the session line is already there. Odd numbers are the user's messages
      // and even ones the assistant's.
      for (int n = 1; n < kLinesPerFile; ++n) body += message_line(n % 2 == 1, n, kStart + n) + "\n";
      const stdfs::path path = root / ("d" + std::to_string(f % 50)) / ("f" + std::to_string(f) + "-" + std::to_string(j) + ".jsonl");
      // Each continuation is a minute newer than the session it continues.
      write_file(path, body, kStart + j * 60);
      files.push_back(path);
    }
  }
  return files;
}

std::vector<stdfs::path> generate_inventory_files() {
  std::vector<stdfs::path> files;
  const int n = inventory_files();
  for (int i = 0; i < n; ++i) {
    // The index also picks the format, and kProjects is even, so the Claude Code files name only
    // even-numbered folders and the Codex files only odd-numbered ones.
    const std::string cwd = (inventory_folders() / ("p" + std::to_string(i % kProjects))).string();
    std::string body;
    stdfs::path path;
    if (i % 2 == 0) {
      // The folder stands on the second line here, behind a summary, so a reader that looks at the
      // first line alone would miss it. The Codex files below carry it on their first line.
      body = Json{{"type", "summary"}, {"summary", "a conversation"}}.dump() + "\n" +
             Json{{"sessionId", "c-" + std::to_string(i)}, {"cwd", cwd}, {"type", "user"}}.dump() + "\n";
      path = inventory_home() / ".claude" / "projects" / ("-p" + std::to_string(i % kProjects)) /
             ("c" + std::to_string(i) + ".jsonl");
    } else {
      body = Json{{"type", "session_meta"}, {"payload", {{"id", "x-" + std::to_string(i)}, {"cwd", cwd}}}}.dump() + "\n";
      path = inventory_home() / ".codex" / "sessions" / ("m" + std::to_string(i % 12)) / ("x" + std::to_string(i) + ".jsonl");
    }
    while (std::count(body.begin(), body.end(), '\n') < kInventoryLines) body += message_line(true, 1, kStart) + "\n";
    // By now the body has been padded with message lines to kInventoryLines.
    write_file(path, body, kStart);
    files.push_back(path);
  }
  return files;
}

// Built once and shared by all the benchmarks. template_catalog is a database file that is only
// copied from, while empty_catalog has no projects inserted and serves the inventory runs
// directly.
struct Fixture {
  std::vector<stdfs::path> sessions;
  std::vector<stdfs::path> inventory;
  stdfs::path template_catalog;
  CatalogState empty_catalog;
};

CatalogState catalog_at(const stdfs::path& dir) {
  AppPaths paths;
  paths.data_dir = dir;
  auto state = init_catalog(paths);
  if (!state) die(state.error());
  return *state;
}

Fixture build() {
  Fixture f;
  for (int p = 0; p < kProjects; ++p) stdfs::create_directories(project_folder(p));
  // The names must match the cwd values written by generate_inventory_files, or the run with
  // folders present would find none of them.
  for (int p = 0; p < kProjects; ++p) stdfs::create_directories(inventory_folders() / numbered("p", p));
  f.sessions = generate_sessions();
  f.inventory = generate_inventory_files();

  const CatalogState state = catalog_at(bench_root() / "template");
  auto db = open(state);
  if (!db) die(db.error());
  // One transaction around the 200 inserts, so they are committed together and not one by one.
  if (!db->exec("BEGIN")) die("begin");
  auto insert = db->prepare(
      "INSERT INTO projects (id, name, folder_path, created_at, updated_at, last_opened_at) VALUES (?1, ?2, ?3, 1, 1, 1)");
  for (int p = 0; p < kProjects; ++p) {
    // The same statement serves every row, so it is reset before new values are bound.
    insert->reset();
    insert->bind(1, numbered("project-", p)).bind(2, numbered("p", p)).bind(3, project_folder(p).string());
    if (!insert->run()) die("insert project");
  }
  if (!db->exec("COMMIT")) die("commit");
  db->close();
  f.template_catalog = state.database_path;
  f.empty_catalog = catalog_at(bench_root() / "empty");
  return f;
}

Fixture& fixture() {
  static Fixture f = build();
  return f;
}

// A fresh copy of the 200-project catalog.
CatalogState fresh_catalog(int round) {
  const stdfs::path dir = bench_root() / ("run-" + std::to_string(round));
  // The benchmark library may call a benchmark again, and its rounds then restart at 0; a catalog
  // left from before would already hold the imported sessions.
  stdfs::remove_all(dir);
  stdfs::create_directories(dir);
  stdfs::copy_file(fixture().template_catalog, dir / kDatabaseFile);
  // Only the path is filled in. The copied file already has its tables and projects, so
  // init_catalog is not run on it.
  CatalogState state;
  state.database_path = dir / kDatabaseFile;
  return state;
}

// Reads (and parses) at most `max_lines` lines of a file; answers the lines.
size_t read_lines(const stdfs::path& file, int max_lines) {
  auto lines = vund_import::FileLines::open(file);
  if (!lines) die("cannot open " + file.string());
  std::string line;
  size_t n = 0;
  // Stops at the limit or at the first answer other than a line, so a shorter file gives a smaller
  // count and no error.
  while (static_cast<int>(n) < max_lines && lines->next(line) == vund_import::FileLines::Next::line) {
    auto value = json::parse_json_strict(line);
    benchmark::DoNotOptimize(value);
    ++n;
  }
  return n;
}

void header_baseline(benchmark::State& st, const std::vector<stdfs::path>& files, const std::string& name) {
  double total = 0;
  for (auto _ : st) {
    // The benchmarks keep their own total beside the library's timing, because the ratios main
    // prints come from the figures given to record_mean.
    const auto start = std::chrono::steady_clock::now();
    size_t lines = 0;
    for (const auto& file : files) {
      struct stat s {};
      ::stat(file.c_str(), &s);
      lines += read_lines(file, 16);
    }
    total += elapsed_ms(start);
    benchmark::DoNotOptimize(lines);
  }
  bench::record_mean(st, name, total);
}

void BM_BaselineParseEveryLine(benchmark::State& st) {
  const auto& files = fixture().sessions;
  double total = 0;
  for (auto _ : st) {
    const auto start = std::chrono::steady_clock::now();
    size_t lines = 0;
    // The limit is one above the expected 200, so a file with a line too many makes the count
    // below wrong instead of going unnoticed.
    for (const auto& file : files) lines += read_lines(file, kLinesPerFile + 1);
    total += elapsed_ms(start);
    if (lines != files.size() * kLinesPerFile) die("wrong line count");
  }
  bench::record_mean(st, "baseline: parse every line", total);
}

// Changes the whole process, so each benchmark that depends on it sets its own home first. The
// sync calls below name no home folder themselves.
void set_home(const stdfs::path& home) { setenv("HOME", home.c_str(), 1); }

void BM_FirstSync(benchmark::State& st) {
  fixture();
  set_home(import_home());
  double total = 0;
  int round = 0;
  for (auto _ : st) {
    st.PauseTiming();
    const CatalogState state = fresh_catalog(round++);
    st.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    auto result = vund_import::sync_all_vund_sessions_blocking(state, {});
    total += elapsed_ms(start);
    if (!result) die(result.error());
    // 5,000 files must give 1,000 imports at full scale, one for each chain of five.
    if (result->imported != static_cast<uint64_t>(families())) die("imported " + std::to_string(result->imported));
  }
  bench::record_mean(st, "sync_all_vund_sessions, first", total);
}

void BM_BaselineHeaders(benchmark::State& st) { header_baseline(st, fixture().sessions, "baseline: stat + 16 lines"); }

void BM_CachedSync(benchmark::State& st) {
  fixture();
  set_home(import_home());
  // A number far from the rounds of BM_FirstSync, which count up from 0, so the two do not share a
  // folder.
  const CatalogState state = fresh_catalog(1000);
  // Fills the catalog outside the timing; every timed run below then meets sessions it already
  // knows.
  if (auto first = vund_import::sync_all_vund_sessions_blocking(state, {}); !first) die(first.error());
  double total = 0;
  for (auto _ : st) {
    const auto start = std::chrono::steady_clock::now();
    auto result = vund_import::sync_all_vund_sessions_blocking(state, {});
    total += elapsed_ms(start);
    // Nothing new and every family matched: anything else means the cached path was not what got
    // measured.
    if (!result || result->imported != 0 || result->matched != static_cast<uint64_t>(families())) die("cached run");
  }
  bench::record_mean(st, "sync_all_vund_sessions, cached", total);
}

void BM_InventoryHeaders(benchmark::State& st) {
  header_baseline(st, fixture().inventory, "baseline: inventory files, stat + 16 lines");
}

void inventory_run(benchmark::State& st, const std::string& name) {
  set_home(inventory_home());
  double total = 0;
  for (auto _ : st) {
    const auto start = std::chrono::steady_clock::now();
    auto answer = inventory::inventory(fixture().empty_catalog, inventory_home(), {});
    total += elapsed_ms(start);
    if (!answer) die(answer.error());
    // These two sources together must account for every generated file, 10,000 at full scale.
    const uint64_t found = answer->sources[1].found + answer->sources[2].found;
    if (found != static_cast<uint64_t>(inventory_files())) die("inventory found " + std::to_string(found));
  }
  bench::record_mean(st, name, total);
}

void BM_InventoryFoldersGone(benchmark::State& st) {
  fixture();
  const stdfs::path away = bench_root() / "inventory-projects-away";
  // The session files still name the old paths, which do not exist during the run.
  stdfs::rename(inventory_folders(), away);
  inventory_run(st, "get_project_inventory, folders gone");
  // Put back for BM_InventoryWithGit, which runs later and needs the folders in place.
  stdfs::rename(away, inventory_folders());
}

void BM_InventoryWithGit(benchmark::State& st) {
  fixture();
  inventory_run(st, "get_project_inventory, 200 folders (git)");
}

BENCHMARK(BM_BaselineParseEveryLine)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FirstSync)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BaselineHeaders)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_CachedSync)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
// One baseline for both inventory benchmarks that follow, since they look at the same files.
BENCHMARK(BM_InventoryHeaders)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_InventoryFoldersGone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_InventoryWithGit)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Checked before the fixture is built, so a mistyped flag fails without that wait.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const auto start = std::chrono::steady_clock::now();
  // Built here so that its cost does not fall into the first benchmark; later calls return the
  // same object.
  fixture();
  std::printf("%d session files in %d families, %d projects; %d inventory files (built in %.1f s)\n",
              families() * kFilesPerFamily, families(), kProjects, inventory_files(), elapsed_ms(start) / 1000);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto ratio = [](const char* ours, const char* base) {
    bench::print_ratio(ours, base, 44, 1, " (aim: within 1.5x)");
  };
  std::printf("\n");
  // Both names must be spelled exactly as they were given to record_mean, as they are the only
  // link to the recorded figures.
  ratio("sync_all_vund_sessions, first", "baseline: parse every line");
  ratio("sync_all_vund_sessions, cached", "baseline: stat + 16 lines");
  ratio("get_project_inventory, folders gone", "baseline: inventory files, stat + 16 lines");
  ratio("get_project_inventory, 200 folders (git)", "baseline: inventory files, stat + 16 lines");
  std::error_code ec;
  // With the error code a failed removal does not throw, and the finished run still returns 0.
  stdfs::remove_all(bench_root(), ec);
  return 0;
}
