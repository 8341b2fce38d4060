#include "catalog/inventory/git.h"

#include <chrono>

#include "catalog/inventory/remote_identity.h"
#include "support/git.h"
#include "support/process.h"
#include "support/text.h"

namespace tarvo::catalog::inventory {

std::optional<std::string> git(const std::string& folder, const std::vector<std::string>& args) {
  git::Command command{.args = args};
  // git -C "" stays where it is; so does a run without a folder of its own.
  if (!folder.empty()) command.cwd = folder;
  auto run = git::run(command, process::deadline_in(git::kReadDeadline));
  if (!run || run->timed_out || !run->status.success()) return std::nullopt;
  return text::lossy_utf8(run->out);
}

std::optional<std::string> folder_identity(const std::string& folder) {
  auto address = git(folder, {"config", "--get", "remote.origin.url"});
  if (!address) return std::nullopt;
  return remote_identity(*address);
}

}  // namespace tarvo::catalog::inventory
