// Reading another agent's MCP file and converting its servers.
//
// Mode 0 (JSON) and 1 (TOML): the reader gives an object-or-value or an
// error made only of a fixed kind and a position, never of the text read
// (such a file may hold secrets); the JSON reader agrees with the shared
// one. Then the server table, and every server through
// normalize_external_mcp. Mode 2: the JSON value is one server entry.
// A converted entry has only the agent's keys, the transport it names, the
// credential flag set exactly when a credential key holds something or the
// address names a user or password, and command, args, cwd, env, url and
// headers exactly as the source gives them. A TOML document is read a
// second time, written back as TOML by a plain writer here: it reads back
// to the same value.
#include <algorithm>
#include <charconv>
#include <set>

#include "fuzz_support.h"
#include "json_equal_kinds.h"
#include "mcp/external_import/normalize.h"
#include "mcp/external_import/readers.h"
#include "mcp/external_import/source_file.h"
#include "support/url.h"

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

// A credential key holding something (not null, false, "", {} or []), or
// a user name or password in the address.
bool credential_given(const Json& entry) {
  static const Json kNothing[] = {Json(), Json(false), Json(""), Json::object(), Json::array()};
  for (const char* key : {"env", "headers", "http_headers", "auth", "oauth", "bearer_token_env_var"}) {
    auto it = entry.find(key);
    if (it != entry.end() && std::find(std::begin(kNothing), std::end(kNothing), *it) == std::end(kNothing)) {
      return true;
    }
  }
  const auto url = entry.find("url");
  if (url == entry.end() || !url->is_string()) return false;
  const auto parsed = tarvo::url::parse(url->get<std::string>());
  return parsed && !(parsed->username + parsed->password).empty();
}

// The member, or null when the source leaves it out.
Json given(const Json& entry, const char* key) { return entry.contains(key) ? entry[key] : Json(); }

// Carried exactly as given: `want` null means left out.
void check_carried(const Json& out, const char* key, const Json& want, const Json& entry) {
  const bool same = want.is_null() ? !out.contains(key) : out.contains(key) && tarvo::fuzz::identical(out[key], want);
  FUZZ_CHECK(same, key << " of " << entry.dump() << " converted as " << out.dump());
}

void check_values(const std::string& transport, const Json& out, const Json& entry) {
  if (transport == "stdio") {
    check_carried(out, "command", given(entry, "command"), entry);
    check_carried(out, "args", given(entry, "args"), entry);
    check_carried(out, "cwd", given(entry, "cwd"), entry);
    const Json env = given(entry, "env");
    check_carried(out, "env", env.empty() ? Json() : env, entry);
    return;
  }
  check_carried(out, "url", given(entry, "url"), entry);
  Json headers = entry.contains("headers") ? given(entry, "headers") : given(entry, "http_headers");
  if (entry.contains("bearer_token_env_var")) {
    if (headers.is_null()) headers = Json::object();
    headers["Authorization"] =
        "Bearer ${" + tarvo::fuzz::icu_trim(entry["bearer_token_env_var"].get<std::string>()) + "}";
  }
  check_carried(out, "headers", headers.empty() ? Json() : headers, entry);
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
  FUZZ_CHECK(converted->has_credentials == credential_given(entry), "credential flag of " << entry.dump());
  check_values(transport, out, entry);
}

// A TOML basic string of valid UTF-8 text.
std::string toml_string(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The value as one TOML value: tables inline, floats with a point or an
// exponent, and null (a float that is not finite) as nan.
std::string toml_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      std::string out = "{";
      for (auto it = value.begin(); it != value.end(); ++it) {
        out += (it == value.begin() ? " " : ", ") + toml_string(it.key()) + " = " + toml_value(it.value());
      }
      return out + (value.empty() ? "}" : " }");
    }
    case Json::value_t::array: {
      std::string out = "[";
      for (size_t i = 0; i < value.size(); ++i) out += (i ? ", " : "") + toml_value(value[i]);
      return out + "]";
    }
    case Json::value_t::string: return toml_string(value.get<std::string>());
    case Json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case Json::value_t::number_float: {
      char buffer[64];
      const auto end = std::to_chars(buffer, buffer + sizeof buffer, value.get<double>()).ptr;
      std::string out(buffer, end);
      return out.find_first_of(".e") == std::string::npos ? out + ".0" : out;
    }
    case Json::value_t::null: return "nan";
    default: return value.dump();  // integers
  }
}

std::string toml_document(const Json& table) {
  std::string out;
  for (auto it = table.begin(); it != table.end(); ++it) {
    out += toml_string(it.key()) + " = " + toml_value(it.value()) + "\n";
  }
  return out;
}

// The deepest nesting of tables and arrays.
int depth(const Json& value) {
  int deepest = 0;
  if (value.is_structured()) {
    for (const auto& item : value) deepest = std::max(deepest, depth(item));
    return deepest + 1;
  }
  return 0;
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
    const std::string written = toml_document(*doc);
    const auto again = ei::read_toml_text(written);
    // Written inline, a table nests one level per key of a header; the
    // reader's own nesting limit may then be reached.
    if (again || depth(*doc) < 200) {
      FUZZ_CHECK(again && tarvo::fuzz::identical(*again, *doc),
                 "TOML " << shown(text) << " read as " << doc->dump() << ", written as " << shown(written) << " reads "
                         << (again ? again->dump() : again.error()));
    }
    check_document(*doc);
  } else {
    const auto entry = tarvo::json::parse_json(text);
    if (entry) check_server(*entry);
  }
  return 0;
}
