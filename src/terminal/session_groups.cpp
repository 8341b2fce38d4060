/*
 * Finds the process groups of one session by walking /proc, and kills them. Members of the session
 * are merged into one verdict per group, and the groups not spared go to kill_session_groups to be
 * signalled. The walk is no atomic snapshot: processes may start or end during it.
 */
#include "terminal/session_groups.h"

#include "support/fs.h"
#include "support/proc_stat.h"

#include <signal.h>

#include <charconv>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace tarvo::terminal {

namespace {

// /proc/<pid>/status is a few KiB.
constexpr uint64_t kProcFileLimit = 64u << 10;

struct Member {
  pid_t pid = 0;
  pid_t group = 0;
  pid_t session = 0;
};

// A process may end between the listing and the read, which then fails:
// it is simply no longer a member.
std::optional<Member> read_member(pid_t pid) {
  const auto stat = read_proc_stat(pid);
  if (!stat) return std::nullopt;
  return Member{pid, stat->group, stat->session};
}

// SigIgn is a hexadecimal mask with signal n at bit n - 1. SIGHUP is 1, so a mask of 1 matches and
// 2 (SIGINT alone) does not. An unreadable status counts as not ignoring, so the group is not
// spared.
bool ignores_hangup(pid_t pid) {
  const auto status = fs::read_capped("/proc/" + std::to_string(pid) + "/status", kProcFileLimit);
  if (!status) return false;
  std::istringstream in(*status);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("SigIgn:")) continue;
    unsigned long long mask = 0;
    std::istringstream(line.substr(7)) >> std::hex >> mask;
    return (mask & (1ULL << (SIGHUP - 1))) != 0;
  }
  return false;
}

}  // namespace

std::vector<pid_t> session_groups(pid_t sid, bool spare_hangup_ignorers) {
  std::map<pid_t, bool> spared;  // group -> every member seen ignores SIGHUP
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    pid_t pid = 0;
    auto [end, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (err != std::errc() || end != name.data() + name.size()) continue;
    const auto member = read_member(pid);
    // A group of 0 must not get through: killpg(0) would signal the caller's own group.
    if (!member || member->session != sid || member->group <= 0) continue;
    const bool ignorer = spare_hangup_ignorers && ignores_hangup(pid);
    auto [it, fresh] = spared.try_emplace(member->group, ignorer);
    // One member that does not ignore SIGHUP decides for its group: true, false, true ends as
    // false.
    if (!fresh) it->second = it->second && ignorer;
  }
  std::vector<pid_t> groups;
  for (const auto& [group, spare] : spared) {
    if (!spare) groups.push_back(group);
  }
  return groups;
}

void kill_session_groups(pid_t sid) {
  if (sid <= 0) return;
  for (const pid_t group : session_groups(sid, true)) ::killpg(group, SIGKILL);
}

}  // namespace tarvo::terminal
