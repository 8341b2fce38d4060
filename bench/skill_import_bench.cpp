// Preview, import and update of a generated pack of 200 skills of 10 files,
// each beside a baseline run in the same process on the same files, all of
// them in turn in every round (so that the machine's load falls on a figure
// and its baseline alike):
//   - preview_skill_import_blocking, looking at the pack for the first time
//     (nothing remembered of an earlier reading), against reading every
//     file once and feeding it to a SHA-256 of its own;
//   - import_skills_blocking (all 200 new) and then the update of all 200
//     to a new pack version, each right after its preview as the window
//     runs them (the import confirms by their stamps the folders the preview
//     read), against copying the same trees file by file and taking each
//     file's SHA-256 once.
// Prints every figure and each ratio to its baseline, of the wall and of the
// process CPU time (aims: the preview within 1.5x, import and update within
// 3x on ext4, where one journal commit already costs more than twice a
// cached copy), with the load average before and after. The trees live in
// the system's temporary folder (TMPDIR), whose file system (printed)
// decides what the barrier of the import and the update costs.
//
//   cmake -DTARVO_BUILD_BENCH=ON -DTARVO_BUILD_TESTS=OFF ... && ./bench/bench_skill_import
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "skills/import.h"
#include "skills/preview.h"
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

constexpr int kSkills = 200;
constexpr int kFilesPerSkill = 10;
constexpr size_t kFileBytes = 4096;
// Rounds of each (TARVO_SKILL_IMPORT_BENCH_ROUNDS, default 15): the machine
// these run on is shared, and a few rounds wander with its load.
int rounds() {
  const char* value = std::getenv("TARVO_SKILL_IMPORT_BENCH_ROUNDS");
  const int n = value ? std::atoi(value) : 0;
  return n > 0 ? n : 15;
}


stdfs::path bench_root() {
  static const stdfs::path root = bench::scratch_folder("tarvo-bench-skill-import");
  return root;
}


std::string skill_name(int s) { return "skill-" + std::to_string(s); }

// The pack at `version`; `seed` changes one file of every skill.
stdfs::path make_pack(const std::string& folder, const std::string& version, int seed) {
  const stdfs::path dir = bench_root() / folder;
  std::string folders;
  for (int s = 0; s < kSkills; ++s) {
    const std::string name = skill_name(s);
    folders += (s ? ",\"" : "\"") + name + "\"";
    write(dir / name / "SKILL.md", "---\nname: " + name + "\n---\n" + content(kFileBytes, s + seed));
    for (int f = 1; f < kFilesPerSkill; ++f)
      write(dir / name / ("file-" + std::to_string(f)), content(kFileBytes, s + f));
  }
  write(dir / "LICENSE", content(1024, 99));
  write(dir / "tarvo-skill-pack.json",
        R"({"schema":1,"id":"bench","name":"Bench","version":")" + version + R"(","skillFolders":[)" + folders + "]}");
  return dir;
}

const stdfs::path& pack_v1() {
  static const stdfs::path p = make_pack("pack-1", "1.0.0", 0);
  return p;
}
const stdfs::path& pack_v2() {
  static const stdfs::path p = make_pack("pack-2", "2.0.0", 1000);
  return p;
}

int g_project = 0;
stdfs::path fresh_project() {
  const stdfs::path dir = bench_root() / ("project-" + std::to_string(++g_project));
  stdfs::create_directories(dir);
  return dir;
}

skills::SkillImportPreview preview_of(const stdfs::path& pack, const stdfs::path& project) {
  auto r = skills::preview_skill_import_blocking({project.string(), std::nullopt, "project", pack.string()});
  if (!r) {
    std::fprintf(stderr, "preview: %s\n", r.error().c_str());
    std::abort();
  }
  return std::move(*r);
}

skills::ImportSkillsRequest request_for(const skills::SkillImportPreview& shown, const stdfs::path& project) {
  skills::ImportSkillsRequest r;
  r.source_path = shown.source_path;
  r.scope = "project";
  r.project_path = project.string();
  for (const auto& c : shown.candidates) {
    r.folder_names.push_back(c.folder_name);
    if (c.sha256) r.expected_sha256[c.folder_name] = *c.sha256;
    if (c.expected_installed_sha256) r.expected_installed_sha256[c.folder_name] = *c.expected_installed_sha256;
  }
  r.expected_pack_lock_sha256 = shown.pack->lock_sha256;
  return r;
}

