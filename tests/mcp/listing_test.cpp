#include "mcp/listing.h"

#include <sys/stat.h>

#include <fstream>

#include "mcp/document.h"

#include "mcp_env.h"

namespace tarvo::mcp {
namespace {

namespace stdfs = std::filesystem;

class ListingTest : public testing::McpTest {
 protected:
  Json list(Json extra = Json::object()) {
    auto r = call("list_mcp_servers", request(std::move(extra)));
    EXPECT_TRUE(r) << r.error();
    return r.value_or(Json::object());
  }
  // "scope/sourceKey/name" for each row, in order.
  static std::vector<std::string> row_keys(const Json& snapshot) {
    std::vector<std::string> out;
    for (const auto& row : snapshot["servers"]) {
      out.push_back(row["sourceKey"].get<std::string>() + "/" + row["name"].get<std::string>());
    }
    return out;
  }
  static Json row(const Json& snapshot, std::string_view source_key, std::string_view name) {
    for (const auto& r : snapshot["servers"]) {
      if (r["sourceKey"] == source_key && r["name"] == name) return r;
    }
    return nullptr;
  }
};

TEST_F(ListingTest, AllSixFiles) {
  write_file(user_doc(), R"({"mcpServers": {
      "shared": {"command": "/usr/local/bin/uvx", "env": {"API_KEY": "secret-env-value"}},
      "remote": {"type": "SSE", "url": " https://user:secret-password@example.com:8443/path?q=1 "}},
    "disabledServers": ["shared", 7]})");
  write_file(agent_dir() / ".mcp.json", R"({"mcpServers": {"x": {}}, )");
  write_file(project_doc(), R"({"mcpServers": {
      "shared": {"url": "http://localhost:3000", "headers": {"Authorization": "Bearer secret-header-value"}},
      "tarvo-graphify": {"type": "stdio", "command": "uv"},
      "off": {"command": "x", "enabled": false}, "textual": {"command": "x", "enabled": "no"}}})");
  write_file(project_dir() / ".vund" / ".mcp.json", R"({"mcpServers": []})");
  write_file(project_dir() / "mcp.json", R"({"mcpServers": {"b": 1, "A": {}, "a": {"oauth": {"id": "c"}}}})");
  write_file(project_dir() / ".mcp.json", R"({"mcpServers": {"b": {"command": "  "}}})");

  const Json snapshot = list({{"projectPath", project_dir().string()}});
  EXPECT_EQ(snapshot["warnings"], Json({"Vund · usuário (compatibilidade): JSON MCP inválido (linha 1, coluna 26)",
                                        "Vund · projeto (compatibilidade): o arquivo MCP precisa conter um objeto "
                                        "`mcpServers`"}));
  EXPECT_EQ(row_keys(snapshot),
            (std::vector<std::string>{"user/remote", "user/shared", "project/off", "project/shared",
                                      "project/tarvo-graphify", "project/textual", "project-fallback/A",
                                      "project-fallback/a", "project-fallback/b", "project-fallback-hidden/b"}));
  EXPECT_EQ(snapshot["userConfigPath"], user_doc().string());

  EXPECT_EQ(json::dump_compact(row(snapshot, "user", "shared")),
            R"({"name":"shared","scope":"user","sourceKey":"user","sourceLabel":"Vund · usuário","transport":"stdio",)"
            R"("enabled":false,"manageable":true,"executable":"uvx","endpointHost":null,"hasCredentials":true,)"
            R"("managedGraphifyConfig":false})");
  EXPECT_EQ(json::dump_compact(row(snapshot, "project", "shared")),
            R"({"name":"shared","scope":"project","sourceKey":"project","sourceLabel":"Vund · projeto",)"
            R"("transport":"http","enabled":false,"manageable":true,"executable":null,)"
            R"("endpointHost":"localhost:3000","hasCredentials":true,"managedGraphifyConfig":false})");
  const Json remote = row(snapshot, "user", "remote");
  EXPECT_EQ(remote["transport"], "sse");
  EXPECT_EQ(remote["endpointHost"], "example.com:8443");
  EXPECT_EQ(remote["hasCredentials"], true);  // the address's login
  EXPECT_EQ(row(snapshot, "project", "off")["enabled"], false);
  EXPECT_EQ(row(snapshot, "project", "textual")["enabled"], true);
  const Json fallback = row(snapshot, "project-fallback", "a");
  EXPECT_EQ(fallback["sourceLabel"], "mcp.json · raiz do projeto");
  EXPECT_EQ(fallback["manageable"], false);
  EXPECT_EQ(fallback["hasCredentials"], true);
  EXPECT_EQ(row(snapshot, "project-fallback", "b")["transport"], "stdio");  // not an object
  EXPECT_EQ(row(snapshot, "project-fallback-hidden", "b")["executable"], nullptr);

  const std::string answer = json::dump_compact(snapshot);
  for (const char* secret : {"secret-env-value", "secret-password", "secret-header-value", "API_KEY"}) {
    EXPECT_EQ(answer.find(secret), std::string::npos) << secret;
  }
}

