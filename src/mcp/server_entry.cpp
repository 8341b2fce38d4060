/*
 * Builds the JSON entry for one MCP server from loosely typed form fields, failing at the first
 * field that breaks a rule. server_value picks the builder by transport; the builder checks its
 * required field, then has text_map parse the environment or header lines. Optional fields that
 * are blank are left out of the entry instead of being stored empty. The name check stands apart,
 * since the name is not part of the entry.
 */
#include "mcp/server_entry.h"

#include "support/text.h"

namespace tarvo::mcp {

namespace {

constexpr size_t kMaxNameLength = 100;

// Explicit ranges keep the answer independent of the locale and refuse the bytes of accented UTF-8
// letters.
bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool is_name_char(char c) { return is_ascii_alnum(c) || c == '.' || c == ':' || c == '-' || c == '_'; }

bool is_env_name_char(char c) { return is_ascii_alnum(c) || c == '-' || c == '.' || c == '_'; }

// The token characters of HTTP (RFC 7230).
bool is_header_name_char(char c) {
  return is_ascii_alnum(c) || std::string_view("!#$%&'*+-.^_|~`").find(c) != std::string_view::npos;
}

// True for an empty text, so callers test for emptiness first.
template <class Pred>
bool all_of(std::string_view text, Pred pred) {
  for (char c : text) {
    if (!pred(c)) return false;
  }
  return true;
}

std::string line_error(std::string_view label, std::string_view what, size_t line) {
  return std::string(label) + ": " + std::string(what) + " (linha " + std::to_string(line) + ")";
}

std::string trimmed(const std::optional<std::string>& text) { return text ? text::trim(*text) : std::string(); }

// Arguments are stored exactly as given, without trimming, because spaces in them may matter to
// the program.
Result<Json> stdio_entry(const ServerFields& f) {
  const std::string command = trimmed(f.command);
  if (command.empty()) return fail(kNoCommand);
  Json entry = {{"type", "stdio"}, {"command", command}};
  if (f.args && !f.args->empty()) entry["args"] = *f.args;
  if (std::string cwd = trimmed(f.cwd); !cwd.empty()) entry["cwd"] = cwd;
  Json env = TRY(text_map(f.env, kEnvLabel, NameKind::environment));
  if (!env.empty()) entry["env"] = std::move(env);
  return entry;
}

Result<Json> remote_entry(const ServerFields& f) {
  const std::string url = trimmed(f.url);
  if (!url.starts_with("http://") && !url.starts_with("https://")) return fail(kBadUrl);
  Json entry = {{"type", f.transport}, {"url", url}};
  Json headers = TRY(text_map(f.headers, kHeadersLabel, NameKind::header));
  if (!headers.empty()) entry["headers"] = std::move(headers);
  return entry;
}

}  // namespace

Status check_mcp_name(std::string_view name) {
  const std::string t = text::trim(name);
  // The length is counted in bytes, which equals characters for a name that passes the ASCII test.
  if (t.empty() || t.size() > kMaxNameLength || !all_of(t, is_name_char)) return fail(kNameRule);
  return {};
}

Result<Json> text_map(const std::optional<std::string>& text, std::string_view label, NameKind kind) {
  Json out = Json::object();
  if (trimmed(text).empty()) return out;
  const std::string_view all = *text;
  size_t number = 0;
  // With "A=1\n" the second round starts at 4, the text's size, and reads an empty last line;
  // start then becomes 5 and the loop ends. That step past the end is what stops it.
  for (size_t start = 0; start <= all.size();) {
    size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = all.substr(start, end - start);
    start = end + 1;
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (text::trim(line).empty()) continue;
    // The first "=" splits the line, so "TOKEN=ab==" keeps "ab==" as its value.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return fail(line_error(label, "use CHAVE=valor", number));
    const std::string key = text::trim(line.substr(0, eq));
    const std::string value = text::trim(line.substr(eq + 1));
    if (key.empty() || value.empty()) return fail(line_error(label, "chave e valor são obrigatórios", number));
    if (kind == NameKind::environment && !all_of(key, is_env_name_char)) {
      return fail(line_error(label, "nome de variável inválido", number));
    }
    // Lines are split at LF alone, so a CR in the middle of a value can still be present and would
    // break the header apart.
    if (kind == NameKind::header &&
        (!all_of(key, is_header_name_char) || value.find_first_of("\r\n") != std::string::npos)) {
      return fail(line_error(label, "cabeçalho HTTP inválido", number));
    }
    // Keys are compared exactly: "Accept" and "accept" count as two headers.
    if (out.contains(key)) return fail(std::string(label) + ": chave duplicada `" + key + "`");
    out[key] = value;
  }
  return out;
}

Result<Json> server_value(const ServerFields& fields) {
  Json entry;
  if (fields.transport == "stdio") {
    entry = TRY(stdio_entry(fields));
  } else if (fields.transport == "http" || fields.transport == "sse") {
    entry = TRY(remote_entry(fields));
  } else {
    return fail(kBadTransport);
  }
  // Applies to either transport, and a timeout of 0 is written too; only an absent one is left
  // out.
  if (fields.timeout) entry["timeout"] = *fields.timeout;
  return entry;
}

}  // namespace tarvo::mcp
