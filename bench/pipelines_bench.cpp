// The pipeline programs' two heavy paths, each beside a plain baseline run
// in the same process on the same input:
//   - the listing of 1,000 installed programs (managed_pipelines_at on both
//     scope folders, then the sort), against a plain read and JSON parse of
//     the same 2,000 files; the agent's `config path` run that a listing
//     also makes is measured apart (a tiny shell script standing in);
//   - validate_program_schema of a program near 512 KiB against a bare
//     JSON parse of the same text.
// Prints every figure and each ratio to its baseline (aims: 1.5x and 3x).
//
//   cmake -DTARVO_BUILD_BENCH=ON -DTARVO_BUILD_TESTS=OFF ... && ./bench/bench_pipelines
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "harness.h"
#include "pipelines/schema.h"
#include "pipelines/store.h"
#include "support/fs.h"
#include "support/json.h"
#include "support/text.h"
#include "vund/agent_config.h"

namespace {

namespace stdfs = std::filesystem;
using namespace tarvo;

constexpr int kPrograms = 1000;

stdfs::path bench_root() {
  static const stdfs::path root = bench::scratch_folder("tarvo-bench-pipelines");
  return root;
}

Json program_doc(const std::string& id, int steps) {
  Json list = Json::array();
  for (int i = 0; i < steps; ++i) {
    list.push_back(Json{{"id", std::string("s").append(std::to_string(i))},
                        {"promptTemplate", "Passo " + std::to_string(i) + ": {{objective}} " + bench::content(7000, i)}});
  }
  return Json{{"schemaVersion", 1},
              {"id", id},
              {"name", "Programa " + id},
              {"description", "Um programa de teste"},
              {"limits", {{"maxCycles", 3}, {"maxDurationSeconds", 600}, {"maxDelegations", 1}}},
              {"steps", std::move(list)}};
}

// Half of the programs in each scope folder, as an import leaves them.
const std::vector<stdfs::path>& installed() {
  static const std::vector<stdfs::path> folders = [] {
    std::vector<stdfs::path> out;
    for (int i = 0; i < kPrograms; ++i) {
      const stdfs::path scope = bench_root() / (i % 2 ? "user" : "project");
      const std::string id = "program-" + std::to_string(i);
      const Json doc = program_doc(id, 1);
      bench::write(scope / id / "program.json", json::dump_pretty(doc) + "\n");
      bench::write(scope / id / "manifest.json",
                   json::dump_pretty(Json{{"compatibility", "compatible"}, {"importedAt", "2025-03-07T09:05:02.041Z"},
                                          {"programId", id}, {"sourcePath", "/src/" + id + ".json"}}) +
                       "\n");
      out.push_back(scope / id);
    }
    return out;
  }();
  return folders;
}

// A program text just under the source limit.
const std::string& large_program() {
  static const std::string text = [] {
    std::string out = json::dump_pretty(program_doc("large", 50));
    if (out.size() > pipelines::kMaxProgramBytes) std::abort();
    return out;
  }();
  return text;
}

void BM_Listing(benchmark::State& state) {
  installed();
  bench::measure(state, "listing (both scopes, sorted)", [&] {
    auto user = pipelines::managed_pipelines_at(bench_root() / "user", "user");
    auto project = pipelines::managed_pipelines_at(bench_root() / "project", "project");
    user.insert(user.end(), project.begin(), project.end());
    std::vector<std::pair<std::string, pipelines::PipelineProgramEntry>> keyed;
    for (auto& entry : user) keyed.emplace_back(text::to_lower(entry.name), std::move(entry));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json out = Json::array();
    for (const auto& [key, entry] : keyed) out.push_back(pipelines::kPipelineProgramEntry.encode(entry));
    return out.size() == kPrograms;
  });
}

void BM_ListingBaseline(benchmark::State& state) {
  const auto& folders = installed();
  bench::measure(state, "listing: read + parse", [&] {
    size_t parsed = 0;
    for (const auto& folder : folders) {
      for (const char* name : {"manifest.json", "program.json"}) {
        auto bytes = fs::read_capped(folder / name, 1u << 30);
        parsed += bytes && json::parse_json(*bytes) ? 1 : 0;
      }
    }
    return parsed == 2 * kPrograms;
  });
}

void BM_AgentConfigPath(benchmark::State& state) {
  const stdfs::path agent = bench_root() / "vund";
  bench::write(agent, "#!/bin/sh\necho \"" + (bench_root() / "agent").string() + "\"\n");
  stdfs::permissions(agent, stdfs::perms::owner_all);
  bench::measure(state, "agent `config path` run", [&] { return vund::user_agent_dir(agent.string()).has_value(); });
}

void BM_Validate(benchmark::State& state) {
  const std::string& text = large_program();
  bench::measure(state, "validate_program_schema (~512 KiB)", [&] {
    return pipelines::validate_program_schema(text).program.has_value();
  });
}

void BM_ValidateBaseline(benchmark::State& state) {
  const std::string& text = large_program();
  bench::measure(state, "bare JSON parse (~512 KiB)", [&] { return json::parse_json(text).has_value(); });
}

BENCHMARK(BM_Listing)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_ListingBaseline)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_AgentConfigPath)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_Validate)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();
BENCHMARK(BM_ValidateBaseline)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!bench::run_benchmarks(argc, argv)) return 1;
  std::printf("\n");
  bench::print_ratio("listing (both scopes, sorted)", "listing: read + parse", 40);
  bench::print_ratio("validate_program_schema (~512 KiB)", "bare JSON parse (~512 KiB)", 40);
  if (bench::mean_ms().count("agent `config path` run")) {
    std::printf("agent `config path` run (apart) %9.2f ms\n", bench::mean_ms()["agent `config path` run"]);
  }
  return 0;
}
