#include "permissions/policy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "permissions/policy_file.h"
#include "support/fd.h"
#include "support/folder.h"
#include "support/fs.h"
#include "support/json_equal.h"
#include "support/kernel_lock.h"
#include "support/os_error.h"
#include "support/text.h"

namespace tarvo::permissions {

namespace {

constexpr size_t kMinRoleName = 2;
constexpr size_t kMaxRoleName = 32;
constexpr size_t kMaxServerName = 80;
// Far beyond any policy a person writes; the reader never takes more.
constexpr uint64_t kLargestPolicyFile = 16u << 20;

template <size_t N>
bool one_of(const Json& value, const std::array<std::string_view, N>& words) {
  if (!value.is_string()) return false;
  const auto& s = value.get_ref<const std::string&>();
  return std::find(words.begin(), words.end(), s) != words.end();
}

const Json* member(const Json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

int64_t created_at_of(const Json* value) {
  if (!value || !value->is_number_integer()) return 0;
  if (value->is_number_unsigned()) {
    const uint64_t v = value->get<uint64_t>();
    return v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? 0 : static_cast<int64_t>(v);
  }
  return value->get<int64_t>();
}

// Inside a document, a capability left out or holding any other word asks:
// a typo or a cut file never opens a capability. Anything but an object is
// what a save of nothing stores: every capability allowed.
std::map<std::string, std::string> normalize_defaults(const Json& value) {
  constexpr std::array<std::string_view, 3> kDecisions = {"allow", "ask", "deny"};
  const Json* defaults = member(value, "defaults");
  const std::string fallback = value.is_object() ? "ask" : "allow";
  std::map<std::string, std::string> sorted;
  for (auto capability : kCapabilities) {
    const Json* v = defaults ? member(*defaults, std::string(capability).c_str()) : nullptr;
    sorted[std::string(capability)] = v && one_of(*v, kDecisions) ? v->get<std::string>() : fallback;
  }
  return sorted;
}

std::optional<PolicyRule> normalize_rule(const Json& rule) {
  constexpr std::array<std::string_view, 2> kRuleDecisions = {"allow", "deny"};
  const Json* capability = member(rule, "capability");
  const Json* decision = member(rule, "decision");
  const Json* match = member(rule, "match");
  if (!capability || !one_of(*capability, kCapabilities)) return std::nullopt;
  if (!decision || !one_of(*decision, kRuleDecisions)) return std::nullopt;
  if (!match || !match->is_string()) return std::nullopt;
  const size_t bytes = match->get_ref<const std::string&>().size();
  if (bytes < 1 || bytes > kMaxMatchBytes) return std::nullopt;
  return PolicyRule{.capability = capability->get<std::string>(),
                    .created_at = created_at_of(member(rule, "createdAt")),
                    .decision = decision->get<std::string>(),
                    .match = match->get<std::string>()};
}

std::vector<PolicyRule> normalize_rules(const Json* rules) {
  std::vector<PolicyRule> out;
  if (!rules || !rules->is_array()) return out;
  for (const auto& rule : *rules) {
    if (out.size() >= kMaxRules) break;
    if (auto kept = normalize_rule(rule)) out.push_back(std::move(*kept));
  }
  return out;
}

bool valid_role_name(std::string_view name) {
  if (name.size() < kMinRoleName || name.size() > kMaxRoleName) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
}

bool valid_server_name(const Json& value) {
  if (!value.is_string()) return false;
  const auto& s = value.get_ref<const std::string&>();
  if (s.empty() || s.size() > kMaxServerName) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-';
  });
}

std::optional<Json> normalize_selection(const Json* mcp) {
  if (!mcp) return std::nullopt;
  if (mcp->is_string() && (*mcp == "all" || *mcp == "none")) return *mcp;
  if (!mcp->is_array()) return std::nullopt;
  Json names = Json::array();
  for (const auto& item : *mcp) {
    if (names.size() >= kMaxRoleServers) break;
    if (!valid_server_name(item)) continue;
    if (std::find(names.begin(), names.end(), item) != names.end()) continue;
    names.push_back(item);
  }
  return names;
}

Json normalize_roles(const Json* roles) {
  std::map<std::string, Json> sorted;
  if (roles && roles->is_object()) {
    for (auto it = roles->begin(); it != roles->end(); ++it) {
      if (!valid_role_name(it.key())) continue;
      auto selection = normalize_selection(member(it.value(), "mcp"));
      if (!selection) continue;
      sorted[it.key()] = Json{{"mcp", std::move(*selection)}};
    }
  }
  Json out = Json::object();
  for (auto& [name, role] : sorted) out[name] = std::move(role);
  return out;
}

Json every_capability(std::string_view decision) {
  Json defaults = Json::object();
  for (auto capability : kCapabilities) defaults[std::string(capability)] = decision;
  return defaults;
}

// What a project without a policy file reads as.
PermissionPolicy livre_policy() {
  return normalize_policy(Json{{"defaults", every_capability("allow")}, {"preset", "livre"}});
}

// What a file that is there but cannot be taken for a policy reads as:
// every capability asks, and the answer says so, for the window to offer a
// rewrite (a save normalises the mark away).
PermissionPolicy damaged_policy() {
  PermissionPolicy out = normalize_policy(Json{{"defaults", every_capability("ask")}});
  out.damaged = true;
  return out;
}

// The file's shape: an object whose `defaults` is an object, with `rules`,
// when there, a list and `roles`, when there, an object. Anything else (a
// list, a bare value, `{}`, a preset name alone, rules given as a string)
// is no policy at all, not a permissive one, nor one without rules.
bool policy_shaped(const Json& value) {
  const Json* defaults = member(value, "defaults");
  const Json* rules = member(value, "rules");
  const Json* roles = member(value, "roles");
  return defaults && defaults->is_object() && (!rules || rules->is_array()) && (!roles || roles->is_object());
}

// Nothing at the name, in a folder that is there or not made yet: the
// default. A dangling link, or a file where the folder should be, hides a
// policy and is damaged.
bool nothing_there(const fs::ReadError& error, const std::filesystem::path& file) {
  if (!error.absent()) return false;
  const auto folder = file.parent_path();
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) return errno == ENOENT;
  return fs::is_dir(folder, fs::Links::follow);
}

