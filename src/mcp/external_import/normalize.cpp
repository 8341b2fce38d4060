/*
 * Turns one foreign server entry into a fresh entry, or into a refusal text.
 * normalize_external_mcp checks the fields common to both kinds, picks remote_server for an HTTP
 * URL or local_server for a command, then adds the common fields to what that returns. Each
 * converter starts from an empty object and copies only the fields it knows, so other fields of
 * the source are dropped without a message. The first failed check ends the conversion, and no
 * partial entry is returned.
 */
#include "mcp/external_import/normalize.h"

#include <optional>

#include "mcp/credentials/credentials.h"
#include "support/text.h"

namespace tarvo::mcp::external_import {

namespace {

constexpr std::string_view kNotObject = "a configuração do servidor MCP não é um objeto";
constexpr std::string_view kEnabledNotBool = "`enabled` precisa ser booleano";
constexpr std::string_view kStartupNotInteger = "`startup_timeout_sec` precisa ser um inteiro não negativo";
constexpr std::string_view kStartupTooLarge = "`startup_timeout_sec` excede o maior valor compatível";
constexpr std::string_view kTimeoutNotInteger = "`timeout` precisa ser um inteiro não negativo em milissegundos";
constexpr std::string_view kNoCommandOrUrl = "servidor sem `command` ou URL HTTP compatível";
constexpr std::string_view kArgsNotTexts = "`args` precisa ser uma lista de textos";
constexpr std::string_view kCwdNotText = "`cwd` precisa ser texto";
constexpr std::string_view kBadBearerVar = "`bearer_token_env_var` precisa conter um nome de variável válido";
constexpr std::string_view kHeadersEnvVar =
    "`http_headers_env_var` do Codex não pode ser convertido com segurança; configure os cabeçalhos no Vund "
    "usando referências de ambiente";

// Tells an absent key (null pointer) from a key holding JSON null (pointer to a null value). The
// checks below rely on that: `"enabled": null` is refused while a missing `enabled` is fine. The
// pointer leads into `object` and lasts no longer than it does.
const Json* member(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::unexpected<std::string> refuse(std::string_view text) { return fail(text); }

// A non-negative integer as the reader keeps it; floats (even 10.0) are not.
std::optional<uint64_t> non_negative_integer(const Json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer() && value.get<int64_t>() >= 0) return static_cast<uint64_t>(value.get<int64_t>());
  return std::nullopt;
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// An accepted name is placed between `${` and `}`, so a character such as `}` must not get
// through. `_TOKEN1` passes; `1TOKEN`, `MY-TOKEN` and the empty text do not.
bool is_env_var_name(std::string_view name) {
  if (name.empty() || !(is_ascii_alpha(name[0]) || name[0] == '_')) return false;
  for (char c : name) {
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '_') return false;
  }
  return true;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The entry's time-out in milliseconds: `startup_timeout_sec` (seconds)
// wins over `timeout` (milliseconds), which is still checked.
Result<std::optional<uint64_t>> timeout_ms(const Json& entry) {
  std::optional<uint64_t> startup;
  if (const Json* v = member(entry, "startup_timeout_sec")) {
    startup = non_negative_integer(*v);
    if (!startup) return refuse(kStartupNotInteger);
    if (*startup > kMaxStartupTimeoutSec) return refuse(kStartupTooLarge);
  }
  std::optional<uint64_t> timeout;
  if (const Json* v = member(entry, "timeout")) {
    timeout = non_negative_integer(*v);
    if (!timeout) return refuse(kTimeoutNotInteger);
  }
  // 30 seconds become 30000, even beside a `timeout` of 5000. The bound checked above keeps the
  // product from overflowing.
  if (startup) return std::optional<uint64_t>(*startup * 1000);
  return timeout;
}

bool is_http_url(const Json* url) {
  if (!url || !url->is_string()) return false;
  const auto& text = url->get_ref<const std::string&>();
  return text.starts_with("http://") || text.starts_with("https://");
}

bool has_command(const Json* command) {
  return command && command->is_string() && !text::trim(command->get_ref<const std::string&>()).empty();
}

Result<NormalizedMcp> local_server(const Json& entry) {
  NormalizedMcp out{"stdio", Json::object(), false};
  out.entry["type"] = "stdio";
  out.entry["command"] = entry.at("command");
  if (const Json* args = member(entry, "args")) {
    if (!args->is_array()) return refuse(kArgsNotTexts);
    for (const auto& item : *args) {
      if (!item.is_string()) return refuse(kArgsNotTexts);
    }
    out.entry["args"] = *args;
  }
  // A null `cwd` counts as absent, whereas a null `args` or `env` is refused.
  if (const Json* cwd = member(entry, "cwd"); cwd && !cwd->is_null()) {
    if (!cwd->is_string()) return refuse(kCwdNotText);
    out.entry["cwd"] = *cwd;
  }
  Json env = TRY(string_map(member(entry, "env"), kEnvMapLabel));
  if (!env.empty()) out.entry["env"] = std::move(env);
  return out;
}

Result<NormalizedMcp> remote_server(const Json& entry) {
  const Json* type = member(entry, "type");
  // Only `sse`, in any ASCII case, selects that transport; any other `type`, or none, becomes
  // `http`.
  const bool sse = type && type->is_string() && ascii_iequals(type->get_ref<const std::string&>(), "sse");
  NormalizedMcp out{sse ? "sse" : "http", Json::object(), false};
  out.entry["type"] = out.transport;
  out.entry["url"] = entry.at("url");
  const Json* given = member(entry, "headers");
  // `headers` hides `http_headers` completely: the two are not merged, and the second is not even
  // checked when the first is present.
  Json headers = TRY(string_map(given ? given : member(entry, "http_headers"), kHeaderMapLabel));
  if (const Json* bearer = member(entry, "bearer_token_env_var")) {
    const std::string name = bearer->is_string() ? text::trim(bearer->get_ref<const std::string&>()) : "";
    if (!is_env_var_name(name)) return refuse(kBadBearerVar);
    // ` API_KEY ` gives `Bearer ${API_KEY}`: the entry carries a reference, not the token. It
    // replaces an `Authorization` member already in the map.
    headers["Authorization"] = "Bearer ${" + name + "}";
  }
  if (member(entry, "http_headers_env_var")) return refuse(kHeadersEnvVar);
  if (!headers.empty()) out.entry["headers"] = std::move(headers);
  return out;
}

}  // namespace

Result<Json> string_map(const Json* value, std::string_view label) {
  if (!value) return Json::object();
  if (!value->is_object()) return fail(std::string(label) + " precisa ser um objeto de texto");
  // One value that is not text, such as the number 8080, refuses the whole map; it is not turned
  // into text.
  for (const auto& item : *value) {
    if (!item.is_string()) return fail(std::string(label) + " contém um valor que não é texto");
  }
  return *value;
}

Result<NormalizedMcp> normalize_external_mcp(const Json& entry) {
  if (!entry.is_object()) return refuse(kNotObject);
  const Json* enabled = member(entry, "enabled");
  if (enabled && !enabled->is_boolean()) return refuse(kEnabledNotBool);
  const std::optional<uint64_t> timeout = TRY(timeout_ms(entry));
  // Asked of the source entry, so fields the converters drop are seen too. The converters leave
  // the flag false; it is filled in at the end.
  const bool credentials = entry_holds_credentials(entry);

  NormalizedMcp out;
  // The URL is tried first: an entry with both an HTTP `url` and a `command` becomes remote, while
  // a `url` of another scheme falls through to the command.
  if (is_http_url(member(entry, "url"))) {
    out = TRY(remote_server(entry));
  } else if (has_command(member(entry, "command"))) {
    out = TRY(local_server(entry));
  } else {
    return refuse(kNoCommandOrUrl);
  }
  // Must follow the conversion, since `out` is replaced whole above.
  if (timeout) out.entry["timeout"] = *timeout;
  if (enabled) out.entry["enabled"] = *enabled;
  out.has_credentials = credentials;
  return out;
}

}  // namespace tarvo::mcp::external_import
