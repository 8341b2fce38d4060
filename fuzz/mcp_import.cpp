// Reading another agent's MCP file and converting its servers.
//
// Mode 0 (JSON) and 1 (TOML): the reader gives an object-or-value or an
// error made only of a fixed kind and a position, never of the text read
// (such a file may hold secrets); the JSON reader agrees with the shared
// one. Then the server table, and every server through
// normalize_external_mcp. Mode 2: the JSON value is one server entry.
// A converted entry has only the agent's keys, the transport it names, and
// the credential flag set exactly when a credential key is given.
#include <set>

#include "fuzz_support.h"
#include "json_equal_kinds.h"
#include "mcp/external_import/normalize.h"
#include "mcp/external_import/readers.h"
#include "mcp/external_import/source_file.h"

namespace {

using tarvo::Json;
using tarvo::fuzz::shown;
namespace ei = tarvo::mcp::external_import;

// "<prefix><kind> (linha L, coluna C)" with a kind of the fixed list.
void check_error(const std::string& error, std::string_view prefix, const std::set<std::string>& kinds) {
  FUZZ_CHECK(error.starts_with(prefix), "error " << shown(error));
  const std::string rest = error.substr(prefix.size());
  const size_t open = rest.rfind(" (linha ");
  FUZZ_CHECK(open != std::string::npos && kinds.contains(rest.substr(0, open)), "error kind of " << shown(error));
  const std::string position = rest.substr(open);
  const size_t comma = position.find(", coluna ");
  FUZZ_CHECK(comma != std::string::npos && position.ends_with(")"), "error position of " << shown(error));
  const std::string line = position.substr(8, comma - 8);
  const std::string column = position.substr(comma + 9, position.size() - comma - 10);
  for (const std::string* n : {&line, &column}) {
    FUZZ_CHECK(!n->empty() && n->find_first_not_of("0123456789") == std::string::npos,
               "error position is not numbers: " << shown(error));
  }
}

const std::set<std::string> kJsonKinds = {"fim inesperado do texto", "conteúdo depois do valor", "número inválido",
                                          "texto entre aspas inválido", "aninhamento profundo demais",
                                          "sintaxe inválida"};
const std::set<std::string> kTomlKinds = {"chave ou tabela repetida", "fim inesperado do texto", "sintaxe inválida"};

const std::set<std::string> kRefusals = {
    "a configuração do servidor MCP não é um objeto",
    "`enabled` precisa ser booleano",
    "`startup_timeout_sec` precisa ser um inteiro não negativo",
    "`startup_timeout_sec` excede o maior valor compatível",
    "`timeout` precisa ser um inteiro não negativo em milissegundos",
    "servidor sem `command` ou URL HTTP compatível",
    "`args` precisa ser uma lista de textos",
    "`cwd` precisa ser texto",
    "`bearer_token_env_var` precisa conter um nome de variável válido",
    "`http_headers_env_var` do Codex não pode ser convertido com segurança; configure os cabeçalhos no Vund usando "
    "referências de ambiente",
    std::string(ei::kEnvMapLabel) + " precisa ser um objeto de texto",
    std::string(ei::kEnvMapLabel) + " contém um valor que não é texto",
    std::string(ei::kHeaderMapLabel) + " precisa ser um objeto de texto",
    std::string(ei::kHeaderMapLabel) + " contém um valor que não é texto",
};

bool credential_key_given(const Json& entry) {
  for (const char* key : {"env", "headers", "http_headers", "auth", "oauth", "bearer_token_env_var"}) {
    auto it = entry.find(key);
    if (it != entry.end() && !it->is_null() && *it != Json(false)) return true;
  }
  return false;
}

void check_server(const Json& entry) {
  const auto converted = ei::normalize_external_mcp(entry);
  if (!converted) {
    FUZZ_CHECK(kRefusals.contains(converted.error()), "refusal " << shown(converted.error()));
    return;
  }
  const std::string& transport = converted->transport;
  const Json& out = converted->entry;
  FUZZ_CHECK(transport == "stdio" || transport == "http" || transport == "sse", "transport " << transport);
  FUZZ_CHECK(out.value("type", "") == transport, "type of " << out.dump());
  static const std::set<std::string> kStdio = {"type", "command", "args", "cwd", "env", "timeout", "enabled"};
  static const std::set<std::string> kRemote = {"type", "url", "headers", "timeout", "enabled"};
  for (auto it = out.begin(); it != out.end(); ++it) {
    FUZZ_CHECK((transport == "stdio" ? kStdio : kRemote).contains(it.key()), "key " << it.key() << " in " << out.dump());
  }
  if (transport == "stdio") {
    FUZZ_CHECK(out["command"].is_string() && out["command"] == entry["command"], "command of " << out.dump());
  } else {
    const std::string url = out["url"].get<std::string>();
    FUZZ_CHECK(url.starts_with("http://") || url.starts_with("https://"), "url of " << out.dump());
  }
  if (out.contains("timeout")) FUZZ_CHECK(out["timeout"].is_number_unsigned(), "timeout of " << out.dump());
  if (out.contains("enabled")) FUZZ_CHECK(out["enabled"] == entry["enabled"], "enabled of " << out.dump());
  FUZZ_CHECK(converted->has_credentials == credential_key_given(entry), "credential flag of " << entry.dump());
}

void check_document(const Json& document) {
  const auto servers = ei::external_mcp_servers(document);
  if (!document.is_object()) return;
  const auto claude = document.find("mcpServers");
  const auto table = claude != document.end() ? claude : document.find("mcp_servers");
  if (table == document.end() || !table->is_object()) {
    FUZZ_CHECK(!servers && servers.error() == ei::kNoServerTable, "server table of " << document.dump());
    return;
  }
  FUZZ_CHECK(servers && tarvo::fuzz::identical(*servers, tarvo::json::sorted(*table)), "server table order");
  for (const auto& entry : *servers) check_server(entry);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  const size_t mode = in.below(3);
  const std::string_view text = in.rest();
  if (mode == 0) {
    const auto doc = ei::read_json_text(text);
    const auto shared = tarvo::json::parse_json(text);
    FUZZ_CHECK(doc.has_value() == shared.has_value(), "JSON readers disagree on " << shown(text));
    if (!doc) {
      check_error(doc.error(), ei::kJsonInvalid, kJsonKinds);
      return 0;
    }
    FUZZ_CHECK(tarvo::fuzz::identical(*doc, *shared), "JSON readers read different values");
    check_document(*doc);
  } else if (mode == 1) {
    const auto doc = ei::read_toml_text(text);
    if (!doc) {
      check_error(doc.error(), ei::kTomlInvalid, kTomlKinds);
      return 0;
    }
    FUZZ_CHECK(doc->is_object(), "a TOML document that is not a table");
    check_document(*doc);
  } else {
    const auto entry = tarvo::json::parse_json(text);
    if (entry) check_server(*entry);
  }
  return 0;
}
