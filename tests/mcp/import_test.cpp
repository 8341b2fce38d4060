/*
 * Exercises the two import commands from a source file to the project document. The preview lists
 * each server with its transport, credentials, compatibility and whether the name is taken, and
 * writes nothing; the import takes a list of chosen names and adds them together or not at all.
 * Most tests write a source, sometimes a target as well, then compare the answer and the target's
 * bytes or inode. Several also make sure that secrets from either file stay out of error texts.
 */
#include "mcp/import.h"

#include "mcp/document.h"
#include "mcp/external_import/source_file.h"
#include "mcp/server_entry.h"
#include "mcp_env.h"

namespace tarvo::mcp {
namespace {

namespace stdfs = std::filesystem;

// One entry per case: an sse server, one with a secret, one that cannot be converted, three names
// that differ in case or order, one with an inner space and one with outer spaces.
constexpr const char* kClaudeFile = R"({"mcpServers": {
  "sse-one": {"type": "sse", "url": "https://h.example/sse"},
  "local": {"command": "npx", "args": ["-y", "pkg"], "env": {"TOKEN": "secret-token"}},
  "codex-only": {"url": "https://h", "http_headers_env_var": "HDRS"},
  "Beta": {"command": "b"}, "alpha": {"command": "a"}, "Alpha": {"command": "A"},
  "with space": {"command": "s"}, " padded ": {"command": "p"}}})";

class ImportTest : public testing::McpTest {
 protected:
  stdfs::path source() const { return root() / "claude.json"; }
  Json preview_request(const stdfs::path& file) const {
    // The project scope: no agent run per call.
    return project_request({{"sourcePath", file.string()}});
  }
  // The order and repeats in `names` are passed on unchanged; both affect the answer.
  Json import_request(const stdfs::path& file, Json names) const {
    Json r = preview_request(file);
    r["names"] = std::move(names);
    return r;
  }
  static std::vector<std::string> names_of(const Json& preview) {
    std::vector<std::string> out;
    for (const auto& c : preview["candidates"]) out.push_back(c["name"]);
    return out;
  }
  // An unknown name gives null, so a check on the result fails instead of matching another server.
  static Json candidate(const Json& preview, std::string_view name) {
    for (const auto& c : preview["candidates"]) {
      if (c["name"] == name) return c;
    }
    return nullptr;
  }
};

TEST_F(ImportTest, PreviewConvertsEveryServerAndCreatesNothing) {
  write_file(source(), kClaudeFile);
  // The source path may hold a %NAME% variable; the answer must give the expanded path.
  set_env("SRC", root().string());
  auto preview = call("preview_external_mcp_import", preview_request("%SRC%/claude.json"));
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ((*preview)["sourcePath"], source().string());
  EXPECT_EQ((*preview)["targetPath"], project_doc().string());
  // Names sort without regard to case, and "Alpha" goes before "alpha" when only case differs. A
  // plain byte order would put "Beta" ahead of "alpha".
  EXPECT_EQ(names_of(*preview), (std::vector<std::string>{" padded ", "Alpha", "alpha", "Beta", "codex-only", "local",
                                                          "sse-one", "with space"}));
  // Comparing the dumped text fixes the order of the keys too. The secret itself is not in the
  // answer, only the flag that there is one.
  EXPECT_EQ(json::dump_compact(candidate(*preview, "local")),
            R"({"name":"local","transport":"stdio","hasCredentials":true,"compatible":true,"warning":null,)"
            R"("alreadyExists":false})");
  const Json sse = candidate(*preview, "sse-one");
  EXPECT_EQ(sse["transport"], "sse");
  EXPECT_EQ(sse["hasCredentials"], false);
  // A server that cannot be converted is still listed, with the refusal text as its warning, so
  // one bad entry does not fail the preview.
  const Json codex = candidate(*preview, "codex-only");
  EXPECT_EQ(codex["transport"], "incompatível");
  EXPECT_EQ(codex["compatible"], false);
  EXPECT_EQ(codex["hasCredentials"], false);
  EXPECT_TRUE(codex["warning"].get<std::string>().starts_with("`http_headers_env_var` do Codex"));
  // Unlike a failed removal in project scope, a preview must not even create the .vund folder.
  EXPECT_FALSE(stdfs::exists(project_dir() / ".vund"));
}

