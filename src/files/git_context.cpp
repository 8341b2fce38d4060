/*
 * Asks git about a project folder and folds the answers into one record. A first rev-parse settles
 * whether there is a working tree and where its git directories lie; read_status then takes the
 * branch and the change count from a single listing. When that listing is unusable, fallback_head
 * can still name the branch, but the count stays empty. All runs go through git_output, so a
 * failed, late or empty run reaches the callers as nullopt.
 */
#include "files/git_context.h"

#include <chrono>

#include "files/paths.h"
#include "support/git.h"
#include "support/lines.h"
#include "support/process.h"
#include "support/text.h"
#include "support/white_space.h"

namespace tarvo::files {

namespace {

constexpr std::string_view kDetachedLabel = "HEAD \u00b7 ";
constexpr std::string_view kUnbornPrefix = "No commits yet on ";

struct Head {
  // When detached is set this holds kDetachedLabel plus the short hash, not a ref name.
  std::string branch;
  bool detached = false;
};

std::optional<Head> detached_head(const stdfs::path& folder) {
  auto hash = git_output(folder, {"rev-parse", "--short", "HEAD"});
  if (!hash) return std::nullopt;
  return Head{std::string(kDetachedLabel) + *hash, true};
}

// The branch when status is unusable: the symbolic ref, else the commit.
std::optional<Head> fallback_head(const stdfs::path& folder) {
  // Asked first because rev-parse also succeeds on a branch and would label it detached.
  // symbolic-ref fails on a detached HEAD and still answers for a branch without commits.
  if (auto ref = git_output(folder, {"symbolic-ref", "--quiet", "--short", "HEAD"})) return Head{*ref, false};
  return detached_head(folder);
}

// The first white-space separated piece of the header before any "...".
std::optional<std::string> named_branch(std::string_view header) {
  // "main...origin/main [ahead 1]" gives "main". git forbids ".." inside a ref name, so the first
  // "..." is the separator before the upstream.
  const size_t dots = header.find("...");
  const auto pieces = text::split_white_space(dots == std::string_view::npos ? header : header.substr(0, dots));
  if (pieces.empty()) return std::nullopt;
  return std::string(pieces.front());
}

// What the status listing tells: the head with the number of changed
// entries, or that the fallback must decide, or (a detached HEAD whose
// commit cannot be named) that there is no answer.
struct StatusReading {
  enum class Outcome { head, fallback, none } outcome = Outcome::fallback;
  Head head{};
  uint64_t changed = 0;
};

StatusReading read_status(const stdfs::path& folder) {
  auto status = git_output(folder, {"status", "--short", "--branch", "--untracked-files=normal"});
  if (!status) return {};
  const auto lines = text::split_lines(*status);
  const std::string_view first = lines.front();
  if (first.size() < 3 || !first.starts_with("## ")) return {};
  const std::string_view header = first.substr(3);

  StatusReading reading{.outcome = StatusReading::Outcome::head};
  for (size_t i = 1; i < lines.size(); ++i) {
    if (!text::trim(lines[i]).empty()) ++reading.changed;
  }
  if (header == "HEAD" || header.starts_with("HEAD ")) {
    auto head = detached_head(folder);
    // Not the fallback, which would end in the same rev-parse that has just failed.
    if (!head) return {.outcome = StatusReading::Outcome::none};
    reading.head = std::move(*head);
  } else if (header.starts_with(kUnbornPrefix)) {
    // Tested before named_branch, which would cut "No commits yet on main" down to "No".
    reading.head = Head{std::string(header.substr(kUnbornPrefix.size())), false};
  } else if (auto name = named_branch(header)) {
    reading.head = Head{std::move(*name), false};
  } else {
    return {};
  }
  return reading;
}

}  // namespace

std::optional<std::string> git_output(const stdfs::path& folder, const std::vector<std::string>& args) {
  auto out = git::run(git::Command{.args = args, .cwd = folder}, process::deadline_in(git::kReadDeadline));
  if (!out || out->timed_out || !out->status.success()) return std::nullopt;
  std::string trimmed = text::trim(text::lossy_utf8(out->out));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

Result<std::optional<GitContext>> get_git_context_blocking(std::string_view root_text) {
  const auto root = TRY(root_dir(root_text));
  auto dirs = git_output(
      root, {"rev-parse", "--show-toplevel", "--absolute-git-dir", "--path-format=absolute", "--git-common-dir"});
  if (!dirs) return std::nullopt;
  const auto lines = text::split_lines(*dirs);
  if (lines.size() < 3) return std::nullopt;
  std::string top = text::trim(lines[0]);
  const std::string git_dir = text::trim(lines[1]);
  const std::string common_dir = text::trim(lines[2]);
  if (top.empty() || git_dir.empty() || common_dir.empty()) return std::nullopt;

  const std::string repo_root = text::lossy_utf8(canonical_or_resolved(top).native());

  std::optional<uint64_t> changed;
  std::optional<Head> head;
  StatusReading status = read_status(root);
  switch (status.outcome) {
    case StatusReading::Outcome::head:
      head = std::move(status.head);
      changed = status.changed;
      break;
    case StatusReading::Outcome::fallback: head = fallback_head(root); break;
    case StatusReading::Outcome::none: break;
  }
  if (!head) return std::nullopt;

  // A linked worktree has its own git directory, such as /app/.git/worktrees/fix, apart from the
  // shared /app/.git; in the main working tree both are the same. Both sides are canonicalised so
  // that two spellings of one folder compare equal.
  const bool is_worktree = canonical_or_resolved(git_dir) != canonical_or_resolved(common_dir);

  return GitContext{.repo_root = repo_root,
                    .branch = head->branch,
                    .detached = head->detached,
                    .is_worktree = is_worktree,
                    .changed_files = changed};
}

}  // namespace tarvo::files
