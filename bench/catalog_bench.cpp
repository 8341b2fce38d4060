// The catalog at the size of a heavy user: 1,000 projects, 20,000 sessions
// and 1,000,000 stored messages (50 per session, one conversation of 1,000).
// Measures list_catalog as the whole command (from the call to the written
// answer, through the registry, the catalog runner and its lock): with no
// filter beside the bare SQL of the same listing, right after another
// connection wrote a message or committed elsewhere beside the listing just
// before, and searching the stored messages beside the bare SQL that reads
// every payload. Then appending one message to the 1,000-message
// conversation, saving it unchanged and loading it, and writing a
// conversation of 2,000 whole again. The figures are taken in
// rounds, each round timing every figure and its baseline in turn, so that
// both sides see the same load; each is printed with its baseline, its aim
// and the load average while it was taken.
//
//   cmake -DTARVO_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release ... && ./bench/bench_catalog
//
// Building the catalog takes a while; TARVO_CATALOG_BENCH_SCALE (default 1)
// scales the number of projects down for a quick look,
// TARVO_CATALOG_BENCH_ROUNDS (default 15) sets the rounds.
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
#include "catalog/message_index.h"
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

void check_saved(const Result<std::string>& saved) {
  if (!saved) check(Status(fail(saved.error())));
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
  // The messages go into the catalog in one statement at the end, as a
  // catalog made before its search index has it built on its first start.
  check(db->exec(
      "CREATE TEMP TABLE staged (id TEXT, session_id TEXT, ordinal INTEGER, payload TEXT, created_at INTEGER)"));
  auto row =
      db->prepare("INSERT INTO staged (id, session_id, ordinal, payload, created_at) VALUES (?1, ?2, ?3, ?4, ?5)");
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
  check(db->exec("INSERT INTO messages SELECT * FROM staged ORDER BY rowid; DROP TABLE staged; COMMIT"));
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

// Per figure: every call's wall time, the process CPU time (every thread:
// the command runs on the catalog runner's) and the load average when it
// was taken. On a busy machine the wall times wander with the load; the CPU
// times compare the work itself.
struct Timing {
  std::vector<double> wall_ms;
  double cpu_ms = 0;
  double load = 0;
};

std::map<std::string, Timing> g_timings;

double process_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double load_now() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : 0;
}