TEST_F(ImportTest, ImportAddsAllOrNothing) {
  write_file(source(), kClaudeFile);
  write_file(project_doc(), R"({"mcpServers": {"alpha": {"keep": true}, "only-target": {}}})");
  const std::string before = read_file(project_doc());
  // Each list starts with a good name and ends with a bad one: not convertible, breaking the name
  // rule, or absent from the source. The good one must not be written either.
  for (const Json& names : {Json{"local", "codex-only"}, Json{"local", "with space"}, Json{"local", "gone"}}) {
    EXPECT_FALSE(call("import_external_mcp_servers", import_request(source(), names)));
    EXPECT_EQ(read_file(project_doc()), before) << names.dump();
  }
  EXPECT_EQ(call("import_external_mcp_servers", import_request(source(), {"codex-only"})).error(),
            "`codex-only`: `http_headers_env_var` do Codex não pode ser convertido com segurança; configure os "
            "cabeçalhos no Vund usando referências de ambiente");
  EXPECT_EQ(call("import_external_mcp_servers", import_request(source(), {"with space"})).error(), kNameRule);
  EXPECT_EQ(call("import_external_mcp_servers", import_request(source(), {"gone"})).error(),
            "o servidor `gone` não está mais no arquivo de origem");
  // The failed imports above must not leave a lock file.
  EXPECT_FALSE(stdfs::exists(project_dir() / ".vund" / "mcp.json.flock"));

  // "local" is listed twice: the first adds it, the second finds it taken, so it appears under
  // both `imported` and `skipped`. "alpha" is skipped because the target already has it. Both
  // lists follow the order of the request.
  auto imported =
      call("import_external_mcp_servers", import_request(source(), {"local", "alpha", " padded ", "local", "sse-one"}));
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(json::dump_compact(*imported), R"({"imported":["local"," padded ","sse-one"],"skipped":["alpha","local"],)"
                                           R"("configPath":")" +
                                               project_doc().string() + R"("})");
  const Json doc = read_config(project_doc()).value();
  // A skipped name keeps the target's own entry; nothing from the source is merged into it.
  EXPECT_EQ(doc["mcpServers"]["alpha"], Json({{"keep", true}}));
  EXPECT_EQ(json::dump_compact(doc["mcpServers"]["local"]),
            R"({"args":["-y","pkg"],"command":"npx","env":{"TOKEN":"secret-token"},"type":"stdio"})");
  // The outer spaces pass the name rule here and stay in the key, whereas save_mcp_server trims
  // them.
  EXPECT_EQ(doc["mcpServers"][" padded "]["command"], "p");

  // Only existing names: nothing is written.
  const ino_t written = inode_of(project_doc());
  EXPECT_EQ(call("import_external_mcp_servers", import_request(source(), {"local"})).value()["skipped"],
            Json({"local"}));
  EXPECT_EQ(inode_of(project_doc()), written);
  // Absent from the source but present in the target: skipped.
  EXPECT_EQ(call("import_external_mcp_servers", import_request(source(), {"only-target"})).value()["skipped"],
            Json({"only-target"}));
}

TEST_F(ImportTest, PreviewMarksExistingNamesAndRefusesABadTarget) {
  write_file(source(), kClaudeFile);
  // A name counts as taken whatever its value, even the number 1, but only on an exact match:
  // "ALPHA" does not take "alpha".
  write_file(project_doc(), R"({"mcpServers": {"local": 1, "ALPHA": {}}})");
  const Json preview = call("preview_external_mcp_import", preview_request(source())).value();
  EXPECT_EQ(candidate(preview, "local")["alreadyExists"], true);
  EXPECT_EQ(candidate(preview, "alpha")["alreadyExists"], false);

  write_file(project_doc(), R"({"mcpServers": {"x": {"env": {"K": "secret-target"}}}, oops})");
  const std::string error = call("preview_external_mcp_import", preview_request(source())).error();
  // Column 56 is the "o" of "oops". The text gives the place and none of the content, which holds
  // a secret.
  EXPECT_EQ(error, "a configuração MCP de destino contém JSON inválido: sintaxe inválida (linha 1, coluna 56)");
  // Valid JSON of the wrong shape gets a different message from text that does not parse.
  write_file(project_doc(), "[]");
  EXPECT_EQ(call("preview_external_mcp_import", preview_request(source())).error(),
            "a configuração MCP de destino não contém um objeto `mcpServers`");
}

