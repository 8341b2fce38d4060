// The memory explorer on a large agent memory: 200,000 threads over 20,001
// working folders with 150,000 memory records. Each command's work is timed
// beside the bare SQL of the same query in the same run; the memory-file
// listing on a folder of 5,000 entries beside a plain recursive readdir +
// lstat walk. The fake agent's start-up (the two `config` questions every
// command asks) is timed apart, since the real agent answers them itself.
// The timeline is paged through to its end, and pages 1, 10, 100 and 1,000
// are printed beside page 1 (the aim: as fast at depth as at the top).
// TARVO_MEMORY_BENCH_SCALE=0.1 runs it all on a tenth of the threads,
// folders and records.
//
//   cmake -DTARVO_BUILD_BENCH=ON -DTARVO_BUILD_TESTS=OFF ... && ./bench/bench_memory_explorer
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "harness.h"
#include "memory_explorer/database.h"
#include "memory_explorer/files/files.h"
#include "memory_explorer/projects.h"
#include "memory_explorer/source.h"
#include "memory_explorer/status.h"
#include "memory_explorer/timeline/timeline.h"
#include "support/fs.h"
#include "support/sqlite.h"

namespace {

namespace stdfs = std::filesystem;
using namespace tarvo;
using namespace tarvo::memory_explorer;

// The fixture is joined to a compile-time directory, so the benchmark finds it whatever folder it
// is run from.
const stdfs::path kFakeAgent = stdfs::path(TARVO_FIXTURES_DIR) / "bin" / "vund";
// Falls back to the full size for whatever lies outside (0, 1]: atof gives 0 for text that is not
// a number, so "abc", "0" and "2" each yield 1.0.
double scale() {
  const char* text = std::getenv("TARVO_MEMORY_BENCH_SCALE");
  const double value = text ? std::atof(text) : 1.0;
  return value > 0 && value <= 1 ? value : 1.0;
}
// Truncates, then keeps at least 1: scaled(20'001) at 0.1 is 2000.1, so 2000. The floor matters
// because kFolders is a divisor in the SQL of make_database, and kRecords - 1 bounds its row
// generator.
int scaled(int full) { return std::max(1, static_cast<int>(full * scale())); }

// These three shrink by the same factor, which keeps folders and records no more numerous than
// threads. Every folder then owns at least one thread and every record joins to one; the counts
// checked in the benchmarks rely on both.
const int kThreads = scaled(200'000);
const int kFolders = scaled(20'001);
const int kRecords = scaled(150'000);
constexpr int kFileEntries = 5'000;
constexpr const char* kFilesCwd = "/home/ana/app";

using bench::elapsed_ms;
// The request of each timeline page, in paging order, and the mean time of
// a page at a few depths (page number -> ms).
std::vector<MemoryTimelineRequest> g_page_requests;
// Ordered by page number, so main prints page 1 first. It stays empty when BM_TimelineAllPages has
// not filled g_page_requests.
std::map<size_t, double> g_depth_ms;
// Must stay ascending, since BM_TimelineAtDepth stops at the first depth beyond the last page, and
// must include 1, the divisor of every ratio main prints.
constexpr size_t kDepths[] = {1, 10, 100, 1000};
constexpr int kDepthRuns = 20;

// The folder is made on the first call and shared by all the benchmarks after that; main removes
// it at the end.
stdfs::path bench_root() {
  static const stdfs::path root = bench::scratch_folder("tarvo-bench-memory");
  return root;
}

stdfs::path profile() { return bench_root() / "profile"; }

// canonical throws on a path that does not exist, so setup() has to run first. The benchmarks call
// this inside the timed body, so resolving the path is part of their figure.
VundMemorySource source() {
  const auto p = stdfs::canonical(profile());
  return {p, p / "agent.db", p, p / "memories", p};
}

// The agent's two tables (only the columns read, with the agent's keys),
// filled by SQLite itself.
void make_database() {
  stdfs::create_directories(profile());
  auto db = sqlite::Db::open_file(profile() / "agent.db");
  if (!db) std::abort();
  // Thread i goes to folder i % kFolders: at full size folders 0 to 19990 get ten threads and the
  // last ten get nine. Record i belongs to thread i, and i / 3 gives three neighbours the same
  // source_updated_at, so paging has to break ties by thread id. Odd records have no summary,
  // which sends the queries to raw_memory. Without a journal a failed fill cannot be rolled back,
  // hence the abort below.
  const std::string sql =
      "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;"
      "CREATE TABLE threads (id TEXT PRIMARY KEY, cwd TEXT NOT NULL, source_kind TEXT NOT NULL);"
      "CREATE TABLE stage1_outputs (thread_id TEXT PRIMARY KEY, source_updated_at INTEGER NOT NULL,"
      " raw_memory TEXT, rollout_summary TEXT, rollout_slug TEXT, generated_at INTEGER NOT NULL);"
      "CREATE INDEX stage1_outputs_updated ON stage1_outputs (source_updated_at DESC, thread_id DESC);"
      "BEGIN;"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(kThreads - 1) +
      ") INSERT INTO threads SELECT printf('thread-%07d', i), printf('/home/ana/src/project-%05d', i % " +
      std::to_string(kFolders) + "), 'cli' FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(kRecords - 1) +
      ") INSERT INTO stage1_outputs SELECT printf('thread-%07d', i), 1700000000000 + (i / 3), "
      "printf('memória %d ', i) || substr(hex(randomblob(300)), 1, 500), "
      "CASE WHEN i % 2 = 0 THEN 'resumo ' || hex(randomblob(200)) ELSE NULL END, "
      "printf('slug-%d', i), 1700000000000 + i FROM n;"
      "COMMIT;";
  if (!db->exec(sql)) std::abort();
}

void make_memory_files() {
  // The folder that must correspond to kFilesCwd; a change to either needs the other changed too,
  // or BM_ListMemoryFiles lists something else than BM_PlainWalk.
  const stdfs::path folder = profile() / "memories" / "--home-ana-app--";
  // A tenth of the entries are folders (a few levels deep), the rest files.
  int made = 0;
  stdfs::path current = folder;
  stdfs::create_directories(current);
  while (made < kFileEntries) {
    // Entries 499, 999 and so on up to 4999 become folders, each inside the one before, so the
    // tree is a single chain ten levels deep. Every level but the innermost, which stays empty,
    // holds 499 files and the next folder.
    if (made % 500 == 499) {
      current /= std::string("d").append(std::to_string(made));
      ::mkdir(current.c_str(), 0755);
    } else {
      // One file in four gets .txt and the others .md: note-0.txt, note-1.md, note-2.md,
      // note-3.md, note-4.txt. They are left empty.
      const std::string name = "note-" + std::to_string(made) + (made % 4 == 0 ? ".txt" : ".md");
      const int fd = ::open((current / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0) std::abort();
      ::close(fd);
    }
    ++made;
  }
}

// The static's initializer runs once per process, so whichever benchmark comes first builds the
// data and the later ones reuse it.
void setup() {
  static const bool done = [] {
    make_database();
    make_memory_files();
    return true;
  }();
  (void)done;
}

// With create off, a database that is not there ends in the abort rather than in an empty one
// being timed. The SQL baselines call this inside their timed body, so each iteration pays for a
// new connection.
sqlite::Db open_plain() {
  auto db = sqlite::Db::open_file(profile() / "agent.db", {.create = false, .read_only = true, .uri = false});
  if (!db) std::abort();
  return std::move(*db);
}

// Runs a statement to its end, reading every column as SQLite hands it.
size_t drain(sqlite::Stmt& st, int columns) {
  size_t rows = 0;
  while (true) {
    auto row = st.step();
    // An error and the end of the rows both stop the loop. Callers compare the returned count with
    // the one they expect, which is how a statement that broke off early shows up.
    if (!row || !*row) break;
    for (int c = 0; c < columns; ++c) benchmark::DoNotOptimize(st.opt_text(c));
    ++rows;
  }
  return rows;
}

// Like bench::measure, but builds the data first, before the state loop starts the clock. The name
// is the key main looks the mean up by, so the strings there have to match exactly.
template <class Body>
void timed(benchmark::State& state, const char* name, Body body) {
  setup();
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!body()) state.SkipWithError("run failed");
    total += elapsed_ms(start);
  }
  bench::record_mean(state, name, total);
}

// The literal LIMIT goes with kMaxMemoryProjects + 1 in the check of BM_ProjectsBareSql; lowering
// that constant alone would make the full-size run fail.
constexpr std::string_view kProjectRowsSql =
    "SELECT t.cwd, COUNT(DISTINCT t.id), COUNT(DISTINCT CASE WHEN TRIM(COALESCE(o.raw_memory,'')) != '' OR "
    "TRIM(COALESCE(o.rollout_summary,'')) != '' THEN o.thread_id END) FROM threads t LEFT JOIN stage1_outputs o "
    "ON o.thread_id=t.id WHERE TRIM(t.cwd) != '' GROUP BY t.cwd ORDER BY t.cwd COLLATE NOCASE LIMIT 20001";

void BM_ListMemoryProjects(benchmark::State& state) {
  timed(state, "list_memory_projects", [] {
    auto page = list_memory_projects_in(source(), {}, {.query = std::nullopt, .offset = 0, .limit = 100});
    // Also checks the answer: the page must report truncation exactly when there are more folders
    // than the cap.
    return page && page->truncated == (kFolders > static_cast<int>(kMaxMemoryProjects));
  });
}

void BM_ProjectsBareSql(benchmark::State& state) {
  timed(state, "projects: bare SQL", [] {
    auto db = open_plain();
    auto st = db.prepare(kProjectRowsSql);
    return st && drain(*st, 3) == std::min<size_t>(kFolders, kMaxMemoryProjects + 1);
  });
}

void BM_Status(benchmark::State& state) {
  timed(state, "get_memory_explorer_status", [] {
    const auto status = local_status(source());
    // Equality holds because each folder has at least one thread and no cwd is blank.
    return status.database_available && status.project_count == static_cast<uint64_t>(kFolders);
  });
}

void BM_StatusBareSql(benchmark::State& state) {
  timed(state, "status: bare SQL", [] {
    auto db = open_plain();
    size_t rows = 0;
    for (std::string_view sql :
         {"SELECT COUNT(DISTINCT cwd) FROM threads WHERE TRIM(cwd) != ''",
          "SELECT COUNT(*) FROM stage1_outputs o JOIN threads t ON t.id=o.thread_id WHERE TRIM(t.cwd) != '' AND "
          "(TRIM(COALESCE(o.raw_memory,'')) != '' OR TRIM(COALESCE(o.rollout_summary,'')) != '')"}) {
      auto st = db.prepare(sql);
      if (!st) return false;
      rows += drain(*st, 1);
    }
    // Each statement is a bare COUNT and yields one row, so two rows mean that both ran; the
    // counts themselves are not compared.
    return rows == 2;
  });
}

void BM_TimelineAllPages(benchmark::State& state) {
  timed(state, "timeline, every page of 100", [] {
    auto db = open_memory_db(source());
    if (!db) return false;
    MemoryTimelineRequest request{.limit = 100};
    size_t records = 0;
    g_page_requests.clear();
    while (true) {
      // Stored before the query runs, so entry n - 1 is the request that fetches page n.
      // BM_TimelineAtDepth can then jump straight to a deep page.
      g_page_requests.push_back(request);
      auto page = query_memory_timeline(*db, std::nullopt, request);
      if (!page) return false;
      records += page->records.size();
      if (!page->next_cursor) break;
      // The two fields form one cursor. The time alone would not tell apart the records that share
      // it.
      request.before_source_updated_at = page->next_cursor->source_updated_at;
      request.before_thread_id = page->next_cursor->thread_id;
    }
    // The total proves that paging neither dropped nor repeated records on balance: 150,000 at
    // full size, or 1,500 pages of 100.
    return records == static_cast<size_t>(kRecords);
  });
}

// The timeline's two statements: the first page, then every page after a
// cursor.
// One page at each depth, again and again on one connection.
void BM_TimelineAtDepth(benchmark::State& state) {
  setup();
  // The connection is opened outside the clock here, unlike in the other timeline runs, so a
  // page's figure holds only the query.
  auto db = open_memory_db(source());
  if (!db) std::abort();
  for (auto _ : state) {
    for (const size_t depth : kDepths) {
      // At a scale of 0.1 there are 15,000 records, so 150 pages: depths 1, 10 and 100 are timed
      // and 1,000 is left out.
      if (depth > g_page_requests.size()) break;
      double total = 0;
      for (int run = 0; run < kDepthRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        if (!query_memory_timeline(*db, std::nullopt, g_page_requests[depth - 1])) state.SkipWithError("page failed");
        total += elapsed_ms(start);
      }
      g_depth_ms[depth] = total / kDepthRuns;
    }
  }
}

// ?1 is the folder, where NULL matches all; ?5 the excerpt's length in characters; ?7 whether to
// build the excerpt. The last column tells whether the text was longer than the excerpt. A blank
// or NULL summary gives way to raw_memory in both.
constexpr std::string_view kTimelineColumns =
    "SELECT t.id, t.cwd, t.source_kind, o.source_updated_at, o.generated_at, o.rollout_slug, "
    "CASE WHEN ?7 THEN substr(CASE WHEN TRIM(COALESCE(o.rollout_summary,'')) != '' THEN o.rollout_summary ELSE "
    "o.raw_memory END, 1, ?5) ELSE '' END, "
    "CASE WHEN ?7 THEN LENGTH(CASE WHEN TRIM(COALESCE(o.rollout_summary,'')) != '' THEN o.rollout_summary ELSE "
    "o.raw_memory END) > ?5 ELSE 1 END "
    "FROM threads t JOIN stage1_outputs o ON o.thread_id=t.id "
    "WHERE (?1 IS NULL OR t.cwd=?1) "
    "AND (TRIM(COALESCE(o.raw_memory,'')) != '' OR TRIM(COALESCE(o.rollout_summary,'')) != '') ";
// ?2 = 0 switches the cursor condition off, which makes this usable for the first page.
const std::string kTimelineFirstSql =
    std::string(kTimelineColumns) +
    "AND (?2=0 OR o.source_updated_at < ?3 OR (o.source_updated_at = ?3 AND t.id < ?4)) "
    "ORDER BY o.source_updated_at DESC, t.id DESC LIMIT ?6";
// The plain upper bound on source_updated_at lets SQLite seek into the index
// stage1_outputs_updated instead of walking all newer records. Ordering by o.thread_id, the
// index's second column, lets the index supply the order as well. Example: page 1 ends at record
// 149900, which shares its time with 149899 and 149898; the thread_id test brings those two onto
// page 2.
const std::string kTimelineNextSql =
    std::string(kTimelineColumns) +
    "AND o.source_updated_at <= ?3 AND (o.source_updated_at < ?3 OR o.thread_id < ?4) "
    "ORDER BY o.source_updated_at DESC, o.thread_id DESC LIMIT ?6";

void BM_TimelineBareSql(benchmark::State& state) {
  timed(state, "timeline: bare SQL", [] {
    auto db = open_plain();
    auto first = db.prepare(kTimelineFirstSql);
    auto next = db.prepare(kTimelineNextSql);
    if (!first || !next) return false;
    size_t records = 0;
    bool after = false;
    int64_t time = 0;
    std::string thread;
    while (true) {
      sqlite::Stmt* st = after ? &*next : &*first;
      // SQLite refuses to bind to a statement that is still in progress, so the reset comes before
      // the new values.
      st->reset();
      st->bind(1, std::optional<std::string>{})
          .bind(2, int64_t{after ? 1 : 0})
          .bind(3, time)
          .bind(4, thread)
          .bind(5, int64_t{361})
          .bind(6, int64_t{101})
          .bind(7, int64_t{1});
      size_t rows = 0;
      while (true) {
        auto row = st->step();
        if (!row) return false;
        if (!*row) break;
        // The LIMIT of 101 asks for one row more than a page. That row is only counted: reading it
        // would move the cursor past a record that the next page still has to return.
        if (++rows > 100) continue;
        time = st->integer(3).value_or(0);
        thread = st->text(0).value_or("");
        for (int c = 0; c < 8; ++c) benchmark::DoNotOptimize(st->opt_text(c));
      }
      records += std::min<size_t>(rows, 100);
      // 101 rows mean another page follows; 100 or fewer mean this was the last, so an exactly
      // full last page costs no extra query.
      if (rows <= 100) break;
      after = true;
    }
    return records == static_cast<size_t>(kRecords);
  });
}

void BM_ListMemoryFiles(benchmark::State& state) {
  timed(state, "list_memory_files", [] {
    auto page = list_memory_files_in(source(), kFilesCwd, 0, 100);
    return page && !page->truncated && page->total > 0;
  });
}

// Counts the entries below the folder, not the folder itself. Subfolders are entered only after
// closedir, so one directory is open at a time however deep the tree goes.
size_t plain_walk(const stdfs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  size_t seen = 0;
  std::vector<std::string> folders;
  while (const dirent* item = ::readdir(dir)) {
    const std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // Looks the name up relative to the open directory. Links are not followed: one would count as
    // an entry but never be entered, so a link cannot make the walk loop.
    if (::fstatat(::dirfd(dir), item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    ++seen;
    if (S_ISDIR(st.st_mode)) folders.emplace_back(name);
  }
  ::closedir(dir);
  for (const auto& name : folders) seen += plain_walk(folder / name);
  return seen;
}

void BM_PlainWalk(benchmark::State& state) {
  timed(state, "files: readdir + lstat", [] {
    return plain_walk(profile() / "memories" / "--home-ana-app--") == static_cast<size_t>(kFileEntries);
  });
}

// Both questions the explorer asks before any work, answered by the fake
// agent (a Python program), apart from the work itself.
void BM_FakeAgentStartUp(benchmark::State& state) {
  ::setenv("FAKE_VUND_CONFIG_DIR", profile().c_str(), 1);
  ::setenv("FAKE_VUND_CONFIG_DEFAULTS", R"({"memory.backend":"local"})", 1);
  timed(state, "fake agent: active_source", [] { return active_source(kFakeAgent.string()).has_value(); });
}

// Google Benchmark runs these in the order of registration by default, and BM_TimelineAtDepth
// needs the requests BM_TimelineAllPages leaves behind, so keep that order. A single iteration of
// either timeline listing already covers every page.
BENCHMARK(BM_ListMemoryProjects)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ProjectsBareSql)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Status)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_StatusBareSql)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_TimelineAllPages)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_TimelineBareSql)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_TimelineAtDepth)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ListMemoryFiles)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_PlainWalk)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_FakeAgentStartUp)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!bench::run_benchmarks(argc, argv)) return 1;
  auto& means = bench::mean_ms();
  const std::pair<const char*, const char*> pairs[] = {
      {"list_memory_projects", "projects: bare SQL"},
      {"get_memory_explorer_status", "status: bare SQL"},
      {"timeline, every page of 100", "timeline: bare SQL"},
      {"list_memory_files", "files: readdir + lstat"},
  };
  for (const auto& [ours, plain] : pairs) {
    // A command-line filter may have left one side out. Testing with count first also matters
    // because operator[] would insert a zero and the ratio would be meaningless.
    if (!means.count(ours) || !means.count(plain)) continue;
    std::printf("%-30s %9.2f ms   %-24s %9.2f ms   ratio %.2fx (aim 1.5x)\n", ours, means[ours], plain,
                means[plain], means[ours] / means[plain]);
  }
  // Page 1 is the divisor of every ratio below, so nothing is printed without it.
  if (g_depth_ms.count(1)) {
    for (const auto& [depth, ms] : g_depth_ms) {
      std::printf("timeline page %-16zu %9.2f ms   %-24s %9.2f ms   ratio %.2fx (aim: flat)\n", depth, ms, "page 1",
                  g_depth_ms[1], ms / g_depth_ms[1]);
    }
  }
  if (means.count("fake agent: active_source")) {
    std::printf("%-30s %9.2f ms   (reported apart)\n", "fake agent: active_source",
                means["fake agent: active_source"]);
  }
  // With an error_code, a folder that cannot be removed does not throw and the run still ends
  // normally after its figures are printed.
  std::error_code ec;
  stdfs::remove_all(bench_root(), ec);
  return 0;
}
