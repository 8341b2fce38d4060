/*
 * Checks when a project's index yields a ready-made MCP server entry, and when an existing entry
 * is recognised as that same one. The preset is requested through tarvo-invoke, while
 * is_managed_graphify_mcp_config is called directly in the test process. The answers depend on the
 * graph, the integration record beside it and the uv found on PATH. The last test joins both
 * halves: a preset is saved, listed again and must come back marked.
 */
#include "graphify/managed_mcp.h"
#include "graphify/preset.h"

#include "graphify_env.h"

namespace tarvo::graphify {
namespace {

namespace stdfs = std::filesystem;

using testing::GraphifyTest;

// With this record a graph counts as current; the same text with policyVersion "2" is answered as
// outdated.
constexpr const char* kCurrent = R"({"managedBy":"tarvo","package":"graphifyy[mcp]","policyVersion":"1"})";

class PresetTest : public GraphifyTest {
 protected:
  // This must be the file that the fixture's PATH finds first, because the preset's command is
  // compared with it.
  std::string uv() const { return (testing::fake_uv_dir() / "uv.exe").string(); }
  std::string graph_text() const { return graph().string(); }
  // The entry as the MCP configuration saves the preset.
  Json saved_entry() const {
    // The shape differs from the preset's: "type" stands for "transport", and env is an object
    // where the preset has the text "GRAPHIFY_NO_AUTO_REFRESH=1".
    return {{"type", "stdio"},
            {"command", uv()},
            {"args", {"tool", "run", "--from", "graphifyy[mcp]==0.9.87", "graphify-mcp", graph_text()}},
            {"cwd", project_dir().string()},
            {"env", {{"GRAPHIFY_NO_AUTO_REFRESH", "1"}}},
            {"timeout", 30000}};
  }
  // Both files are needed, since a graph without its record is refused as outdated.
  void ready_graph() {
    write_file(graph(), R"({"nodes":[],"links":[]})");
    write_file(record(), kCurrent);
  }
};

// The steps build on each other: no graph, a graph without "links", a recognised graph without a
// record, a record of another policy version, and at last both as required.
TEST_F(PresetTest, OnlyAVerifiedGraphGetsAPreset) {
  EXPECT_EQ(invoke("get_graphify_mcp_preset", project()).error, "O índice Graphify ainda não está pronto neste projeto.");
  write_file(graph(), R"({"nodes":[]})");
  EXPECT_EQ(invoke("get_graphify_mcp_preset", project()).error, "O arquivo não contém um grafo Graphify reconhecido.");
  write_file(graph(), R"({"nodes":[],"links":[]})");
  const std::string outdated =
      "Este índice Graphify é antigo ou não foi validado pelas exclusões atuais. Atualize o índice antes de conectar "
      "ao Vund.";
  EXPECT_EQ(invoke("get_graphify_mcp_preset", project()).error, outdated);
  write_file(record(), R"({"managedBy":"tarvo","package":"graphifyy[mcp]","policyVersion":"2"})");
  EXPECT_EQ(invoke("get_graphify_mcp_preset", project()).error, outdated);

  write_file(record(), kCurrent);
  const std::string folder = project_dir().string();
  EXPECT_EQ(json::dump_compact(invoke("get_graphify_mcp_preset", project()).value.value()),
            R"({"args":["tool","run","--from","graphifyy[mcp]==0.9.87","graphify-mcp",")" + graph_text() +
                R"("],"command":")" + uv() + R"(","cwd":")" + folder +
                R"(","env":"GRAPHIFY_NO_AUTO_REFRESH=1","name":"tarvo-graphify","projectPath":")" + folder +
                R"(","scope":"project","timeout":30000,"transport":"stdio"})");
  // Without a uv the preset still names one.
  EXPECT_EQ(invoke("get_graphify_mcp_preset", project(), {{"PATH", "/usr/bin:/bin"}}).value.value()["command"], "uv");
}