TEST_F(ImportTest, SourceFileFailures) {
  const stdfs::path missing = root() / "missing.json";
  // The file does not exist either, so this shows that an empty selection is refused before the
  // path is looked at.
  EXPECT_EQ(call("import_external_mcp_servers", import_request(missing, Json::array())).error(), kNoNamesSelected);
  EXPECT_EQ(call("preview_external_mcp_import", preview_request(missing)).error(),
            "não foi possível validar o caminho do arquivo: No such file or directory (os error 2)");
  EXPECT_EQ(call("import_external_mcp_servers", import_request(missing, {"x"})).error(),
            "não foi possível validar o arquivo MCP escolhido: No such file or directory (os error 2)");

  // One byte over the limit. A directory given as the source gets the same refusal.
  write_file(source(), std::string(external_import::kMaxSourceBytes + 1, ' '));
  EXPECT_EQ(call("preview_external_mcp_import", preview_request(source())).error(), external_import::kSourceTooLarge);
  EXPECT_EQ(call("preview_external_mcp_import", preview_request(root())).error(), external_import::kSourceTooLarge);

  // Files that fail to parse: none of their bytes reach the text.
  write_file(source(), R"({"mcpServers": {"x": {"env": {"K": "secret-json"}}}} trailing-secret)");
  const std::string json_error = call("preview_external_mcp_import", preview_request(source())).error();
  // The first object ends at column 52, and column 54 is where the trailing text starts.
  EXPECT_EQ(json_error, "JSON inválido: conteúdo depois do valor (linha 1, coluna 54)");
  const stdfs::path toml = root() / "codex.toml";
  // The last value has no quotes, which is not valid TOML, and the parser stops right at the
  // secret.
  write_file(toml, "[mcp_servers.x]\ncommand = \"npx\"\ntoken = secret-toml\n");
  const std::string toml_error = call("preview_external_mcp_import", preview_request(toml)).error();
  // Only the line is fixed here; the column is left open.
  EXPECT_TRUE(toml_error.starts_with("TOML inválido: sintaxe inválida (linha 3, coluna ")) << toml_error;
  EXPECT_EQ(toml_error.find("secret"), std::string::npos);
}

TEST_F(ImportTest, CodexTomlWithACapitalExtensionConverts) {
  const stdfs::path toml = root() / "config.TOML";
  write_file(toml, "[mcp_servers.docs]\ncommand = \"uvx\"\nargs = [\"docs-mcp\"]\nstartup_timeout_sec = 20\n");
  // The capital extension must still choose the TOML reader, and the 20 seconds arrive in the
  // target as 20000 milliseconds.
  auto imported = call("import_external_mcp_servers", import_request(toml, {"docs"}));
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(json::dump_compact(read_config(project_doc()).value()["mcpServers"]["docs"]),
            R"({"args":["docs-mcp"],"command":"uvx","timeout":20000,"type":"stdio"})");
  // The import created this document, and a new one is private to its owner.
  EXPECT_EQ(mode_of(project_doc()), 0600);
}

TEST_F(ImportTest, TheLinksTargetChoosesTheReader) {
  write_file(source(), R"({"mcp_servers": {"j": {"command": "x"}}})");
  // The link's name says TOML but its target holds JSON. Choosing by the link's name would make
  // the read fail, so the path is resolved first, and the resolved path is the one reported.
  stdfs::create_symlink(source(), root() / "link.toml");
  const Json preview = call("preview_external_mcp_import", preview_request(root() / "link.toml")).value();
  EXPECT_EQ((*preview.find("sourcePath")), source().string());
  EXPECT_EQ(names_of(preview), std::vector<std::string>{"j"});
}

TEST_F(ImportTest, AnImportThatWouldOutgrowTheReadLimitWritesNothing) {
  // Written compactly by another program, the target is small; written
  // back indented, its deep list would pass the size every reader refuses.
  std::string deep = std::string(30, '[');
  // 150000 zeros take about 300 kB when packed. Indented, each sits on its own line behind 66
  // spaces, 6 for the key and 2 for each of the 30 lists, so about 69 bytes apiece and over 10 MB
  // in total.
  for (int i = 0; i < 150000; ++i) deep += i == 0 ? "0" : ",0";
  deep += std::string(30, ']');
  write_file(project_doc(), R"({"mcpServers": {"big": {"command": "x", "keep": )" + deep + "}}}");
  write_file(source(), R"({"mcpServers": {"local": {"command": "npx"}}})");
  const std::string before = read_file(project_doc());
  auto imported = call("import_external_mcp_servers", import_request(source(), {"local"}));
  ASSERT_FALSE(imported);
  // The size message follows the general write failure, so the limit is enforced on the way out
  // and not only when reading.
  EXPECT_EQ(imported.error(), std::string(kWriteFailed) + std::string(kTooLarge));
  EXPECT_EQ(read_file(project_doc()), before);
  // The target was readable before and must remain so; writing the larger text would have locked
  // the user out of their own configuration.
  EXPECT_TRUE(read_config(project_doc()));
}

}  // namespace
}  // namespace tarvo::mcp
