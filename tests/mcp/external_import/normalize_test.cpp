/*
 * Pins down how a server entry from another program's configuration is converted, and the exact
 * text given when it is refused. Both tables go through one helper that folds either result into a
 * single string, so a row is just an input and the line expected for it. The last test covers the
 * copying of text maps on its own.
 */
#include "mcp/external_import/normalize.h"

#include <gtest/gtest.h>

namespace tarvo::mcp::external_import {
namespace {

// For literals known to parse; the value is taken without a check.
Json parsed(std::string_view text) { return json::parse_json(text).value(); }

// The converted entry (keys sorted), with "*" marking credentials, or the
// refusal text.
std::string outcome(std::string_view entry) {
  auto converted = normalize_external_mcp(parsed(entry));
  if (!converted) return converted.error();
  // A converted entry reads like `stdio* {"command":"x",...}`: transport, optional star, a space,
  // then the JSON. A refusal is returned bare, so both kinds compare as plain strings.
  return converted->transport + (converted->has_credentials ? "*" : "") + " " + json::dump_sorted(converted->entry);
}

TEST(NormalizeTest, Converts) {
  // A startup timeout is in seconds and is multiplied by 1000: 20 becomes 20000. It also beats
  // `timeout`, so 5 seconds beside 100 gives 5000. A lone `timeout` is kept as it is, up to
  // 18446744073709551615.
  const struct {
    // Empty `env` and `headers` and a null `cwd` are dropped, while empty `args` are kept. An
    // empty `headers` still takes precedence over `http_headers`, so the sse row has no headers in
    // its result, yet it is marked as having credentials.
    const char* entry;
    // A bearer variable is trimmed and written as a reference, "Bearer ${API_TOKEN}", not as its
    // value. It replaces the exact key `Authorization`; the lower-case key beside it stays.
    const char* converted;
  } cases[] = {
      {R"({"command": " npx ", "args": [], "cwd": null, "env": {}, "url": "ftp://x"})",
       R"(stdio {"args":[],"command":" npx ","type":"stdio"})"},
      {R"({"type": "http", "command": "x", "cwd": "/w", "env": {"A": "1"}, "enabled": false})",
       R"(stdio* {"command":"x","cwd":"/w","enabled":false,"env":{"A":"1"},"type":"stdio"})"},
      {R"({"url": "http://h", "command": "x", "type": "stdio"})", R"(http {"type":"http","url":"http://h"})"},
      {R"({"url": "https://h", "type": "SSE", "headers": {}, "http_headers": {"X": "1"}})",
       R"(sse* {"type":"sse","url":"https://h"})"},
      {R"({"url": "https://h", "http_headers": {"X": "1"}})",
       R"(http* {"headers":{"X":"1"},"type":"http","url":"https://h"})"},
      {R"({"url": "https://h", "headers": {"Authorization": "old", "authorization": "kept"},
           "bearer_token_env_var": "  API_TOKEN "})",
       R"(http* {"headers":{"Authorization":"Bearer ${API_TOKEN}","authorization":"kept"},"type":"http","url":"https://h"})"},
      {R"({"url": "https://h", "bearer_token_env_var": "_T9"})",
       R"(http* {"headers":{"Authorization":"Bearer ${_T9}"},"type":"http","url":"https://h"})"},
      {R"({"command": "x", "startup_timeout_sec": 20})", R"(stdio {"command":"x","timeout":20000,"type":"stdio"})"},
      {R"({"command": "x", "startup_timeout_sec": 5, "timeout": 100})",
       R"(stdio {"command":"x","timeout":5000,"type":"stdio"})"},
      {R"({"command": "x", "timeout": 18446744073709551615})",
       R"(stdio {"command":"x","timeout":18446744073709551615,"type":"stdio"})"},
      {R"({"command": "x", "startup_timeout_sec": 9007199254740})",
       R"(stdio {"command":"x","timeout":9007199254740000,"type":"stdio"})"},
      {R"({"command": "x", "auth": {"a": 1}, "oauth": {}})", R"(stdio* {"command":"x","type":"stdio"})"},
      {R"({"command": "x", "auth": false, "oauth": null})", R"(stdio {"command":"x","type":"stdio"})"},
      {R"({"command": "x", "bearer_token_env_var": ""})", R"(stdio {"command":"x","type":"stdio"})"},
  };
  // The rows share this line, so the input is printed to tell which one failed.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.entry), c.converted) << c.entry;
}

// Null is not the same as absent: `args`, `env`, `enabled` and `bearer_token_env_var` refuse it,
// and `http_headers_env_var` is refused for merely being present.
TEST(NormalizeTest, Refuses) {
  // The number's kind counts, so 10.0 is refused although it is whole. The upper limit falls
  // between 9007199254740 seconds, which converts, and 9007199254741, which does not.
  const struct {
    // `timeout` is checked even when a startup timeout would override it, as the row with 5 and
    // "100" shows. A blank command counts as none, and the URL scheme must be in lower case.
    const char* entry;
    const char* refusal;
  } cases[] = {
      {"[]", "a configuração do servidor MCP não é um objeto"},
      {R"({"command": "x", "enabled": null})", "`enabled` precisa ser booleano"},
      {R"({"command": "x", "startup_timeout_sec": 10.0})", "`startup_timeout_sec` precisa ser um inteiro não negativo"},
      {R"({"command": "x", "startup_timeout_sec": -1})", "`startup_timeout_sec` precisa ser um inteiro não negativo"},
      {R"({"command": "x", "startup_timeout_sec": 9007199254741})",
       "`startup_timeout_sec` excede o maior valor compatível"},
      {R"({"command": "x", "startup_timeout_sec": 5, "timeout": "100"})",
       "`timeout` precisa ser um inteiro não negativo em milissegundos"},
      {R"({})", "servidor sem `command` ou URL HTTP compatível"},
      {R"({"command": "   "})", "servidor sem `command` ou URL HTTP compatível"},
      {R"({"url": "ftp://h"})", "servidor sem `command` ou URL HTTP compatível"},
      {R"({"url": "HTTP://h"})", "servidor sem `command` ou URL HTTP compatível"},
      {R"({"command": "x", "args": ["a", 1]})", "`args` precisa ser uma lista de textos"},
      {R"({"command": "x", "args": null})", "`args` precisa ser uma lista de textos"},
      {R"({"command": "x", "cwd": 3})", "`cwd` precisa ser texto"},
      {R"({"command": "x", "env": {"A": 1}})", "Variáveis de ambiente contém um valor que não é texto"},
      {R"({"command": "x", "env": null})", "Variáveis de ambiente precisa ser um objeto de texto"},
      {R"({"url": "http://h", "headers": []})", "Cabeçalhos HTTP precisa ser um objeto de texto"},
      {R"({"url": "http://h", "bearer_token_env_var": "API-TOKEN"})",
       "`bearer_token_env_var` precisa conter um nome de variável válido"},
      {R"({"url": "http://h", "bearer_token_env_var": "9A"})",
       "`bearer_token_env_var` precisa conter um nome de variável válido"},
      {R"({"url": "http://h", "bearer_token_env_var": null})",
       "`bearer_token_env_var` precisa conter um nome de variável válido"},
      {R"({"url": "http://h", "http_headers_env_var": null})",
       "`http_headers_env_var` do Codex não pode ser convertido com segurança; configure os cabeçalhos no Vund "
       "usando referências de ambiente"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.entry), c.refusal) << c.entry;
}

TEST(StringMapTest, CopiesAnObjectOfTexts) {
  // A null pointer stands for an absent map and gives an empty object.
  EXPECT_EQ(string_map(nullptr, kEnvMapLabel).value(), Json::object());
  // Only the values must be text; keys are not checked, so a key with a space and an empty key are
  // copied unchanged.
  const Json given = parsed(R"({"bad name": "v", "": ""})");
  EXPECT_EQ(string_map(&given, kEnvMapLabel).value(), given);
}

}  // namespace
}  // namespace tarvo::mcp::external_import
