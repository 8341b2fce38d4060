// get_graphify_status through tarvo-invoke, as the window asks it.
#include <fcntl.h>
#include <unistd.h>

#include "graphify_env.h"

namespace tarvo::graphify {
namespace {

namespace stdfs = std::filesystem;

using testing::GraphifyTest;

class StatusTest : public GraphifyTest {
 protected:
  // Runs the whole command and keeps its "graph" part, so each call sees the files as they are
  // now.
  Json graph_status() { return status()["graph"]; }
};

TEST_F(StatusTest, AProjectWithoutOutput) {
  const std::string folder = project_dir().string();
  const std::string uv = (testing::fake_uv_dir() / "uv.exe").string();
  // Comparing the dumped text also pins the order of the keys and that unknown values appear as
  // null instead of being left out. graphPath is given even though no graph exists yet.
  EXPECT_EQ(json::dump_compact(status()),
            R"({"projectPath":")" + folder + R"(","uvPath":")" + uv +
                R"(","uvAvailable":true,"uvVersion":"uv 0.6.0","package":"graphifyy[mcp]","version":null,)"
                R"("indexVerified":false,"graphPath":")" + folder + R"(/graphify-out/graph.json","graph":{"ready":false,)"
                R"("updatedAt":null,"bytes":null,"nodes":null,"edges":null,"error":null},"setupInProgress":false})");
}

TEST_F(StatusTest, ProjectPathsAreCheckedAsTyped) {
  write_file(root() / "file", "x");
  const struct {
    std::string path;
    const char* error;
  } cases[] = {
      {" \t", "Selecione um projeto para preparar o Graphify."},
      {" " + project_dir().string(), "A pasta do projeto não existe ou não está acessível."},
      {(root() / "file").string(), "O caminho selecionado não é uma pasta de projeto."},
  };
  // A path of blanks counts as no selection, but a real path is not trimmed: one leading space
  // makes it a folder that does not exist.
  for (const auto& c : cases) EXPECT_EQ(invoke("get_graphify_status", {{"projectPath", c.path}}).error, c.error);
}

TEST_F(StatusTest, UnsafeEntriesUnderTheOutputFolder) {
  stdfs::create_directories(root() / "real");
  // The link's target holds a valid graph, so following the link would give ready and a size; the
  // null bytes below show that it was not followed.
  write_file(root() / "real" / "graph.json", R"({"nodes":[],"links":[]})");
  stdfs::create_directory_symlink(root() / "real", project_dir() / "graphify-out");
  Json shown = graph_status();
  EXPECT_EQ(shown["error"], "graphify-out é um link simbólico ou junction; não li nem conectei o destino.");
  EXPECT_EQ(shown["bytes"], nullptr);

  // Removes the link itself and leaves its target, so that a real output folder can take its
  // place.
  stdfs::remove(project_dir() / "graphify-out");
  write_file(graph(), R"({"nodes":[],"links":[]})");
  // A folder stands where the record belongs. The graph beside it is valid, yet the bad record
  // alone keeps it from being ready.
  stdfs::create_directories(record());
  shown = graph_status();
  EXPECT_EQ(shown["ready"], false);
  EXPECT_EQ(shown["error"],
            "graphify-out/tarvo-integration.json precisa ser um arquivo regular; não li nem conectei o destino.");
}

TEST_F(StatusTest, AGraphPastTheLimitIsNotRead) {
  write_file(graph(), "");
  // 100 * 1024 * 1024 + 1 = 104857601, one byte past the limit; extending an empty file avoids
  // writing that much data.
  ASSERT_EQ(::truncate(graph().c_str(), 104857601), 0);
  const Json shown = graph_status();
  EXPECT_EQ(shown["error"], "O índice ultrapassa o limite de 100 MB para inspeção do Tarvo.");
  EXPECT_EQ(shown["bytes"], 104857601);
  EXPECT_EQ(shown["ready"], false);
}

TEST_F(StatusTest, TheLinksElseEdgesRule) {
  // Without a "links" key the edges are counted from "edges", here 2.
  write_file(graph(), R"({"nodes":[1],"edges":[1,2]})");
  Json shown = graph_status();
  EXPECT_EQ(shown["ready"], true);
  EXPECT_EQ(shown["nodes"], 1);
  EXPECT_EQ(shown["edges"], 2);
  EXPECT_TRUE(shown["updatedAt"].is_number_unsigned());
  // A null "links" still counts as present, so "edges" is ignored and the graph is not recognised.
  // The node count and the 40 bytes of the file are reported all the same, while updatedAt stays
  // null.
  write_file(graph(), R"({"nodes":[1],"links":null,"edges":[1,2]})");
  shown = graph_status();
  EXPECT_EQ(json::dump_compact(shown),
            R"({"ready":false,"updatedAt":null,"bytes":40,"nodes":1,"edges":null,)"
            R"("error":"O arquivo não contém um grafo Graphify reconhecido."})");
}

