#include "mcp/server_entry.h"

#include <gtest/gtest.h>

namespace tarvo::mcp {
namespace {

TEST(NameRuleTest, AcceptsOnlyShortAsciiNames) {
  const std::string hundred(100, 'a');
  for (const std::string& name : std::vector<std::string>{"fs", "  fs  ", "a.b:c-d_E9", hundred}) {
    EXPECT_TRUE(check_mcp_name(name)) << name;
  }
  for (const std::string& name :
       std::vector<std::string>{"", "   ", "a b", "a/b", "ação", hundred + "a", std::string("a\0b", 3)}) {
    EXPECT_EQ(check_mcp_name(name).error(), kNameRule) << name;
  }
}

TEST(TextMapTest, ReadsKeyValueLines) {
  EXPECT_EQ(text_map(std::nullopt, kEnvLabel, NameKind::environment).value(), Json::object());
  EXPECT_EQ(text_map(" \n ", kEnvLabel, NameKind::environment).value(), Json::object());
  EXPECT_EQ(json::dump_compact(text_map(" A = 1 \r\n\nB.c-d=x=y\r", kEnvLabel, NameKind::environment).value()),
            R"({"A":"1","B.c-d":"x=y"})");
  EXPECT_EQ(
      json::dump_compact(text_map("X-Token=a=b\nAuthorization = Bearer t", kHeadersLabel, NameKind::header).value()),
      R"({"X-Token":"a=b","Authorization":"Bearer t"})");
}

TEST(TextMapTest, Errors) {
  const struct {
    const char* text;
    NameKind kind;
    const char* error;
  } cases[] = {
      {"A=1\n\nA=2", NameKind::environment, "Variáveis de ambiente: chave duplicada `A`"},
      {"SEM_IGUAL", NameKind::environment, "Variáveis de ambiente: use CHAVE=valor (linha 1)"},
      {"\nA=", NameKind::environment, "Variáveis de ambiente: chave e valor são obrigatórios (linha 2)"},
      {" =1", NameKind::environment, "Variáveis de ambiente: chave e valor são obrigatórios (linha 1)"},
      {"MY VAR=1", NameKind::environment, "Variáveis de ambiente: nome de variável inválido (linha 1)"},
      {"A=1\nX Token=1", NameKind::header, "Cabeçalhos: cabeçalho HTTP inválido (linha 2)"},
      {"X-A=a\rb", NameKind::header, "Cabeçalhos: cabeçalho HTTP inválido (linha 1)"},
      {"X:A=1", NameKind::header, "Cabeçalhos: cabeçalho HTTP inválido (linha 1)"},
  };
  for (const auto& c : cases) {
    const auto label = c.kind == NameKind::header ? kHeadersLabel : kEnvLabel;
    EXPECT_EQ(text_map(c.text, label, c.kind).error(), c.error) << c.text;
  }
}

TEST(ServerValueTest, BuildsTheEntryOfEachTransport) {
  ServerFields stdio{.transport = "stdio",
                     .command = "  npx ",
                     .args = std::vector<std::string>{"", "-y"},
                     .cwd = "   ",
                     .env = "TOKEN=abc",
                     .url = "http://dropped",
                     .timeout = 30};
  EXPECT_EQ(json::dump_sorted(server_value(stdio).value()),
            R"({"args":["","-y"],"command":"npx","env":{"TOKEN":"abc"},"timeout":30,"type":"stdio"})");
  stdio.args = std::vector<std::string>{};
  stdio.cwd = " /w ";
  stdio.env.reset();
  stdio.timeout.reset();
  EXPECT_EQ(json::dump_sorted(server_value(stdio).value()), R"({"command":"npx","cwd":"/w","type":"stdio"})");

  ServerFields remote{.transport = "sse", .command = "dropped", .url = "  https://h/x ", .headers = "X-K=v"};
  EXPECT_EQ(json::dump_sorted(server_value(remote).value()),
            R"({"headers":{"X-K":"v"},"type":"sse","url":"https://h/x"})");
}

TEST(ServerValueTest, Errors) {
  const struct {
    ServerFields fields;
    std::string error;
  } cases[] = {
      {{.transport = "HTTP", .url = "http://h"}, std::string(kBadTransport)},
      {{.transport = "stdio", .command = "  "}, std::string(kNoCommand)},
      {{.transport = "stdio"}, std::string(kNoCommand)},
      {{.transport = "http", .url = "ftp://h"}, std::string(kBadUrl)},
      {{.transport = "http", .url = "HTTP://h"}, std::string(kBadUrl)},
      {{.transport = "stdio", .command = "x", .env = "1 2=3"},
       "Variáveis de ambiente: nome de variável inválido (linha 1)"},
      {{.transport = "http", .url = "http://h", .headers = "a"}, "Cabeçalhos: use CHAVE=valor (linha 1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(server_value(c.fields).error(), c.error);
}

}  // namespace
}  // namespace tarvo::mcp
