// Staging a long list of named files in the git panel: 24,000 new files
// (120 folders of 200) staged by the panel's stage action, by the route it
// took before (git add of every name, which matches each file against each
// name) and by a plain `git update-index --add --remove -z --stdin` of the
// same list (the baseline), taking turns; each run starts from the same
// index and must leave the same index and status. Then unstaging the staged
// list the same way: by the unstage action, by the route it took before (git
// reset of every name) and by a plain `git update-index --force-remove -z
// --stdin` (the baseline: none of the files is in HEAD), and again before
// the first commit (git rm --cached before). Then discarding the same
// files committed and changed: by the discard action, by the route it took
// before (git checkout of every name) and by a bare `git checkout-index -f
// -u -z --stdin` (the baseline). Then the unstage and discard actions over
// the untracked list, timed once each (figures only).
//
//   cmake -DTARVO_BUILD_BENCH=ON ... && ./bench/bench_git_stage
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "git_panel/actions.h"
#include "git_panel/staging.h"
#include "harness.h"
#include "support/process.h"

namespace {

namespace stdfs = std::filesystem;
using namespace tarvo;

constexpr int kFolders = 120;
constexpr int kFilesPerFolder = 200;

struct Tree {
  stdfs::path repo;
  std::vector<std::string> paths;
  std::string list;  // the paths, NUL-separated
};

std::string git(const stdfs::path& dir, std::vector<std::string> args, const std::string& input = {}) {
  process::RunOptions options;
  options.spawn.argv = {"git", "-C", dir.string(), "-c", "user.name=Bench", "-c", "user.email=bench@example.com"};
  options.spawn.argv.insert(options.spawn.argv.end(), args.begin(), args.end());
  options.stdin_data = input;
  auto out = process::run_bounded(options, process::deadline_in(std::chrono::minutes(10)));
  if (!out || !out->status.success()) {
    std::fprintf(stderr, "git %s failed: %s\n", args.front().c_str(), out ? out->err.c_str() : out.error().c_str());
    std::abort();
  }
  return out->out;
}

const Tree& tree() {
  static const Tree made = [] {
    Tree t;
    t.repo = bench::removed_scratch_folder("tarvo-bench-stage") / "repo";
    stdfs::create_directories(t.repo);
    git(t.repo, {"init", "-q", "-b", "main"});
    bench::write(t.repo / "README.md", "bench\n");
    git(t.repo, {"add", "README.md"});
    git(t.repo, {"commit", "-q", "-m", "first"});
    for (int d = 0; d < kFolders; ++d) {
      const std::string folder = "pkg" + std::to_string(d);
      stdfs::create_directories(t.repo / folder);
      for (int f = 0; f < kFilesPerFolder; ++f) {
        t.paths.push_back(folder + "/file" + std::to_string(f) + ".ts");
        bench::write(t.repo / t.paths.back(), "export const v = " + std::to_string(d * f) + ";\n");
      }
    }
    for (const auto& path : t.paths) t.list.append(path).push_back('\0');
    stdfs::copy_file(t.repo / ".git/index", t.repo / ".git/index.before");
    return t;
  }();
  return made;
}

void restore_index(const char* copy = "index.before") {
  const auto& repo = tree().repo;
  stdfs::copy_file(repo / ".git" / copy, repo / ".git/index", stdfs::copy_options::overwrite_existing);
}

// The index and the status every route must leave.
std::string state(const stdfs::path& repo = tree().repo) {
  return git(repo, {"ls-files", "-s", "-z"}) + '\n' +
         git(repo, {"status", "--porcelain=v2", "-z", "--untracked-files=all"});
}

const std::string& expected_state() {
  static const std::string expected = [] {
    restore_index();
    git(tree().repo, {"update-index", "--add", "--remove", "-z", "--stdin"}, tree().list);
    stdfs::copy_file(tree().repo / ".git/index", tree().repo / ".git/index.staged",
                     stdfs::copy_options::overwrite_existing);
    return state();
  }();
  return expected;
}

bool same_state(const std::string& expected = expected_state(), const stdfs::path& repo = tree().repo) {
  if (state(repo) == expected) return true;
  std::fprintf(stderr, "the index or the status differs\n");
  return false;
}

// The state unstaging the list must leave: the one before it was staged.
const std::string& unstaged_state() {
  static const std::string expected = [] {
    restore_index();
    return state();
  }();
  return expected;
}

void BM_StageManyNamedFiles(benchmark::State& state) {
  const Tree& t = tree();
  expected_state();  // every object is written once, before any timed run
  const auto before = [] { restore_index(); };
  const git_panel::GitActionRequest request{.project_path = t.repo.string(), .action = "stage", .paths = t.paths};
  bench::interleave(
      state, {{"git_action stage", before, [&] { return git_panel::git_action_in(request) && same_state(); }},
              {"git add (before)", before,
               [&] { return git_panel::stage_paths(t.repo, t.paths, SIZE_MAX) && same_state(); }},
              {"git update-index", before, [&] {
                 git(t.repo, {"update-index", "--add", "--remove", "-z", "--stdin"}, t.list);
                 return same_state();
               }}});
}

void BM_UnstageManyNamedFiles(benchmark::State& state) {
  const Tree& t = tree();
  expected_state();  // leaves index.staged
  unstaged_state();
  const git_panel::GitActionRequest request{.project_path = t.repo.string(), .action = "unstage", .paths = t.paths};
  const auto staged = [] { restore_index("index.staged"); };
  bench::interleave(
      state,
      {{"git_action unstage", staged, [&] { return git_panel::git_action_in(request) && same_state(unstaged_state()); }},
       {"git reset (before)", staged,
        [&] { return git_panel::unstage_paths(t.repo, t.paths, SIZE_MAX) && same_state(unstaged_state()); }},
       {"update-index --force-remove", staged, [&] {
          git(t.repo, {"update-index", "--force-remove", "-z", "--stdin"}, t.list);
          return same_state(unstaged_state());
        }}});
}

// The same before the first commit (HEAD on a branch not yet born), where
// the action took git rm --cached of every name.
void BM_UnstageBeforeTheFirstCommit(benchmark::State& state) {
  const Tree& t = tree();
  expected_state();  // leaves index.staged
  git(t.repo, {"symbolic-ref", "HEAD", "refs/heads/unborn"});
  restore_index();
  const std::string unstaged = ::state();
  const git_panel::GitActionRequest request{.project_path = t.repo.string(), .action = "unstage", .paths = t.paths};
  const auto staged = [] { restore_index("index.staged"); };
  bench::interleave(
      state,
      {{"unstage, no HEAD", staged, [&] { return git_panel::git_action_in(request) && same_state(unstaged); }},
       {"git rm --cached (before)", staged,
        [&] { return git_panel::unstage_paths(t.repo, t.paths, SIZE_MAX) && same_state(unstaged); }},
       {"force-remove, no HEAD", staged, [&] {
          git(t.repo, {"update-index", "--force-remove", "-z", "--stdin"}, t.list);
          return same_state(unstaged);
        }}});
  git(t.repo, {"symbolic-ref", "HEAD", "refs/heads/main"});
}

// The same 24,000 files committed in a repository of their own, each
// changed before every timed discard.
const stdfs::path& changed_repo() {
  static const stdfs::path made = [] {
    const Tree& t = tree();
    const stdfs::path repo = t.repo.parent_path() / "changed";
    stdfs::create_directories(repo);
    git(repo, {"init", "-q", "-b", "main"});
    for (const auto& path : t.paths) {
      stdfs::create_directories((repo / path).parent_path());
      stdfs::copy_file(t.repo / path, repo / path);
    }
    git(repo, {"add", "-A"});
    git(repo, {"commit", "-q", "-m", "first"});
    return repo;
  }();
  return made;
}

void change_every_file() {
  for (const auto& path : tree().paths) bench::write(changed_repo() / path, "export const v = -1;\n");
}

// Discarding 24,000 changed files: by the discard action, by the route it
// took before (git checkout of every name, which matches each entry against
// each name) and by a bare `git checkout-index -f -u -z --stdin` of the same
// list (the baseline), taking turns; each must leave the committed files
// (a clean status, the same index).
void BM_DiscardManyChangedFiles(benchmark::State& state) {
  const Tree& t = tree();
  const stdfs::path& repo = changed_repo();
  const std::string committed = ::state(repo);
  const auto same = [&] { return same_state(committed, repo); };
  const git_panel::GitActionRequest request{.project_path = repo.string(), .action = "discard", .paths = t.paths};
  bench::interleave(state,
                    {{"git_action discard", change_every_file,
                      [&] { return git_panel::git_action_in(request) && same(); }},
                     {"git checkout (before)", change_every_file,
                      [&] { return git_panel::discard_paths(repo, t.paths, SIZE_MAX) && same(); }},
                     {"checkout-index -f -u", change_every_file, [&] {
                        git(repo, {"checkout-index", "-f", "-u", "-z", "--stdin"}, t.list);
                        return same();
                      }}});
}

// Unstaging the staged list, then discarding it
// (status and git clean in batches).
void BM_UnstageThenDiscard(benchmark::State& state) {
  const Tree& t = tree();
  const git_panel::GitActionRequest unstage{.project_path = t.repo.string(), .action = "unstage", .paths = t.paths};
  const git_panel::GitActionRequest discard{.project_path = t.repo.string(), .action = "discard", .paths = t.paths};
  for (auto _ : state) {
    restore_index();
    git(t.repo, {"update-index", "--add", "--remove", "-z", "--stdin"}, t.list);
    auto start = std::chrono::steady_clock::now();
    if (!git_panel::git_action_in(unstage)) state.SkipWithError("unstage failed");
    bench::mean_ms()["unstage (once)"] = bench::elapsed_ms(start);
    start = std::chrono::steady_clock::now();
    if (!git_panel::git_action_in(discard)) state.SkipWithError("discard failed");
    bench::mean_ms()["discard untracked (once)"] = bench::elapsed_ms(start);
  }
}

BENCHMARK(BM_StageManyNamedFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_UnstageManyNamedFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_UnstageBeforeTheFirstCommit)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_DiscardManyChangedFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_UnstageThenDiscard)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const std::string load_before = bench::load_average();
  if (!bench::run_benchmarks(argc, argv)) return 1;
  std::printf("\n%d named files; load average %s before, %s after\n\n", kFolders * kFilesPerFolder, load_before.c_str(),
              bench::load_average().c_str());
  bench::print_ratio("git_action stage", "git update-index", 28);
  bench::print_ratio("git add (before)", "git update-index", 28);
  bench::print_ratio("git add (before)", "git_action stage", 28);
  bench::print_ratio("git_action unstage", "update-index --force-remove", 28);
  bench::print_ratio("git reset (before)", "update-index --force-remove", 28);
  bench::print_ratio("git reset (before)", "git_action unstage", 28);
  bench::print_ratio("unstage, no HEAD", "force-remove, no HEAD", 28);
  bench::print_ratio("git rm --cached (before)", "unstage, no HEAD", 28);
  bench::print_ratio("git_action discard", "checkout-index -f -u", 28);
  bench::print_ratio("git checkout (before)", "checkout-index -f -u", 28);
  bench::print_ratio("git checkout (before)", "git_action discard", 28);
  for (const char* name : {"unstage (once)", "discard untracked (once)"}) {
    if (bench::mean_ms().count(name)) std::printf("%-28s %9.2f ms\n", name, bench::mean_ms()[name]);
  }
  return 0;
}
