#include "catalog/inventory/git.h"

#include <chrono>

#include "catalog/inventory/remote_identity.h"
#include "support/process.h"
#include "support/text.h"

namespace tarvo::catalog::inventory {

std::optional<std::string> git(const std::string& folder, const std::vector<std::string>& args) {
  process::RunOptions options;
  options.spawn.argv = {"git", "-C", folder};
  options.spawn.argv.insert(options.spawn.argv.end(), args.begin(), args.end());
  options.spawn.env = {{"GIT_OPTIONAL_LOCKS", "0"}, {"GIT_TERMINAL_PROMPT", "0"}};
  options.spawn.stdin_mode = process::Stdio::null;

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