// Each row changes one thing in a saved entry. Links are followed before paths are compared, so
// the two link rows stay managed, but an added description or variable ends it. The number's kind
// counts too: 30000.0 is refused although it equals 30000.
TEST_F(PresetTest, TheManagedEntryTable) {
  stdfs::create_symlink(testing::fake_uv_dir() / "uv.exe", root() / "uv-link");
  stdfs::create_directory_symlink(project_dir(), root() / "project-link");
  const struct {
    const char* what;
    std::function<void(Json&)> change;
    bool managed;
  } cases[] = {
      {"as saved", [](Json&) {}, true},
      {"enabled true", [](Json& e) { e["enabled"] = true; }, true},
      {"enabled false", [](Json& e) { e["enabled"] = false; }, false},
      {"timeout 30000.0", [](Json& e) { e["timeout"] = 30000.0; }, false},
      {"an extra key", [](Json& e) { e["description"] = "x"; }, false},
      {"an extra env", [](Json& e) { e["env"]["X"] = "1"; }, false},
      {"type sse", [](Json& e) { e["type"] = "sse"; }, false},
      {"no type", [](Json& e) { e.erase("type"); }, false},
      {"five args", [](Json& e) { e["args"].erase(5); }, false},
      {"command through a link", [this](Json& e) { e["command"] = (root() / "uv-link").string(); }, true},
      {"cwd through a link", [this](Json& e) { e["cwd"] = (root() / "project-link").string(); }, true},
      {"relative cwd", [](Json& e) { e["cwd"] = "project"; }, false},
      {"another uv", [](Json& e) { e["command"] = "/usr/bin/uv"; }, false},
      {"command not a text", [](Json& e) { e["command"] = 1; }, false},
  };
  for (const auto& c : cases) {
    // A fresh entry per row keeps one change from leaking into the next.
    Json entry = saved_entry();
    c.change(entry);
    EXPECT_EQ(is_managed_graphify_mcp_config(project_dir(), entry), c.managed) << c.what;
  }
  EXPECT_FALSE(is_managed_graphify_mcp_config(project_dir(), Json::array()));
  // Without a uv there is no command to match, so the entry is not managed, even though the preset
  // itself falls back to plain "uv".
  set_path("/usr/bin:/bin");
  EXPECT_FALSE(is_managed_graphify_mcp_config(project_dir(), saved_entry())) << "no uv";
  // With uv back on the path, the removed project folder is the one reason left for the refusal.
  set_path(testing::fake_uv_dir().string());
  const Json entry = saved_entry();
  stdfs::remove_all(project_dir());
  EXPECT_FALSE(is_managed_graphify_mcp_config(project_dir(), entry)) << "a deleted project";
}

TEST_F(PresetTest, TheMcpListingMarksASavedPreset) {
  ready_graph();
  set_env("FAKE_VUND_CONFIG_DIR", (root() / "agent").string());
  // The preset doubles as the request for ensure_mcp_server; just the binary is added to it.
  Json request = invoke("get_graphify_mcp_preset", project()).value.value();
  request["binary"] = (tarvo::testing::fixture_bin() / "vund").string();
  const auto saved = invoke("ensure_mcp_server", {{"request", request}});
  ASSERT_TRUE(saved.value) << saved.error;
  const auto listed = invoke("list_mcp_servers", {{"request", {{"binary", request["binary"]}, {"projectPath", project_dir().string()}}}});
  ASSERT_TRUE(listed.value) << listed.error;
  // Without this flag the loop would pass on a listing that lacks the entry altogether.
  bool seen = false;
  for (const auto& row : (*listed.value)["servers"]) {
    if (row["name"] != "tarvo-graphify") continue;
    seen = true;
    EXPECT_EQ(row["managedGraphifyConfig"], true) << row.dump();
  }
  EXPECT_TRUE(seen) << listed.value->dump();
}

}  // namespace
}  // namespace tarvo::graphify