bool import_ok(const skills::ImportSkillsRequest& request, bool update) {
  auto r = skills::import_skills_blocking(request);
  if (!r) {
    std::fprintf(stderr, "import: %s\n", r.error().c_str());
    return false;
  }
  return (update ? r->updated.size() : r->imported.size()) == kSkills;
}

// Reads each file of each skill once and takes its SHA-256; with `to`,
// also writes it there.
void hash_and_maybe_copy(const stdfs::path& pack, const stdfs::path* to) {
  for (int s = 0; s < kSkills; ++s) {
    const stdfs::path skill = pack / skill_name(s);
    if (to) stdfs::create_directories(*to / skill_name(s));
    for (const auto& item : stdfs::directory_iterator(skill)) {
      const std::string bytes = bench::read_all(item.path());
      benchmark::DoNotOptimize(hash::sha256_hex(bytes));
      if (to) {
        const int fd = ::open((*to / skill_name(s) / item.path().filename()).c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
        ::close(fd);
      }
    }
  }
}

// One round: the preview beside its read-and-hash baseline, then the import
// of 200 new skills and the update of 200 to a new version, each beside the
// copy baseline run between them. Setups (a fresh project, the previews an
// import confirms, the first version installed) are not timed.
void BM_Interleaved(benchmark::State& state) {
  const stdfs::path preview_project = fresh_project();
  skills::ImportSkillsRequest import_request;
  skills::ImportSkillsRequest update_request;
  stdfs::path copy_to;
  bench::interleave(
      state,
      {{"preview", [] { skills::forget_skill_trees(); },
        [&] { return preview_of(pack_v1(), preview_project).candidates.size() == kSkills; }},
       {"baseline: read + SHA-256", nullptr,
        [] {
          hash_and_maybe_copy(pack_v1(), nullptr);
          return true;
        }},
       {"import (200 new)",
        [&] {
          const stdfs::path project = fresh_project();
          import_request = request_for(preview_of(pack_v1(), project), project);
        },
        [&] { return import_ok(import_request, false); }},
       {"baseline: copy + SHA-256", [&] { copy_to = bench_root() / ("copy-" + std::to_string(++g_project)); },
        [&] {
          hash_and_maybe_copy(pack_v1(), &copy_to);
          return true;
        }},
       {"update (200 to a new version)",
        [&] {
          const stdfs::path project = fresh_project();
          if (!import_ok(request_for(preview_of(pack_v1(), project), project), false)) std::abort();
          update_request = request_for(preview_of(pack_v2(), project), project);
        },
        [&] { return import_ok(update_request, true); }}});
}

BENCHMARK(BM_Interleaved)->Unit(benchmark::kMillisecond)->Iterations(rounds())->UseRealTime();

// The kind of file system the trees live on, as the aims name it.
std::string file_system_of(const stdfs::path& folder) {
  struct statfs st;
  if (::statfs(folder.c_str(), &st) != 0) return "unknown";
  switch (static_cast<unsigned long>(st.f_type)) {
    case 0xEF53: return "ext4 (or ext2/3)";
    case 0x01021994: return "tmpfs";
    case 0x9123683E: return "btrfs";
    case 0x58465342: return "xfs";
    default: return "other";
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string load_before = bench::load_average();
  // Both packs are written before anything is timed.
  pack_v1();
  pack_v2();
  if (!bench::run_benchmarks(argc, argv)) return 1;
  std::printf("\n%d interleaved rounds on %s (%s); load average %s before, %s after\n\n", rounds(),
              file_system_of(bench_root()).c_str(), bench_root().c_str(), load_before.c_str(),
              bench::load_average().c_str());
  bench::print_ratio("preview", "baseline: read + SHA-256", 32, 2, " (aim 1.5x)");
  bench::print_ratio("import (200 new)", "baseline: copy + SHA-256", 32, 2, " (aim 3x)");
  bench::print_ratio("update (200 to a new version)", "baseline: copy + SHA-256", 32, 2, " (aim 3x)");
  std::error_code ec;
  stdfs::remove_all(bench_root(), ec);
  return 0;
}
