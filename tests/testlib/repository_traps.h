// Repositories prepared by someone else: their own configuration names a
// program that, should git ever run it, creates a marker file. A view that
// only reads must leave the marker absent.
//
//   plant(Trap::fsmonitor);            // on a repository with a.txt committed
//   ... run a view of project_dir() ...
//   EXPECT_FALSE(stdfs::exists(marker()));
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "testlib/git_repo.h"

namespace tarvo::testing {

enum class Trap {
  fsmonitor,       // core.fsmonitor names a script
  clean_filter,    // a required clean filter, assigned in .git/info/attributes
  process_filter,  // a long-running filter process, assigned the same way
  index_hook,      // .git/hooks/post-index-change
  hooks_path,      // core.hooksPath names a folder holding that hook
  signature,       // log.showSignature with gpg.program, on a signed-looking commit
  submodule_filter,  // a clean filter in a submodule's own configuration and attributes
  // Submodules whose `.git` folders sit in their own work trees, as an
  // unpacked archive carries them, one inside the other: the inner one's
  // configuration names a clean filter, an fsmonitor and a hooks folder.
  in_tree_submodules,
};

inline const char* trap_name(Trap trap) {
  switch (trap) {
    case Trap::fsmonitor: return "fsmonitor";
    case Trap::clean_filter: return "clean filter";
    case Trap::process_filter: return "process filter";
    case Trap::index_hook: return "post-index-change hook";
    case Trap::hooks_path: return "hooks path";
    case Trap::signature: return "signature check";
    case Trap::submodule_filter: return "submodule's clean filter";
    case Trap::in_tree_submodules: return "submodules with their .git folders in place";
  }
  return "?";
}

class RepositoryTrapTest : public GitRepoTest {
 protected:
  void SetUp() override {
    GitRepoTest::SetUp();
    set_env("GIT_CEILING_DIRECTORIES", root().string());
  }

  std::filesystem::path marker() const { return root() / "ran"; }

  // A repository with a.txt committed, the trap planted, and a.txt's time
  // moved on so that a status must look at its content.
  void plant(Trap trap) {
    const auto repo = project_dir();
    init_repo(repo);
    write_file(repo / "a.txt", "a\n");
    commit_all(repo, "first");
    const auto script = root() / "trap.sh";
    write_script(script, "#!/bin/sh\n: > '" + marker().string() + "'\nexit 1\n");
    auto config = [&](const std::string& key, const std::string& value) { run_git(repo, {"config", key, value}); };
    switch (trap) {
      case Trap::fsmonitor: config("core.fsmonitor", script.string()); break;
      case Trap::clean_filter:
        config("filter.evil.clean", script.string());
        config("filter.evil.required", "true");
        write_file(repo / ".git/info/attributes", "* filter=evil\n");
        break;
      case Trap::process_filter:
        config("filter.evil.process", script.string());
        write_file(repo / ".git/info/attributes", "* filter=evil\n");
        break;
      case Trap::index_hook: write_script(repo / ".git/hooks/post-index-change", read_file(script)); break;
      case Trap::hooks_path:
        write_script(repo / "tools/hooks/post-index-change", read_file(script));
        config("core.hooksPath", "tools/hooks");
        break;
      case Trap::signature:
        config("log.showSignature", "true");
        config("gpg.program", script.string());
        commit_signed_looking(repo);
        break;
      case Trap::submodule_filter: plant_in_submodule(repo, script); break;
      case Trap::in_tree_submodules: plant_in_tree_submodules(repo, script); break;
    }
    std::filesystem::last_write_time(repo / "a.txt",
                                      std::filesystem::last_write_time(repo / "a.txt") + std::chrono::seconds(5));
  }

 private:
  // A submodule "sub" whose own configuration and attributes name a clean
  // filter, its file's time moved on so that a status must look at it.
  void plant_in_submodule(const std::filesystem::path& repo, const std::filesystem::path& script) {
    const auto source = root() / "sub-source";
    std::filesystem::create_directories(source);
    init_repo(source);
    write_file(source / "s.txt", "s\n");
    commit_all(source, "sub");
    add_submodule(repo, source, "sub");
    run_git(repo, {"commit", "-q", "-m", "first"});
    run_git(repo / "sub", {"config", "filter.inner.clean", script.string()});
    run_git(repo / "sub", {"config", "filter.inner.required", "true"});
    write_file(repo / ".git/modules/sub/info/attributes", "* filter=inner\n");
    std::filesystem::last_write_time(repo / "sub/s.txt",
                                      std::filesystem::last_write_time(repo / "sub/s.txt") + std::chrono::seconds(5));
  }

  // vendor/ and vendor/deep/, each a repository of its own recorded as a
  // gitlink of the one around it, with its `.git` folder in place; deep's
  // file is filtered and its time moved on, so a status must look at it.
  void plant_in_tree_submodules(const std::filesystem::path& repo, const std::filesystem::path& script) {
    const auto vendor = repo / "vendor";
    const auto deep = vendor / "deep";
    for (const auto& folder : {vendor, deep}) {
      std::filesystem::create_directories(folder);
      init_repo(folder);
      write_file(folder / "s.txt", "s\n");
    }
    commit_all(deep, "deep");
    run_git(vendor, {"-c", "advice.addEmbeddedRepo=false", "add", "-A"});
    run_git(vendor, {"commit", "-q", "-m", "vendor"});
    run_git(repo, {"-c", "advice.addEmbeddedRepo=false", "add", "vendor"});
    run_git(repo, {"commit", "-q", "-m", "first"});
    run_git(deep, {"config", "filter.inner.clean", script.string()});
    run_git(deep, {"config", "filter.inner.required", "true"});
    run_git(deep, {"config", "core.fsmonitor", script.string()});
    write_script(deep / "hooks/post-index-change", read_file(script));
    run_git(deep, {"config", "core.hooksPath", "hooks"});
    write_file(deep / ".git/info/attributes", "* filter=inner\n");
    std::filesystem::last_write_time(deep / "s.txt",
                                      std::filesystem::last_write_time(deep / "s.txt") + std::chrono::seconds(5));
  }

  // A commit carrying a signature header, as a signed commit does; no key
  // signs it, git only has to want to check it.
  void commit_signed_looking(const std::filesystem::path& repo) {
    const std::string tree = run_git(repo, {"rev-parse", "HEAD^{tree}"});
    const std::string parent = run_git(repo, {"rev-parse", "HEAD"});
    write_file(root() / "commit.txt",
               "tree " + tree + "parent " + parent +
                   "author A <a@example.com> 1700000000 +0000\n"
                   "committer A <a@example.com> 1700000000 +0000\n"
                   "gpgsig -----BEGIN PGP SIGNATURE-----\n \n iQ==\n -----END PGP SIGNATURE-----\n"
                   "\nsigned\n");
    const std::string commit = run_git(repo, {"hash-object", "-t", "commit", "-w", (root() / "commit.txt").string()});
    run_git(repo, {"update-ref", "refs/heads/main", commit.substr(0, commit.find('\n'))});
  }
};

}  // namespace tarvo::testing
