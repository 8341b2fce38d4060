// The skills manager's three heavy paths, each beside a plain baseline run
// in the same process on the same files:
//   - inspect_skill_tree_with_size on a skill at the limits (256 files,
//     20 MiB) against reading the same files in the same order and feeding
//     their bytes to one SHA-256;
//   - skill_pack_details on a pack of 200 skills of 10 files against the
//     same reads and one SHA-256 per skill;
//   - list_vund_skills over 500 skills (the agent is a tiny shell script)
//     against a plain readdir plus a read of each SKILL.md; list_skills_at
//     alone shows the listing without the agent's two runs.
// Each path and its baseline run in turn in every round; prints every
// figure and each ratio to its baseline, of the wall and the CPU time.
//
//   cmake -DTARVO_BUILD_BENCH=ON -DTARVO_BUILD_TESTS=OFF ... && ./bench/bench_skills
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
#include <fstream>
#include <string>
#include <vector>

#include "skills/listing.h"
#include "skills/pack_details.h"
#include "skills/pack_manifest.h"
#include "skills/tree.h"
#include "support/fs.h"
#include "support/hash.h"
#include "bench_support.h"
#include "harness.h"

namespace {

using tarvo::bench::write;
using tarvo::bench::content;

namespace stdfs = std::filesystem;
using namespace tarvo;

constexpr int kTreeFiles = 256;
constexpr size_t kTreeFileBytes = skills::kMaxTreeBytes / kTreeFiles;
constexpr int kPackSkills = 200;
constexpr int kPackFilesPerSkill = 10;
constexpr size_t kPackFileBytes = 4096;
constexpr int kListedSkills = 500;

stdfs::path bench_root() {
  static const stdfs::path root = bench::scratch_folder("tarvo-bench-skills");
  return root;
}


// 256 files of 80 KiB: exactly 20 MiB.
const stdfs::path& tree_at_limits() {
  static const stdfs::path folder = [] {
    const stdfs::path dir = bench_root() / "tree";
    write(dir / "SKILL.md", content(kTreeFileBytes, 0));
    for (int i = 1; i < kTreeFiles; ++i) {
      write(dir / ("part-" + std::to_string(i)), content(kTreeFileBytes, i));
    }
    return dir;
  }();
  return folder;
}

const stdfs::path& pack() {
  static const stdfs::path folder = [] {
    const stdfs::path dir = bench_root() / "pack";
    std::string folders;
    for (int s = 0; s < kPackSkills; ++s) {
      const std::string name = "skill-" + std::to_string(s);
      folders += (s ? ",\"" : "\"") + name + "\"";
      write(dir / name / "SKILL.md", "---\nname: " + name + "\n---\n" + content(kPackFileBytes, s));
      for (int f = 1; f < kPackFilesPerSkill; ++f) {
        write(dir / name / ("file-" + std::to_string(f)), content(kPackFileBytes, s + f));
      }
    }
    write(dir / "LICENSE", content(1024, 99));
    write(dir / "tarvo-skill-pack.json", R"({"schema":1,"id":"bench","name":"Bench","version":"1.0.0","skillFolders":[)" +
                                             folders + "]}");
    return dir;
  }();
  return folder;
}

std::vector<skills::SkillEntry> pack_entries() {
  std::vector<skills::SkillEntry> out;
  for (int s = 0; s < kPackSkills; ++s) {
    const std::string name = "skill-" + std::to_string(s);
    out.push_back({name, pack() / name});
  }
  return out;
}

// An agent folder whose skills folder holds 500 skills, and a shell-script
// agent that reports it.
const stdfs::path& agent() {
  static const stdfs::path script = [] {
    const stdfs::path folder = bench_root() / "agent";
    for (int s = 0; s < kListedSkills; ++s) {
      const std::string name = "skill-" + std::to_string(s);
      write(folder / "skills" / name / "SKILL.md",
            "---\nname: " + name + "\ndescription: does thing " + std::to_string(s) + "\n---\n" + content(2048, s));
    }
    const stdfs::path path = bench_root() / "bin" / "vund";
    write(path, "#!/bin/sh\n[ \"$1\" = config ] || { echo 1.0.0; exit 0; }\necho '" + folder.string() + "'\n");
    ::chmod(path.c_str(), 0755);
    return path;
  }();
  return script;
}

// Sorted names of a folder, as the walk visits them.
std::vector<std::string> sorted_names(const stdfs::path& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  while (const dirent* item = ::readdir(dir)) {
    const std::string name = item->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Reads every file of `folder` in name order and feeds the bytes to `digest`.
void read_and_hash(const stdfs::path& folder, hash::Sha256& digest) {
  for (const std::string& name : sorted_names(folder)) digest.update(bench::read_all(folder / name));
}

// Each heavy path and its baseline run in turn in every round, so that the
// machine's load falls on both alike.
void BM_Tree(benchmark::State& state) {
  const stdfs::path folder = tree_at_limits();
  bench::interleave(state, {{"inspect_skill_tree_with_size", nullptr,
                             [&] {
                               auto r = skills::inspect_skill_tree_with_size(folder);
                               return r && r->file_digests.size() == kTreeFiles;
                             }},
                            {"tree: read + SHA-256", nullptr, [&] {
                               hash::Sha256 digest;
                               read_and_hash(folder, digest);
                               benchmark::DoNotOptimize(digest.hex());
                               return true;
                             }}});
}

void BM_Pack(benchmark::State& state) {
  const auto entries = pack_entries();
  const auto manifest = skills::read_skill_pack_manifest(pack(), entries);
  if (!manifest || !*manifest) std::abort();
  bench::interleave(state, {{"skill_pack_details",
                             // A first reading of the pack, as its baseline is.
                             [] { skills::forget_skill_trees(); },
                             [&] {
                               auto r = skills::skill_pack_details(pack(), *manifest, entries);
                               return r && *r;
                             }},
                            {"pack: read + SHA-256", nullptr, [&] {
                               for (const auto& entry : entries) {
                                 hash::Sha256 digest;
                                 read_and_hash(entry.path, digest);
                                 digest.update(bench::read_all(pack() / "LICENSE"));
                                 benchmark::DoNotOptimize(digest.hex());
                               }
                               return true;
                             }}});
}

void BM_Listing(benchmark::State& state) {
  const skills::ListVundSkillsRequest request{agent().string(), std::nullopt};
  const stdfs::path folder = agent().parent_path().parent_path() / "agent" / "skills";
  bench::interleave(state, {{"list_vund_skills", nullptr,
                             [&] {
                               auto r = skills::list_vund_skills_blocking(request);
                               return r && r->size() == kListedSkills;
                             }},
                            {"list_skills_at", nullptr,
                             [&] {
                               auto r = skills::list_skills_at(folder, "user");
                               return r && r->size() == kListedSkills;
                             }},
                            {"listing: readdir + read SKILL.md", nullptr, [&] {
                               size_t bytes = 0;
                               DIR* dir = ::opendir(folder.c_str());
                               while (const dirent* item = ::readdir(dir)) {
                                 const std::string name = item->d_name;
                                 if (name == "." || name == "..") continue;
                                 bytes += bench::read_all(folder / name / "SKILL.md").size();
                               }
                               ::closedir(dir);
                               benchmark::DoNotOptimize(bytes);
                               return bytes > 0;
                             }}});
}

BENCHMARK(BM_Tree)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_Pack)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_Listing)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const std::string load_before = bench::load_average();
  if (!bench::run_benchmarks(argc, argv)) return 1;
  std::printf("\nload average %s before, %s after\n\n", load_before.c_str(), bench::load_average().c_str());
  bench::print_ratio("inspect_skill_tree_with_size", "tree: read + SHA-256", 34);
  bench::print_ratio("skill_pack_details", "pack: read + SHA-256", 34);
  bench::print_ratio("list_vund_skills", "listing: readdir + read SKILL.md", 34);
  bench::print_ratio("list_skills_at", "listing: readdir + read SKILL.md", 34);
  std::error_code ec;
  stdfs::remove_all(bench_root(), ec);
  return 0;
}
