// The catalog at the size of a heavy user: 1,000 projects, 20,000 sessions
// and 1,000,000 stored messages (50 per session, one conversation of 1,000).
// Measures list_catalog as the whole command (from the call to the written
// answer, through the registry, the catalog runner and its lock) with no
// filter, with a text query on names and folders, with a search of the
// stored messages, and right after another connection's commit (every
// message count read again); beside it, in the same run, the bare SQL of a
// listing with and without the per-session message count. Then appending
// one message to the 1,000-message conversation, saving it unchanged and
// loading it.
//
//   cmake -DTARVO_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release ... && ./bench/bench_catalog
//
// Building the catalog takes a while; TARVO_CATALOG_BENCH_SCALE (default 1)
// scales the number of projects down for a quick look.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "catalog/commands.h"
#include "catalog/database.h"
#include "catalog/listing.h"
#include "catalog/messages.h"
#include "catalog/records.h"
#include "catalog/runner.h"
#include "registry/registry.h"
#include "support/fs.h"

namespace {

namespace stdfs = std::filesystem;
using namespace tarvo;
using namespace tarvo::catalog;

constexpr int kSessionsPerProject = 20;
constexpr int kMessagesPerSession = 50;
constexpr int kLongConversation = 1000;
constexpr int64_t kStart = 1'700'000'000'000;

int project_count() {
  const char* scale = std::getenv("TARVO_CATALOG_BENCH_SCALE");
  const double s = scale ? std::atof(scale) : 1.0;
  return std::max(1, static_cast<int>(1000 * (s > 0 ? s : 1.0)));
}

Json message(int session, int n) {
  return Json{{"role", n % 2 ? "assistant" : "user"},
              {"content", "turn " + std::to_string(n) + " of conversation " + std::to_string(session) +
                              ": please refactor the parser and keep the tests green"},
              {"timestamp", (kStart / 1000) + n}};
}

void check(const Status& ok) {
  if (!ok) {
    std::fprintf(stderr, "catalog bench: %s\n", ok.error().c_str());
    std::exit(1);
  }
}

struct Fixture {
  std::optional<fs::TempDir> dir;  // removed when the program ends
  CatalogState state;
  // The registry the window uses, over an application holding the state.
  std::optional<Registry> registry;
  AppHandle app;
  std::string long_session;
  std::vector<Json> conversation;
  long total_messages = 0;
};

Fixture build() {
  Fixture f;
  auto dir = fs::TempDir::create(fs::system_temp_dir(), "tarvo-bench-catalog");
  if (!dir) std::exit(1);
  const stdfs::path root = dir->path();
  f.dir.emplace(std::move(*dir));
  setenv("VUND_STUDIO_DATA_DIR", root.c_str(), 1);
  AppPaths paths;
  paths.app_data = root;
  paths.data_dir = root;
  auto state = init_catalog(paths);
  if (!state) check(fail(state.error()));
  f.state = *state;

  auto db = open(f.state);
  if (!db) check(fail(db.error()));
  check(db->exec("BEGIN"));
  auto project = db->prepare(
      "INSERT INTO projects (id, name, folder_path, created_at, updated_at, last_opened_at) VALUES (?1, ?2, ?3, ?4, ?4, ?4)");
  auto session = db->prepare(
      "INSERT INTO sessions (id, project_id, title, created_at, updated_at, last_opened_at) VALUES (?1, ?2, ?3, ?4, ?4, ?4)");
  auto row = db->prepare("INSERT INTO messages (id, session_id, ordinal, payload, created_at) VALUES (?1, ?2, ?3, ?4, ?5)");
  const int projects = project_count();
  long message_id = 0;
  for (int p = 0; p < projects; ++p) {
    const std::string pid = "project-" + std::to_string(p);
    const stdfs::path folder = root / "projects" / ("Projeto " + std::to_string(p));
    stdfs::create_directories(folder);
    project->reset();
    project->bind(1, pid).bind(2, "Projeto " + std::to_string(p)).bind(3, folder.string()).bind(4, kStart + p);
    check(project->run());
    for (int s = 0; s < kSessionsPerProject; ++s) {
      const int sn = p * kSessionsPerProject + s;
      const std::string sid = "session-" + std::to_string(sn);
      session->reset();
      session->bind(1, sid).bind(2, pid).bind(3, "Sessão " + std::to_string(sn)).bind(4, kStart + sn);
      check(session->run());
      // The first session holds the long conversation; the others share out the rest.
      const int count = sn == 0 ? kLongConversation
                                : (sn < kLongConversation / kMessagesPerSession ? 0 : kMessagesPerSession);
      for (int n = 0; n < count; ++n) {
        const Json m = message(sn, n);
        if (sn == 0) f.conversation.push_back(m);
        row->reset();
        row->bind(1, "m-" + std::to_string(message_id++)).bind(2, sid).bind(3, int64_t{n});
        row->bind(4, payload_text(m)).bind(5, kStart);
        check(row->run());
      }
    }
  }
  check(db->exec("COMMIT"));
  f.long_session = "session-0";
  f.total_messages = message_id;

  auto registry = Registry::create_subset(catalog::commands());
  if (!registry) check(fail(registry.error()));
  f.registry.emplace(std::move(*registry));
  f.registry->set_catalog_runner(catalog_runner());
  auto context = std::make_shared<AppContext>();
  context->paths = paths;
  context->states.manage(std::make_shared<CatalogState>(f.state));
  f.app = AppHandle(context);
  return f;
}

Fixture& fixture() {
  static Fixture f = build();
  return f;
}

// Per call: the mean and the best wall time, and the mean CPU time of the
// whole process (every thread: the command runs on the catalog runner's).
// On a busy machine the wall times wander with the load; the CPU times
// compare the work itself.
struct Timing {
  double wall_ns = 0;
  double best_ns = 0;
  double cpu_ns = 0;
  int64_t calls = 0;
};

std::map<std::string, Timing> g_timings;

double process_cpu_ns() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

// Times one call of `body` under `name`.
template <class F>
void measure(const std::string& name, F body) {
  const double cpu0 = process_cpu_ns();
  const auto t0 = std::chrono::steady_clock::now();
  body();
  const double wall = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = process_cpu_ns() - cpu0;
  Timing& t = g_timings[name];
  t.best_ns = t.calls == 0 ? wall : std::min(t.best_ns, wall);
  t.wall_ns += wall;
  t.cpu_ns += cpu;
  ++t.calls;
}

template <class F>
void timed(benchmark::State& st, const std::string& name, F body) {
  for (auto _ : st) measure(name, body);
}

// The command as the window calls it: from the call to the written answer.
Answer call(const std::string& name, Json args) {
  auto& f = fixture();
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<Answer> answer;
  const bool handled = f.registry->dispatch(name, Body{std::move(args), false}, f.app, [&](Answer a) {
    std::lock_guard lock(mutex);
    answer = std::move(a);
    cv.notify_all();
  });
  if (!handled) check(fail("not handled: " + name));
  std::unique_lock lock(mutex);
  cv.wait(lock, [&] { return answer.has_value(); });
  if (!answer->ok) check(fail(answer->payload));
  return std::move(*answer);
}

void list(benchmark::State& st, const std::string& name, const Json& request) {
  fixture();
  size_t bytes = 0;
  timed(st, name, [&] { bytes = call("list_catalog", {{"request", request}}).payload.size(); });
  st.counters["answer_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_ListNoFilter(benchmark::State& st) { list(st, "list_catalog, no filter", Json::object()); }

void BM_ListTextQuery(benchmark::State& st) {
  list(st, "list_catalog, text query", {{"query", "PROJETO 42"}, {"scope", "projects"}});
}

void BM_ListPayloadSearch(benchmark::State& st) {
  list(st, "list_catalog, payload search", {{"query", "turn 999 of conversation 0"}, {"scope", "sessions"}});
}

// Another connection commits before each call, to a project: no message
// moved, and no count is read again.
void BM_ListAfterForeignCommit(benchmark::State& st) {
  auto& f = fixture();
  auto other = sqlite::Db::open_file(f.state.database_path);
  if (!other) check(fail(other.error()));
  for (auto _ : st) {
    st.PauseTiming();
    check(other->exec("UPDATE projects SET last_opened_at = last_opened_at + 1 WHERE id = 'project-1'"));
    st.ResumeTiming();
    measure("list_catalog, after another connection's commit",
            [&] { benchmark::DoNotOptimize(call("list_catalog", {{"request", Json::object()}}).payload.size()); });
  }
}

// Another connection adds a message before each call (and takes it back
// after): every count is read again, as in the first listing of a run.
void BM_ListAfterForeignMessage(benchmark::State& st) {
  auto& f = fixture();
  auto other = sqlite::Db::open_file(f.state.database_path);
  if (!other) check(fail(other.error()));
  for (auto _ : st) {
    st.PauseTiming();
    check(other->exec("INSERT INTO messages (id, session_id, ordinal, payload, created_at) "
                      "VALUES ('bench-extra', 'session-1', 0, '{}', 1)"));
    st.ResumeTiming();
    measure("list_catalog, after another connection's message",
            [&] { benchmark::DoNotOptimize(call("list_catalog", {{"request", Json::object()}}).payload.size()); });
    st.PauseTiming();
    check(other->exec("DELETE FROM messages WHERE id = 'bench-extra'"));
    st.ResumeTiming();
  }
}

// The listing's queries alone, rows read and dropped: every project, the
// sessions of each, the spaces.
void bare_sql(benchmark::State& st, const std::string& name, std::string_view session_query) {
  auto& f = fixture();
  const std::string sessions_sql = std::string(session_query) + " WHERE s.project_id = ?1";
  timed(st, name, [&] {
    auto db = sqlite::Db::open_file(f.state.database_path);
    if (!db) check(fail(db.error()));
    check(db->exec("PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA busy_timeout = 5000;"));
    check(db->exec("PRAGMA cache_size = -512;"));
    auto projects = db->prepare(std::string(kProjectColumns));
    auto sessions = db->cached(sessions_sql);
    if (!projects || !sessions) check(fail(db->error_text()));
    size_t rows = 0;
    while (*projects->step()) {
      sessions->reset();
      sessions->bind(1, *projects->text(0));
      while (*sessions->step()) {
        benchmark::DoNotOptimize(row_to_session(*sessions));
        ++rows;
      }
    }
    auto spaces = db->prepare("SELECT id, name, created_at FROM client_spaces ORDER BY name COLLATE NOCASE, id");
    while (*spaces->step()) ++rows;
    benchmark::DoNotOptimize(rows);
  });
}

void BM_BareSqlWithCount(benchmark::State& st) { bare_sql(st, "bare SQL, with the message count", kSessionQuery); }

void BM_BareSqlWithoutCount(benchmark::State& st) {
  bare_sql(st, "bare SQL, without the message count", kSessionQueryUncounted);
}

void BM_SaveAppendOne(benchmark::State& st) {
  auto& f = fixture();
  SaveMessagesRequest longer{f.long_session, f.conversation};
  longer.messages.push_back(message(0, kLongConversation));
  SaveMessagesRequest original{f.long_session, f.conversation};
  for (auto _ : st) {
    measure("save_session_messages, append 1 to 1,000", [&] { check(save_session_messages_blocking(f.state, longer)); });
    st.PauseTiming();
    check(save_session_messages_blocking(f.state, original));
    st.ResumeTiming();
  }
}

void BM_SaveUnchanged(benchmark::State& st) {
  auto& f = fixture();
  const SaveMessagesRequest same{f.long_session, f.conversation};
  timed(st, "save_session_messages, unchanged 1,000", [&] { check(save_session_messages_blocking(f.state, same)); });
}

void BM_LoadConversation(benchmark::State& st) {
  auto& f = fixture();
  timed(st, "load_session_messages, 1,000", [&] {
    auto loaded = load_session_messages_blocking(f.state, f.long_session);
    if (!loaded || loaded->size() != static_cast<size_t>(kLongConversation)) check(fail("wrong conversation"));
  });
}

BENCHMARK(BM_ListNoFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSqlWithCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSqlWithoutCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListTextQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListPayloadSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListAfterForeignCommit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListAfterForeignMessage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveAppendOne)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveUnchanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadConversation)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const auto t0 = std::chrono::steady_clock::now();
  const auto& f = fixture();
  const double build_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("catalog: %d projects, %d sessions, %ld messages (built in %.1f s)\n", project_count(),
              project_count() * kSessionsPerProject, f.total_messages, build_s);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nper call, in ms: %-42s %9s %9s %9s\n", "", "mean", "best", "mean CPU");
  for (const auto& [name, t] : g_timings) {
    const double n = static_cast<double>(t.calls);
    std::printf("  %-57s %9.2f %9.2f %9.2f\n", name.c_str(), t.wall_ns / n / 1e6, t.best_ns / 1e6, t.cpu_ns / n / 1e6);
  }
  const auto whole = g_timings.find("list_catalog, no filter");
  const auto bare = g_timings.find("bare SQL, without the message count");
  const auto counted = g_timings.find("bare SQL, with the message count");
  if (whole != g_timings.end() && bare != g_timings.end() && counted != g_timings.end()) {
    const auto mean = [](const Timing& t) { return t.wall_ns / static_cast<double>(t.calls) / 1e6; };
    const auto cpu = [](const Timing& t) { return t.cpu_ns / static_cast<double>(t.calls) / 1e6; };
    const auto line = [&](const char* what, auto figure) {
      const double w = figure(whole->second), b = figure(bare->second), c = figure(counted->second);
      std::printf("  %-9s %8.2f ms = %.2fx the bare SQL without the count (%.2f ms), %.2fx the bare SQL with it (%.2f ms)\n",
                  what, w, w / b, b, w / c, c);
    };
    std::printf("\nlist_catalog, no filter, from the call to the written answer:\n");
    line("best", [](const Timing& t) { return t.best_ns / 1e6; });
    line("mean", mean);
    line("mean CPU", cpu);
    // After commits elsewhere, beside the listing with every count known.
    const auto after = [&](const char* name, const char* aim) {
      const auto it = g_timings.find(name);
      if (it == g_timings.end()) return;
      std::printf("  %-48s mean %8.2f ms = %.2fx, CPU %8.2f ms = %.2fx the listing with every count known (%s)\n",
                  name, mean(it->second), mean(it->second) / mean(whole->second), cpu(it->second),
                  cpu(it->second) / cpu(whole->second), aim);
    };
    std::printf("\n");
    after("list_catalog, after another connection's commit", "aim: about 1x");
    after("list_catalog, after another connection's message", "every count read again; aim: under 60 ms");
  }
  benchmark::Shutdown();
  return 0;
}
