/*
 * Carries one browser action from a project folder to its browser host and back. browser_action()
 * prepares folders, scripts, HTTP client and Node.js path, then forward() takes the process-wide
 * start lock and tries the host named by the project's runtime record. Without a readable record,
 * or when that host can't be reached, start_host() spawns one and polls until the record carries
 * the new child's pid and the call gets through. The MCP command line is added to the reply last,
 * after the lock is released.
 */
#include "managed_browser/action.h"

#include <unistd.h>

#include <string>
#include <thread>
#include <variant>

#include "background/guarded.h"
#include "background/long_child.h"
#include "direct_tools/cli_path.h"
#include "managed_browser/folders.h"
#include "managed_browser/node.h"
#include "managed_browser/runtime.h"
#include "support/fs.h"
#include "support/project_folder.h"
#include "support/process.h"
#include "support/test_hooks.h"

namespace tarvo::managed_browser {

namespace {

namespace stdfs = std::filesystem;

// A runtime record is three short fields; more is not one of our hosts'.
constexpr uint64_t kLongestRecord = 64 * 1024;

background::Guarded<std::monostate>& start_lock() {
  static background::Guarded<std::monostate> lock;
  return lock;
}

Result<stdfs::path> project_folder(std::string_view root) {
  return fs::project_folder(root, {.empty = kNoProject, .missing = kNoProject, .not_a_folder = kNotFolder},
                            {.trim = false});
}

// A missing, oversized or unparsable file comes out as nothing, which forward() answers by
// starting a host and poll_once() by looking again.
std::optional<Json> read_record(const stdfs::path& file) {
  auto read = fs::read_bounded(file, kLongestRecord);
  if (!read || read->truncated) return std::nullopt;
  auto record = json::parse_json(read->bytes);
  if (!record) return std::nullopt;
  return std::move(*record);
}

bool written_by(const Json& record, pid_t pid) {
  if (!record.is_object()) return false;
  const auto found = record.find("pid");
  if (found == record.end() || !found->is_number_integer()) return false;
  // Compares in the type the number was parsed as, so that a huge value can't wrap into a match:
  // 18446744073709551615 read as int64_t would be -1.
  if (found->is_number_unsigned()) return found->get<uint64_t>() == static_cast<uint64_t>(pid);
  return found->get<int64_t>() == static_cast<int64_t>(pid);
}

struct Launch {
  std::string node;
  std::string path_value;
  BrowserFolders folders;
};

// The host's answer to a record found at start-up; nothing means: look again.
using Polled = std::optional<Result<Json>>;

Polled poll_once(background::LongChild& child, http::Client& client, const Launch& launch, std::string_view action,
                 const Json& args) {
  std::this_thread::sleep_for(start_poll_interval());
  if (child.try_wait()) return Result<Json>(fail(kHostEnded));
  auto record = read_record(launch.folders.runtime_file());
  // The file may still hold an earlier host's record, so it counts only once its pid is the
  // child's; until then the look is inconclusive.
  if (!record || !written_by(*record, child.pid())) return std::nullopt;
  auto outcome = call_runtime(client, *record, action, args);
  // A host that can't be reached yet is no failure: the same action is posted again at the next
  // look.
  if (outcome.kind == CallOutcome::Kind::unreachable) return std::nullopt;
  if (outcome.kind == CallOutcome::Kind::error) return Result<Json>(fail(std::move(outcome.error)));
  return Result<Json>(std::move(outcome.reply));
}

Result<Json> start_host(http::Client& client, const Launch& launch, std::string_view action, const Json& args) {
  process::SpawnOptions spawn;
  spawn.argv = {launch.node,
                launch.folders.script(kHostScript).string(),
                "--runtime",
                launch.folders.runtime_file().string(),
                "--parent",
                std::to_string(::getpid())};
  spawn.env = {{"PATH", launch.path_value}};
  // What the host and its browser print goes where ours goes.
  spawn.stdout_mode = process::Stdio::inherit;
  spawn.stderr_mode = process::Stdio::inherit;
  auto child = background::LongChild::spawn(spawn);
  if (!child) return fail(std::string(kStartFailed) + child.error());
  // 60 looks with a 100 ms sleep before each make about 6 seconds, plus whatever time the calls
  // themselves take.
  for (int poll = 0; poll < kStartPolls; ++poll) {
    auto answer = poll_once(*child, client, launch, action, args);
    if (!answer) continue;
    // The host stays up after the call; a thread of its own reaps it when
    // it ends. Should no thread be had, the handle ends it here instead.
    if (*answer) TRYV(child->let_go());
    return std::move(*answer);
  }
  child->stop();
  return fail(kHostLate);
}

// Indexing by key needs an object, which call_runtime() ensures for each reply it returns. Keys of
// these names already in the reply are overwritten.
Json with_mcp_command(Json reply, const Launch& launch) {
  reply["mcpCommand"] = launch.node;
  reply["mcpArgs"] = Json::array(
      {launch.folders.script(kMcpScript).string(), "--runtime", launch.folders.runtime_file().string()});
  return json::sorted(reply);
}

Result<Json> forward(http::Client& client, const Launch& launch, std::string_view action, const Json& args) {
  // Taken before the record is read and held through the start, so two callers can't both find no
  // host and each spawn one.
  auto held = start_lock().lock();
  if (held.poisoned()) return fail(kLockLost);
  if (auto record = read_record(launch.folders.runtime_file())) {
    auto outcome = call_runtime(client, *record, action, args);
    // An error ends the action here, a malformed record included; an unreachable host falls
    // through to a new start.
    if (outcome.kind == CallOutcome::Kind::error) return fail(std::move(outcome.error));
    if (outcome.kind == CallOutcome::Kind::reply) return std::move(outcome.reply);
  }
  return start_host(client, launch, action, args);
}

}  // namespace

std::chrono::milliseconds start_poll_interval() {
  // A hook value of 5 gives 5 ms; one of 250 is over the limit and leaves 100 ms.
  if (auto ms = test_hooks::positive(test_hooks::Hook::browser_poll_ms); ms && *ms <= 100) {
    return std::chrono::milliseconds(*ms);
  }
  return std::chrono::milliseconds(100);
}

Result<Json> browser_action(const AppPaths& paths, std::string_view root, std::string_view action, const Json& args) {
  const auto canonical = TRY(project_folder(root));
  Launch launch;
  launch.folders = TRY(prepare_folders(paths, canonical));
  TRYV(write_scripts(launch.folders));
  auto client = TRY(browser_client());
  const auto folders = direct_tools::cli_dirs();
  launch.path_value = TRY(search_path(folders));
  // Probed with the same PATH value that start_host() later gives the host.
  auto node = find_node(folders, launch.path_value);
  if (!node) return fail(kNodeMissing);
  launch.node = std::move(*node);
  const auto reply = TRY(forward(client, launch, action, args));
  return with_mcp_command(reply, launch);
}

}  // namespace tarvo::managed_browser