TEST_F(StatusTest, TheRecordDecidesVerifiedAndVersion) {
  write_file(graph(), R"({"nodes":[],"links":[]})");
  const std::string current = R"({"managedBy":"tarvo","package":"graphifyy[mcp]","policyVersion":"1","version":"0.9.90"})";
  write_file(record(), current);
  Json s = status();
  EXPECT_EQ(s["indexVerified"], true);
  EXPECT_EQ(s["version"], "0.9.90");
  // policyVersion is now the number 1 instead of the string "1". That is enough to lose the
  // verification, but the version is still shown from the record.
  write_file(record(), R"({"managedBy":"tarvo","package":"graphifyy[mcp]","policyVersion":1,"version":"0.9.90"})");
  s = status();
  EXPECT_EQ(s["indexVerified"], false);
  EXPECT_EQ(s["version"], "0.9.90");
  std::string padded = current;
  // One byte over the record's limit of 4096, so the same content is treated as no record and the
  // version goes too.
  padded.resize(4097, ' ');
  write_file(record(), padded);
  s = status();
  EXPECT_EQ(s["indexVerified"], false);
  EXPECT_EQ(s["version"], nullptr);
  // Verification needs the graph as well as the record; the version needs the record alone.
  stdfs::remove(graph());
  write_file(record(), current);
  s = status();
  EXPECT_EQ(s["indexVerified"], false);
  EXPECT_EQ(s["version"], "0.9.90");
}

TEST_F(StatusTest, TheUvLookupAndProbe) {
  // The uv found under the home folder is the last resort, reached through USERPROFILE.
  const auto fallback = home() / ".local" / "bin" / "uv.exe";
  stdfs::create_directories(fallback.parent_path());
  stdfs::copy_file(testing::fake_uv_dir() / "uv.exe", fallback);
  set_env("USERPROFILE", home().string());
  // With PATH unset the lookup finds nothing, although the fallback exists; with a PATH that
  // merely lacks uv.exe, the fallback is used.
  EXPECT_EQ(invoke("get_graphify_status", project(), {{"PATH", std::nullopt}}).value.value()["uvPath"], nullptr);
  EXPECT_EQ(invoke("get_graphify_status", project(), {{"PATH", "/usr/bin:/bin"}}).value.value()["uvPath"],
            fallback.string());
  // A file named uv is not looked for.
  write_script(root() / "bin" / "uv", "#!/bin/sh\necho uv 1\n");
  // Takes the fallback away, so that a null path can only mean that the file named uv was passed
  // over.
  unset_env("USERPROFILE");
  EXPECT_EQ(invoke("get_graphify_status", project(), {{"PATH", (root() / "bin").string()}}).value.value()["uvPath"],
            nullptr);

  // Three ways to give no version: a failing exit, blank output, and an answer slower than the
  // probe waits. In each, the path found is still reported but uv counts as unavailable.
  const struct {
    const char* name;
    const char* value;
  } silent[] = {{"FAKE_UV_VERSION_EXIT", "1"}, {"FAKE_UV_VERSION_OUT", " \n"}, {"FAKE_UV_VERSION_SLEEP", "20"}};
  for (const auto& c : silent) {
    // The shortened probe limit keeps the slow case from holding up the test.
    const Json s = invoke("get_graphify_status", project(),
                          {{c.name, c.value}, {"TARVO_TEST_GRAPHIFY_PROBE_MS", "500"}})
                       .value.value();
    EXPECT_EQ(s["uvPath"], (testing::fake_uv_dir() / "uv.exe").string()) << c.name;
    EXPECT_EQ(s["uvAvailable"], false) << c.name;
    EXPECT_EQ(s["uvVersion"], nullptr) << c.name;
  }
  // A version without end is no version, long before the probe's limit.
  const Json endless = invoke("get_graphify_status", project(), {{"FAKE_UV_VERSION_ENDLESS", "1"}}).value.value();
  EXPECT_EQ(endless["uvAvailable"], false);
  EXPECT_EQ(endless["uvVersion"], nullptr);
}

}  // namespace
}  // namespace tarvo::graphify
