/*
 * Checks how a chosen source file becomes JSON: the reader is picked by extension, TOML values are
 * mapped to JSON ones, and the server table is then taken from the result. Error texts are
 * compared whole, because they may give the kind and place of a problem but not the text that
 * caused it.
 */
#include "mcp/external_import/source_file.h"

#include <gtest/gtest.h>

#include "mcp/external_import/readers.h"
#include "testlib/test_env.h"

namespace tarvo::mcp::external_import {
namespace {

namespace stdfs = std::filesystem;

class SourceFileTest : public tarvo::testing::TempEnvTest {};

TEST_F(SourceFileTest, TomlKeepsNumberKinds) {
  const Json doc = read_toml_text(
                       "a = 1\nb = -2\nc = 1.5\nd = 3.0\ne = true\nf = [1, \"x\"]\ng = 1979-05-27T07:32:00Z\n"
                       "h = inf\n[t.u]\nv = \"w\"\n")
                       .value();
  // Whole floats keep their fraction (3.0), dates become text, and infinity becomes null because
  // JSON has no number for it.
  EXPECT_EQ(json::dump_sorted(doc),
            R"({"a":1,"b":-2,"c":1.5,"d":3.0,"e":true,"f":[1,"x"],"g":"1979-05-27T07:32:00Z","h":null,)"
            R"("t":{"u":{"v":"w"}}})");
  // The kinds matter later: conversion of an entry accepts only non-negative integers as timeouts
  // and refuses 10.0.
  EXPECT_TRUE(doc["a"].is_number_unsigned());
  EXPECT_TRUE(doc["b"].is_number_integer());
  EXPECT_TRUE(doc["d"].is_number_float());
}

TEST_F(SourceFileTest, ParseErrorsNameOnlyAKindAndAPlace) {
  EXPECT_EQ(read_toml_text("a = 1\na = 2\n").error(), "TOML inválido: chave ou tabela repetida (linha 2, coluna 5)");
  EXPECT_EQ(read_json_text("").error(), "JSON inválido: fim inesperado do texto (linha 1, coluna 0)");
  EXPECT_EQ(read_json_text("[1.]").error(), "JSON inválido: número inválido (linha 1, coluna 4)");
  EXPECT_EQ(read_json_text(R"(["\q-secret"])").error(),
            "JSON inválido: texto entre aspas inválido (linha 1, coluna 4)");
  EXPECT_EQ(read_json_text("[\"a\nb\"]").error(), "JSON inválido: texto entre aspas inválido (linha 2, coluna 0)");
  EXPECT_EQ(read_json_text("{x}").error(), "JSON inválido: sintaxe inválida (linha 1, coluna 2)");
  EXPECT_EQ(read_json_text(std::string(200, '[')).error(),
            "JSON inválido: aninhamento profundo demais (linha 1, coluna 128)");
}

TEST_F(SourceFileTest, ChoosesTheReaderByExtension) {
  EXPECT_TRUE(has_toml_extension("/x/config.toml"));
  EXPECT_TRUE(has_toml_extension("/x/config.ToMl"));
  EXPECT_FALSE(has_toml_extension("/x/.toml"));
  EXPECT_FALSE(has_toml_extension("/x/config.toml.bak"));
  EXPECT_FALSE(has_toml_extension("/x/toml"));

  // A leading dot makes this a name without an extension, so the content is read as JSON.
  write_file(root() / ".toml", R"({"mcpServers": {}})");
  EXPECT_TRUE(external_mcp_document(root() / ".toml"));
  write_file(root() / "a.json", "[1]");
  EXPECT_EQ(external_mcp_document(root() / "a.json").error(), kSourceNotObject);
  write_file(root() / "a.txt", "\xff");
  EXPECT_EQ(external_mcp_document(root() / "a.txt").error(),
            "não foi possível abrir o arquivo MCP: stream did not contain valid UTF-8");
  // Spaces plus the two braces come to exactly the limit, which is still accepted.
  write_file(root() / "max.json", std::string(kMaxSourceBytes - 2, ' ') + "{}");
  EXPECT_TRUE(external_mcp_document(root() / "max.json"));
  EXPECT_EQ(external_mcp_document(root() / "none.json").error(),
            "não foi possível ler o arquivo escolhido: No such file or directory (os error 2)");
}

TEST_F(SourceFileTest, FindsTheServerTable) {
  // A null table means a refusal is expected. `mcpServers` is preferred, and if it is present with
  // the wrong type there is no falling back to `mcp_servers`.
  const struct {
    const char* document;
    const char* table;
  } cases[] = {
      {R"({"mcpServers": {"b": 1, "a": 2}, "mcp_servers": {"c": 3}})", R"({"a":2,"b":1})"},
      {R"({"mcp_servers": {"c": 3}})", R"({"c":3})"},
      {R"({"mcpServers": [], "mcp_servers": {"c": 3}})", nullptr},
      {R"({"mcp_servers": "x"})", nullptr},
      {R"({})", nullptr},
  };
  for (const auto& c : cases) {
    auto table = external_mcp_servers(json::parse_json(c.document).value());
    if (c.table) {
      ASSERT_TRUE(table) << c.document;
      EXPECT_EQ(json::dump_compact(*table), c.table);
    } else {
      EXPECT_EQ(table.error(), kNoServerTable) << c.document;
    }
  }
}

}  // namespace
}  // namespace tarvo::mcp::external_import
