#include "catalog/inventory/git.h"

#include <chrono>

#include "catalog/inventory/remote_identity.h"
#include "support/process.h"
#include "support/text.h"

namespace tarvo::catalog::inventory {

namespace {

// git is waited for until it ends; the runner wants a deadline, so this
// one lies past any realistic run.
constexpr std::chrono::milliseconds kNoDeadline = std::chrono::hours(24 * 365 * 50);
// git answers these questions in a few milliseconds; the inventory asks up
// to three per folder, so its end is noticed promptly.
constexpr std::chrono::milliseconds kPollInterval{1};

}  // namespace

std::optional<std::string> git(const std::string& folder, const std::vector<std::string>& args) {
  process::RunOptions options;
  options.spawn.argv = {"git", "-C", folder};
  options.spawn.argv.insert(options.spawn.argv.end(), args.begin(), args.end());
  options.spawn.env = {{"GIT_OPTIONAL_LOCKS", "0"}, {"GIT_TERMINAL_PROMPT", "0"}};
  options.spawn.stdin_mode = process::Stdio::null;
  options.deadline = kNoDeadline;
  options.poll_interval = kPollInterval;
  auto run = process::run_bounded(options);
  if (!run || !run->status.success()) return std::nullopt;
  return text::lossy_utf8(run->out);
}

std::optional<std::string> folder_identity(const std::string& folder) {
  auto address = git(folder, {"config", "--get", "remote.origin.url"});
  if (!address) return std::nullopt;
  return remote_identity(*address);
}

}  // namespace tarvo::catalog::inventory
