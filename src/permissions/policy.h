// The per-project permission policy: for each kind of tool call the agent can
// make, allow, ask or deny, with exact or prefix rules over the defaults and
// per-role MCP selections for the builder's workers.
//
// The document is normalised on every read and write (invalid parts dropped
// without an error) and stored pretty-printed with sorted keys in
// <data>/permissions/<project key>.json. The agent's permission extension
// reads the same file on each tool call and may add a grant to it. Both
// writers read, compare and write under one kernel lock, an flock on
// "<project key>.json.lock" beside the file.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/record.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::permissions {

inline constexpr std::array<std::string_view, 7> kCapabilities = {"read",  "edit",     "shell", "network",
                                                                 "mcp",   "delegate", "other"};
inline constexpr std::array<std::string_view, 4> kPresets = {"livre", "leitura", "equilibrado", "personalizado"};
inline constexpr size_t kMaxRules = 500;
inline constexpr size_t kMaxMatchBytes = 2000;
inline constexpr size_t kMaxRoleServers = 50;

struct PolicyRule {
  std::string capability;
  int64_t created_at = 0;
  std::string decision;
  std::string match;
};

// Keys in ascending byte order, as the stored file has them.
struct PermissionPolicy {
  std::optional<bool> damaged;  // set (true) only for a damaged file
  std::map<std::string, std::string> defaults;
  std::string preset;
  // name -> {"mcp": "all" | "none" | [server names]}: a selection is a word
  // or a list, so the map stays Json.
  Json roles = Json::object();
  std::vector<PolicyRule> rules;
  int64_t version = 1;
};

constexpr auto kPolicyRule = record<PolicyRule>("PolicyRule", field("capability", &PolicyRule::capability),
                                                field("createdAt", &PolicyRule::created_at),
                                                field("decision", &PolicyRule::decision),
                                                field("match", &PolicyRule::match));
constexpr auto kPermissionPolicy = record<PermissionPolicy>(
    "PermissionPolicy", omissible("damaged", &PermissionPolicy::damaged),
    field("defaults", &PermissionPolicy::defaults), field("preset", &PermissionPolicy::preset),
    open_field("roles", &PermissionPolicy::roles, "by role name a selection that is a word or a list of server names"), field("rules", &PermissionPolicy::rules, kPolicyRule),
    field("version", &PermissionPolicy::version));

// A valid document from any JSON value: version 1, the seven defaults, up to
// 500 valid rules, the preset label as sent (else "personalizado"), valid
// roles. Inside an object a capability that is missing or holds any other
// word than the three decisions asks; anything but an object (a save of
// nothing) allows every capability. Never fails.
PermissionPolicy normalize_policy(const Json& value);

// The project's policy. Nothing at the name (in a `permissions` folder that
// is there or not made yet) reads as the "livre" document. Anything else
// that is not an object with a `defaults` object, in at most 16 MiB of
// UTF-8 JSON, is damaged: a link, FIFO or folder at the name, a dangling
// link, a file where the folder should be, bytes that are cut, not UTF-8
// or not JSON (a byte-order mark, a number past the double range, a lone
// surrogate escape, nesting of 128 levels), a list or a bare value, `{}`,
// `rules` that is no list or `roles` that is no object.
// A damaged file reads as every capability "ask" (preset "personalizado",
// no rules, no roles) with `damaged` true. The agent's permission
// extension reads files by the same rule.
Result<PermissionPolicy> read_policy_in(const std::filesystem::path& data_dir, const std::filesystem::path& project_path);

// A save made over a policy that is no longer the one in the file (the
// agent's extension stored a grant, or another window saved, since the page
// read it).
inline constexpr std::string_view kPolicyChangedSinceRead =
    "A política de permissões mudou desde que foi aberta (uma permissão dada ao agente ou outra janela). Nada foi "
    "salvo; abra a política de novo para ver a versão atual.";

// A save waits this long for the policy's lock, which the agent's extension
// holds for the milliseconds of a grant's read and write.
inline constexpr std::chrono::seconds kPolicyLockWait{5};

// The lock was held by another writer past the wait.
inline constexpr std::string_view kPolicyBusy =
    "A política de permissões está sendo alterada agora (uma permissão dada ao agente ou outra janela). Nada foi "
    "salvo; tente salvar de novo em instantes.";

// How a save waits for the lock; `before_write` runs under it between the
// compare and the write (tests only).
struct SaveSteps {
  std::chrono::milliseconds lock_wait = kPolicyLockWait;
  std::function<void()> before_write = {};
};

// Normalises and stores `value`, replacing the file whole; returns what was
// written. Temporaries of the file that killed saves left are removed; a
// damaged file is first renamed to "<file name>.damaged-<ms>" beside it.
// With `loaded` (the policy as the caller read it, in its answered form) a
// file that now reads as another policy is left alone and the answer is
// kPolicyChangedSinceRead. All of it runs under the policy's lock; held by
// another writer past `steps.lock_wait`, nothing is written and the answer
// is kPolicyBusy.
Result<PermissionPolicy> save_policy_in(const std::filesystem::path& data_dir, const std::filesystem::path& project_path,
                            const Json& value, const Json* loaded = nullptr, const SaveSteps& steps = {});

}  // namespace tarvo::permissions