TEST_F(ListingTest, UserScopeOnlyWithoutAProject) {
  write_file(agent_dir() / ".mcp.json", R"({"mcpServers": {"fs": {"command": "npx"}}})");
  write_file(project_doc(), R"({"mcpServers": {"p": {"command": "npx"}}})");
  for (const Json& extra : {Json::object(), Json{{"projectPath", "  "}}, Json{{"projectPath", nullptr}}}) {
    const Json snapshot = list(extra);
    EXPECT_EQ(row_keys(snapshot), std::vector<std::string>{"user-compat/fs"});
    EXPECT_EQ(snapshot["warnings"], Json::array());  // a missing mcp.json is no warning
    EXPECT_EQ(snapshot["userConfigPath"], user_doc().string());
  }
}

TEST_F(ListingTest, UnreadableUserDocumentWarnsTwice) {
  write_file(user_doc(), "nope");
  write_file(project_doc(), R"({"mcpServers": {"p": {}}, "disabledServers": ["p"]})");
  const Json snapshot = list({{"projectPath", project_dir().string()}});
  EXPECT_EQ(snapshot["warnings"], Json({"Configuração global: JSON MCP inválido (linha 1, coluna 2)",
                                        "Vund · usuário: JSON MCP inválido (linha 1, coluna 2)"}));
  // Only the user document's list disables names.
  EXPECT_EQ(row(snapshot, "project", "p")["enabled"], true);
}

TEST_F(ListingTest, FilesThatCannotEndAreWarnedAboutNotWaitedOn) {
  const stdfs::path fallback = project_dir() / "mcp.json";
  const stdfs::path hidden = project_dir() / ".vund" / ".mcp.json";
  stdfs::create_directories(hidden.parent_path());
  ASSERT_EQ(::mkfifo(fallback.c_str(), 0600), 0);
  stdfs::create_symlink("/dev/zero", hidden);
  {
    std::ofstream big(project_dir() / ".mcp.json");
    big.seekp(static_cast<std::streamoff>(kMaxDocumentBytes + 1));
    big << ' ';
  }
  const Json snapshot = list({{"projectPath", project_dir().string()}});
  EXPECT_EQ(snapshot["warnings"],
            Json({"Vund · projeto (compatibilidade): não foi possível ler configuração MCP: não é um arquivo comum",
                  "mcp.json · raiz do projeto: não foi possível ler configuração MCP: não é um arquivo comum",
                  ".mcp.json · raiz do projeto: não foi possível ler configuração MCP: o arquivo passa do limite "
                  "de 8 MB"}));
}

TEST_F(ListingTest, Failures) {
  EXPECT_TRUE(call("list_mcp_servers", request({{"projectPath", (root() / "missing").string()}}))
                  .error()
                  .starts_with("não foi possível validar a pasta do projeto: "));
  set_env("FAKE_VUND_CONFIG_FAIL", "agente indisponível");
  EXPECT_EQ(call("list_mcp_servers", request()).error(), "agente indisponível");
  EXPECT_EQ(call("list_mcp_servers", Json::array({binary()})).error(),
            "invalid args `request` for command `list_mcp_servers`: invalid length 1, expected struct "
            "ListMcpServersRequest with 2 elements");
}

TEST(ListingLabelsTest, ExecutableAndEndpoint) {
  const struct {
    Json entry;
    Json executable;
    Json endpoint;
  } cases[] = {
      {{{"command", "/usr/local/bin/uvx"}}, "uvx", nullptr},
      {{{"command", "  npx  "}}, "npx", nullptr},
      {{{"command", "bin/tool/"}}, "tool", nullptr},
      {{{"command", "bin/tool/."}}, "tool", nullptr},
      {{{"command", "bin/.."}}, nullptr, nullptr},
      {{{"command", "/"}}, nullptr, nullptr},
      {{{"command", "   "}}, nullptr, nullptr},
      {{{"command", 5}}, nullptr, nullptr},
      {{{"url", "https://u:p@h.example:8443/a?b#c"}}, nullptr, "h.example:8443"},
      {{{"url", "http://h?x=@y"}}, nullptr, "h"},
      {{{"url", "h.example/x"}}, nullptr, nullptr},
      {{{"url", "http:///x"}}, nullptr, nullptr},
      {{{"url", "http://a\rb/"}}, nullptr, nullptr},
      {{{"url", "https://evil.example\\@trusted.example/mcp"}}, nullptr, "evil.example"},
      {{{"url", "https://Trusted.Example:443/mcp"}}, nullptr, "trusted.example"},
      {{{"url", "http://[::1]:8080/mcp"}}, nullptr, "[::1]:8080"},
      {{{"url", "http://exa mple/mcp"}}, nullptr, nullptr},
      {{{"url", "http://h:99999/"}}, nullptr, nullptr},
  };
  const auto as_json = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  for (const auto& c : cases) {
    EXPECT_EQ(as_json(executable_label(c.entry)), c.executable) << c.entry.dump();
    EXPECT_EQ(as_json(endpoint_host(c.entry)), c.endpoint) << c.entry.dump();
  }
}

}  // namespace
}  // namespace tarvo::mcp