// A save takes milliseconds: a temporary of the file this old was left by
// a save that was killed.
constexpr std::chrono::seconds kStaleTemporaryAge{5};

// "<policy file name>.<process id>.<anything>.tmp": how this writer and the
// agent's extension name their temporaries.
bool temporary_of(std::string_view entry, std::string_view file_name) {
  constexpr std::string_view kSuffix = ".tmp";
  if (entry.size() < file_name.size() + kSuffix.size()) return false;
  if (!entry.starts_with(file_name) || !entry.ends_with(kSuffix)) return false;
  entry = entry.substr(file_name.size(), entry.size() - file_name.size() - kSuffix.size());
  const size_t digits_end = entry.find_first_not_of("0123456789", 1);
  return entry.starts_with('.') && digits_end > 1 && digits_end != std::string_view::npos && entry[digits_end] == '.';
}

void remove_stale_temporaries(const std::filesystem::path& file) {
  auto folder = fs::Folder::open(file.parent_path(), fs::Links::refuse);
  if (!folder) return;
  auto entries = folder->entries();
  if (!entries) return;
  const auto now = std::chrono::system_clock::now();
  for (const auto& entry : *entries) {
    if (!temporary_of(entry.name, file.filename().native())) continue;
    auto st = folder->status(entry);
    if (!st || !S_ISREG(st->st_mode)) continue;
    const auto changed = std::chrono::system_clock::from_time_t(st->st_mtim.tv_sec);
    if (now - changed > kStaleTemporaryAge) ::unlinkat(folder->fd(), entry.name.c_str(), 0);
  }
}

}  // namespace

PermissionPolicy normalize_policy(const Json& value) {
  const Json* preset = member(value, "preset");
  PermissionPolicy out;
  out.defaults = normalize_defaults(value);
  out.preset = preset && one_of(*preset, kPresets) ? preset->get<std::string>() : std::string("personalizado");
  out.roles = normalize_roles(member(value, "roles"));
  out.rules = normalize_rules(member(value, "rules"));
  return out;
}

