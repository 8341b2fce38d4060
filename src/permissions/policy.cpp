#include "permissions/policy.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <map>

#include "permissions/policy_file.h"
#include "support/fs.h"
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

std::map<std::string, std::string> normalize_defaults(const Json* defaults) {
  constexpr std::array<std::string_view, 3> kDecisions = {"allow", "ask", "deny"};
  std::map<std::string, std::string> sorted;
  for (auto capability : kCapabilities) {
    const Json* v = defaults ? member(*defaults, std::string(capability).c_str()) : nullptr;
    sorted[std::string(capability)] = v && one_of(*v, kDecisions) ? v->get<std::string>() : "allow";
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

Json livre_placeholder() { return Json{{"preset", "livre"}}; }

// What a file that is there but cannot be read or parsed reads as: every
// capability asks, and the answer says so, for the window to offer a
// rewrite (a save normalises the mark away).
PermissionPolicy damaged_policy() {
  Json defaults = Json::object();
  for (auto capability : kCapabilities) defaults[std::string(capability)] = "ask";
  PermissionPolicy out = normalize_policy(Json{{"defaults", std::move(defaults)}});
  out.damaged = true;
  return out;
}

bool missing(const std::filesystem::path& file) {
  struct stat st;
  return ::stat(file.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace

PermissionPolicy normalize_policy(const Json& value) {
  const Json* preset = member(value, "preset");
  PermissionPolicy out;
  out.defaults = normalize_defaults(member(value, "defaults"));
  out.preset = preset && one_of(*preset, kPresets) ? preset->get<std::string>() : std::string("personalizado");
  out.roles = normalize_roles(member(value, "roles"));
  out.rules = normalize_rules(member(value, "rules"));
  return out;
}

Result<PermissionPolicy> read_policy_in(const std::filesystem::path& data_dir, const std::filesystem::path& project_path) {
  const auto file = TRY(policy_file(data_dir, project_path));
  if (missing(file)) return normalize_policy(livre_placeholder());
  // A power cut can leave the file empty or cut short: a damaged policy
  // fails closed, never open.
  auto text = fs::read_capped(file, kLargestPolicyFile);
  if (!text || !text::is_valid_utf8(*text)) return damaged_policy();
  auto parsed = json::parse_json(*text);
  if (!parsed) return damaged_policy();
  return normalize_policy(*parsed);
}

Result<PermissionPolicy> save_policy_in(const std::filesystem::path& data_dir, const std::filesystem::path& project_path,
                            const Json& value) {
  const auto file = TRY(policy_file(data_dir, project_path));
  PermissionPolicy document = normalize_policy(value);
  // A new folder is synced into its parent, or a first save could vanish
  // with it in a power cut.
  TRYV(fs::make_dirs(file.parent_path()));
  // Each save writes its own uniquely named temporary, so two saves that
  // overlap can never interleave into one file.
  TRYV(fs::as_status(fs::write_atomic(file, json::dump_sorted_pretty(kPermissionPolicy.encode(document)))));
  return document;
}

}  // namespace tarvo::permissions