// Times one call of `body` under `name`.
template <class F>
void measure(const std::string& name, F body) {
  const double cpu0 = process_cpu_ms();
  const auto t0 = std::chrono::steady_clock::now();
  body();
  const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  Timing& t = g_timings[name];
  t.cpu_ms += process_cpu_ms() - cpu0;
  t.load += load_now();
  t.wall_ms.push_back(wall);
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

void list(const std::string& name, const Json& request) {
  measure(name, [&] { benchmark::DoNotOptimize(call("list_catalog", {{"request", request}}).payload.size()); });
}

sqlite::Db connect() {
  auto db = sqlite::Db::open_file(fixture().state.database_path);
  if (!db) check(fail(db.error()));
  check(db->exec("PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA busy_timeout = 5000;"));
  return std::move(*db);
}

// The listing's queries alone, rows read and dropped: every project, the
// sessions of each with their kept message counts, the spaces.
void bare_listing(const std::string& name) {
  static const std::string sessions_sql = std::string(kSessionQueryKeptCounts) + " WHERE s.project_id = ?1";
  measure(name, [&] {
    auto db = connect();
    check(db.exec("PRAGMA cache_size = -512;"));
    auto projects = db.prepare(std::string(kProjectColumns));
    auto sessions = db.cached(sessions_sql);
    if (!projects || !sessions) check(fail(db.error_text()));
    size_t rows = 0;
    while (*projects->step()) {
      sessions->reset();
      sessions->bind(1, *projects->text(0));
      while (*sessions->step()) {
        benchmark::DoNotOptimize(row_to_session(*sessions));
        ++rows;
      }
    }
    auto spaces = db.prepare("SELECT id, name, created_at FROM client_spaces ORDER BY name COLLATE NOCASE, id");
    while (*spaces->step()) ++rows;
    benchmark::DoNotOptimize(rows);
  });
}

// Every payload read for the search, as a listing without an index reads
// them.
void bare_search(const std::string& name, const std::string& query) {
  measure(name, [&] {
    auto db = connect();
    auto stmt = db.prepare("SELECT DISTINCT session_id FROM messages WHERE lower(payload) LIKE ?1");
    if (!stmt) check(fail(stmt.error()));
    stmt->bind(1, "%" + query + "%");
    size_t rows = 0;
    while (*stmt->step()) ++rows;
    benchmark::DoNotOptimize(rows);
  });
}

struct Figure {
  const char* name;
  const char* baseline;
  const char* aim;
  double most_ratio;  // the aim as a ratio to the baseline; 0: an aim in ms
  double most_ms;     // the aim in ms; 0: none
};

// The searches: one conversation's words, words of every conversation,
// and two characters (too few for the index).
constexpr const char* kOneConversation = "turn 999 of conversation 0";
constexpr const char* kEveryConversation = "please refactor";
constexpr const char* kTwoCharacters = "9 ";

void round(Fixture& f, sqlite::Db& other, const SaveMessagesRequest& longer, const SaveMessagesRequest& original,
           const SaveMessagesRequest& same, const SaveMessagesRequest& rewrite) {
  list("list_catalog, no filter", Json::object());
  bare_listing("bare SQL of the listing");

  check(other.exec("INSERT INTO messages (id, session_id, ordinal, payload, created_at) "
                   "VALUES ('bench-extra', 'session-1', 0, '{}', 1)"));
  list("list_catalog, after another connection's message", Json::object());
  check(other.exec("DELETE FROM messages WHERE id = 'bench-extra'"));
  list("list_catalog, no filter, just before", Json::object());
  check(other.exec("UPDATE projects SET last_opened_at = last_opened_at + 1 WHERE id = 'project-1'"));
  list("list_catalog, after another connection's commit", Json::object());

  // Each search as the listing answers it (every session read too), the
  // message search alone, and every payload read for it.
  const auto search = [&](const std::string& what, const char* query) {
    list("list_catalog, search of " + what, {{"query", query}, {"scope", "sessions"}});
    measure("message search alone, " + what, [&] {
      auto db = connect();
      auto found = sessions_with_message_matching(db, "%" + std::string(query) + "%");
      if (!found) check(fail(found.error()));
      benchmark::DoNotOptimize(found->size());
    });
    bare_search("bare SQL reading every payload, " + what, query);
  };
  search("one conversation's words", kOneConversation);
  search("words in every one", kEveryConversation);
  search("two characters", kTwoCharacters);
  list("list_catalog, text query on names", {{"query", "PROJETO 42"}, {"scope", "projects"}});

  measure("save_session_messages, append 1 to 1,000",
          [&] { check_saved(save_session_messages_blocking(f.state, longer)); });
  check_saved(save_session_messages_blocking(f.state, original));
  measure("save_session_messages, unchanged 1,000", [&] { check_saved(save_session_messages_blocking(f.state, same)); });
  // A whole conversation of 2,000 written again (its first message edited,
  // so that no row is kept): every row deleted and inserted fires the
  // triggers on messages.
  measure("save_session_messages, 2,000 rewritten", [&] { check_saved(save_session_messages_blocking(f.state, rewrite)); });
  measure("load_session_messages, 1,000", [&] {
    auto loaded = load_session_messages_blocking(f.state, f.long_session);
    if (!loaded || loaded->size() != static_cast<size_t>(kLongConversation)) check(fail("wrong conversation"));
  });
  // The page's first read of a long conversation, with the revision its
  // saves name and without.
  const MessageWindow last = {.last = 50, .all_but_last = std::nullopt};
  size_t taken = 0;
  const auto take = [&](const Json&) { return ++taken > 0; };
  measure("last 50 of 1,000 messages", [&] { check(each_session_message(f.state, f.long_session, take, last)); });
  measure("last 50 of 1,000 messages, with the revision", [&] {
    check_saved(each_conversation_message(f.state, f.long_session, take, last));
  });
  benchmark::DoNotOptimize(taken);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void report() {
  const Figure figures[] = {
      {"list_catalog, no filter", "bare SQL of the listing", "(no aim of its own)", 0, 0},
      {"list_catalog, after another connection's message", "list_catalog, no filter, just before",
       "about 1x: nothing counted again", 1.2, 0},
      {"list_catalog, after another connection's commit", "list_catalog, no filter, just before", "about 1x", 1.2, 0},
      {"list_catalog, search of one conversation's words", "bare SQL reading every payload, one conversation's words",
       "under 50 ms", 0, 50},
      {"message search alone, one conversation's words", "bare SQL reading every payload, one conversation's words",
       "under 50 ms", 0, 50},
      {"list_catalog, search of words in every one", "bare SQL reading every payload, words in every one",
       "every message matches: about 1x the scan", 0, 0},
      {"message search alone, words in every one", "bare SQL reading every payload, words in every one",
       "about 1x the scan", 1.2, 0},
      {"list_catalog, search of two characters", "bare SQL reading every payload, two characters",
       "too short for the index: about 1x the scan", 0, 0},
      {"message search alone, two characters", "bare SQL reading every payload, two characters", "about 1x the scan",
       1.2, 0},
      {"list_catalog, text query on names", "", "(no message search)", 0, 0},
      {"save_session_messages, append 1 to 1,000", "", "(the triggers' cost on a save)", 0, 0},
      {"save_session_messages, unchanged 1,000", "", "", 0, 0},
      {"save_session_messages, 2,000 rewritten", "", "(the triggers' cost on every row)", 0, 0},
      {"load_session_messages, 1,000", "", "", 0, 0},
      {"last 50 of 1,000 messages, with the revision", "last 50 of 1,000 messages", "about 1x", 1.2, 0},
  };
  std::printf("\nper call, medians in ms, each beside its baseline taken in the same rounds:\n");
  std::printf("  %-52s %8s %8s %8s %6s  %s\n", "", "figure", "baseline", "ratio", "load", "aim");
  std::printf(
      "  (baselines: the bare SQL of the listing, the listing just before, every payload read for the search)\n");
  for (const Figure& fig : figures) {
    const auto it = g_timings.find(fig.name);
    if (it == g_timings.end()) continue;
    const double ms = median(it->second.wall_ms);
    const double load = it->second.load / static_cast<double>(it->second.wall_ms.size());
    const auto base = g_timings.find(fig.baseline);
    std::string verdict;
    if (base != g_timings.end()) {
      const double b = median(base->second.wall_ms);
      if (fig.most_ratio > 0) verdict = ms / b <= fig.most_ratio ? "  met" : "  NOT met";
      if (fig.most_ms > 0) verdict = ms < fig.most_ms ? "  met" : "  NOT met";
      std::printf("  %-52s %8.2f %8.2f %7.2fx %6.1f  %s%s\n", fig.name, ms, b, ms / b, load, fig.aim, verdict.c_str());
    } else {
      std::printf("  %-52s %8.2f %8s %8s %6.1f  %s\n", fig.name, ms, "-", "-", load, fig.aim);
    }
  }
  std::printf("\nmean process CPU per call, ms (the work itself, whatever the load):\n");
  for (const auto& [name, t] : g_timings) {
    std::printf("  %-60s %8.2f\n", name.c_str(), t.cpu_ms / static_cast<double>(t.wall_ms.size()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const auto t0 = std::chrono::steady_clock::now();
  auto& f = fixture();
  const double build_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("catalog: %d projects, %d sessions, %ld messages (built in %.1f s), load average %.1f\n", project_count(),
              project_count() * kSessionsPerProject, f.total_messages, build_s, load_now());
  const char* rounds_text = std::getenv("TARVO_CATALOG_BENCH_ROUNDS");
  const int rounds = rounds_text ? std::max(1, std::atoi(rounds_text)) : 15;

  auto other = connect();
  SaveMessagesRequest longer{f.long_session, f.conversation, std::nullopt, std::nullopt};
  longer.messages.push_back(message(0, kLongConversation));
  const SaveMessagesRequest original{f.long_session, f.conversation, std::nullopt, std::nullopt};
  const SaveMessagesRequest same{f.long_session, f.conversation, std::nullopt, std::nullopt};
  // An empty session of the catalog takes the conversation of 2,000.
  SaveMessagesRequest whole;
  whole.session_id = "session-2";
  for (int n = 0; n < 2 * kLongConversation; ++n) whole.messages.push_back(message(2, n));
  SaveMessagesRequest rewritten = whole;
  rewritten.messages[0]["content"] = "edited";
  // One round first, untimed: the file's pages into the cache.
  round(f, other, longer, original, same, whole);
  g_timings.clear();
  for (int i = 0; i < rounds; ++i) round(f, other, longer, original, same, i % 2 ? whole : rewritten);
  report();
  std::printf("\nload average at the end: %.1f\n", load_now());
  benchmark::Shutdown();
  return 0;
}