namespace {

// What the policy file at `file` holds.
PermissionPolicy read_policy_file(const std::filesystem::path& file) {
  // A power cut can leave the file empty or cut short, and nobody but the
  // two writers puts anything there: whatever is not a policy file fails
  // closed, never open. A link at the name is refused, not followed.
  auto text = fs::read_capped(file, kLargestPolicyFile, fs::Links::refuse);
  if (!text) return nothing_there(text.error(), file) ? livre_policy() : damaged_policy();
  if (!text::is_valid_utf8(*text)) return damaged_policy();
  auto parsed = json::parse_json(*text);
  if (!parsed || !policy_shaped(*parsed)) return damaged_policy();
  return normalize_policy(*parsed);
}

// A damaged file may be all that is left of the user's rules: its bytes are
// moved aside, to "<file>.damaged-<ms>", before a new policy takes the name.
Status set_aside_if_damaged(const std::filesystem::path& file) {
  if (!read_policy_file(file).damaged) return {};
  struct stat st;
  if (::lstat(file.c_str(), &st) != 0) return {};  // nothing at the name: the folder is what is wrong
  return fs::as_status(fs::set_aside_damaged(file));
}

// A holder keeps the lock for milliseconds; a busy lock is tried again
// this often until the save's wait is over.
constexpr std::chrono::milliseconds kLockRetry{10};
constexpr std::string_view kLockFailed = "Não foi possível bloquear a política de permissões: ";

// The saves of one policy in this process take their turns in the order
// they came before they try its kernel lock: trying it alone, a thread that
// saves again at once takes the lock back ahead of those asleep between
// their tries, and could keep it from them past their wait. Each policy has
// its own turns, so a save never waits on the lock of another project.
class SaveTurns {
 public:
  // Waits for this caller's turn on `file` until `deadline`; false when it did not come.
  bool take(const std::string& file, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    const uint64_t mine = next_++;
    // A queue stays in the map while it has a waiter, so the reference holds.
    std::deque<uint64_t>& queue = waiting_[file];
    queue.push_back(mine);
    if (changed_.wait_until(lock, deadline, [&] { return queue.front() == mine; })) return true;
    queue.erase(std::find(queue.begin(), queue.end(), mine));
    if (queue.empty()) waiting_.erase(file);
    return false;
  }
  void give_back(const std::string& file) {
    std::lock_guard lock(mutex_);
    const auto queue = waiting_.find(file);
    queue->second.pop_front();
    if (queue->second.empty()) waiting_.erase(queue);
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t next_ = 0;
  std::map<std::string, std::deque<uint64_t>> waiting_;  // by lock file; the front's turn it is
};

SaveTurns& save_turns() {
  static SaveTurns turns;
  return turns;
}

// A caller's turn on one policy, passed on when it goes.
class Turn {
 public:
  Turn(std::string file, std::chrono::steady_clock::time_point deadline)
      : file_(std::move(file)), taken_(save_turns().take(file_, deadline)) {}
  Turn(Turn&& other) noexcept : file_(std::move(other.file_)), taken_(std::exchange(other.taken_, false)) {}
  Turn& operator=(Turn&&) = delete;
  ~Turn() {
    if (taken_) save_turns().give_back(file_);
  }
  explicit operator bool() const { return taken_; }

 private:
  std::string file_;
  bool taken_;
};

// In this order, so that the kernel lock is let go before the turn passes on.
struct PolicyLock {
  Turn turn;
  Fd fd;
};

// The two writers of a policy file, this save and the agent's extension
// storing a grant, each read, compare and write it whole: without a lock
// they share, a write landing between the other's read and its rename is
// lost. The lock is an flock on "<file>.lock" beside the file, which the
// kernel lets go when its holder dies, so a writer killed mid-save never
// blocks the next one.
Result<PolicyLock> lock_policy(const std::filesystem::path& file, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  const std::string name = file.native() + ".lock";
  Turn turn(name, deadline);
  if (!turn) return fail(std::string(kPolicyBusy));
  Fd fd(::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return fail(std::string(kLockFailed) + os_error(errno));
  const int err = fs::lock_exclusive_until(fd.get(), deadline, kLockRetry);
  if (err == EWOULDBLOCK) return fail(std::string(kPolicyBusy));
  if (err != 0) return fail(std::string(kLockFailed) + os_error(err));
  return PolicyLock{std::move(turn), std::move(fd)};
}

}  // namespace

Result<PermissionPolicy> read_policy_in(const std::filesystem::path& data_dir, const std::filesystem::path& project_path) {
  return read_policy_file(TRY(policy_file(data_dir, project_path)));
}

Result<PermissionPolicy> save_policy_in(const std::filesystem::path& data_dir, const std::filesystem::path& project_path,
                            const Json& value, const Json* loaded, const SaveSteps& steps) {
  const auto file = TRY(policy_file(data_dir, project_path));
  PermissionPolicy document = normalize_policy(value);
  // A new folder is synced into its parent, or a first save could vanish
  // with it in a power cut. The lock file is made in it. The policies name
  // the user's projects and what was granted in them: theirs alone.
  TRYV(fs::make_dirs(file.parent_path(), fs::Durability::durable, 0700));
  const PolicyLock held = TRY(lock_policy(file, steps.lock_wait));
  // The page edits a policy it read minutes ago; the agent's extension may
  // have stored a grant since, and a save over it would undo that grant
  // without a word. A save that would change nothing (a second click) is
  // no such loss. Under the lock no grant can land between this compare
  // and the rename.
  if (loaded) {
    const Json now = kPermissionPolicy.encode(read_policy_file(file));
    if (!json::same_value(now, *loaded) && !json::same_value(now, kPermissionPolicy.encode(document))) {
      return fail(std::string(kPolicyChangedSinceRead));
    }
  }
  if (steps.before_write) steps.before_write();
  remove_stale_temporaries(file);
  TRYV(set_aside_if_damaged(file));
  // Each save writes its own uniquely named temporary, so two saves that
  // overlap can never interleave into one file.
  TRYV(fs::as_status(
      fs::write_atomic(file, json::dump_sorted_pretty(kPermissionPolicy.encode(document)), {.create_mode = 0600})));
  return document;
}

}  // namespace tarvo::permissions
