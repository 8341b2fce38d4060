/*
 * Checks how a Graphify graph is counted and summarised, and when the small record beside it is
 * read. The count tests pass text straight to count_graph and compare its failures with those of
 * json::parse_json, so both must word an error alike. The snapshot tests instead write real files
 * under the fixture's project folder and call again after each change, since every answer depends
 * on what is on disk at that moment.
 */
#include "graphify/snapshot.h"

#include <fcntl.h>
#include <unistd.h>

#include "graphify_env.h"

namespace tarvo::graphify {
namespace {

namespace stdfs = std::filesystem;

using testing::GraphifyTest;

constexpr const char* kNotAGraph = "O arquivo não contém um grafo Graphify reconhecido.";

// Only lists directly in the top-level object count: a list under "x" or an object inside an outer
// array gives nullopt, not zero. A "links" key hides "edges" even when it is null, and of two
// "links" keys the last wins, so [1] followed by [] gives 0 edges.
TEST(GraphCounts, TheNodeAndLinkLists) {
  struct Case {
    const char* text;
    std::optional<uint64_t> nodes, edges;
  } cases[] = {
      {R"({"nodes":[],"links":[]})", 0, 0},
      {R"({"nodes":[{"id":1}],"edges":[1,{"a":[2,3]}]})", 1, 2},
      {R"({"nodes":[[1],[2]],"links":null,"edges":[1,2]})", 2, std::nullopt},
      {R"({"nodes":{},"links":[]})", std::nullopt, 0},
      {R"([{"nodes":[]}])", std::nullopt, std::nullopt},
      {R"({"links":[1],"nodes":[1,2,3],"links":[]})", 3, 0},
      {R"({"x":{"nodes":[1],"links":[1]}})", std::nullopt, std::nullopt},
      {R"( {"nodes":[1e400],"links":[]} )", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto counts = count_graph(c.text);
    // 1e400 is beyond the range of a double, so this row must fail as a whole; its two nullopt
    // values are never compared.
    if (std::string_view(c.text).find("1e400") != std::string_view::npos) {
      EXPECT_FALSE(counts) << c.text;
      continue;
    }
    ASSERT_TRUE(counts) << c.text << ": " << counts.error();
    EXPECT_EQ(counts->nodes, c.nodes) << c.text;
    EXPECT_EQ(counts->edges, c.edges) << c.text;
  }
}

TEST(GraphCounts, SyntaxErrorsAreTheSharedReadersTexts) {
  using namespace std::string_literals;
  // A NUL byte ends the text for the one-pass reader, never for the shared one.
  for (const std::string& text : {""s, "{"s, "{\"nodes\":[]} x"s, "\xEF\xBB\xBF{}"s, "{\"nodes\":[\"\xff\"]}"s,
                                 "{\"nodes\":[{\"id\":\"a\",\"label\":\"A\"}],\"links\":[]}\0garbage"s,
                                 "{\"nodes\":[],\"links\":[]} \0"s}) {
    // The s suffix keeps the length of each literal, so bytes after an embedded NUL still belong
    // to the text.
    const auto counts = count_graph(text);
    const auto parsed = json::parse_json(text);
    ASSERT_FALSE(counts) << text;
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(counts.error(), parsed.error()) << text;
  }
  // The 200 opening and 200 closing brackets balance, which leaves the depth as the thing to
  // refuse.
  std::string deep(200, '[');
  deep += std::string(200, ']');
  EXPECT_EQ(count_graph("{\"nodes\":" + deep + ",\"links\":[]}").error(),
            json::parse_json("{\"nodes\":" + deep + ",\"links\":[]}").error());
}

class SnapshotTest : public GraphifyTest {
 protected:
  GraphSnapshot snapshot() { return graph_snapshot_for_project(project_dir(), graph()); }
};

TEST_F(SnapshotTest, AGraphOfExactlyTheLimitIsReadAndOneByteMoreIsNot) {
  // A sparse file: its zero bytes fail at the first one, so the answer shows
  // whether the file was read without reading 100 MiB of JSON.
  write_file(graph(), "");
  ASSERT_EQ(::truncate(graph().c_str(), static_cast<off_t>(kGraphLimit)), 0);
  const auto read = snapshot();
  EXPECT_EQ(read.error, "Não consegui validar o índice Graphify: expected value at line 1 column 1");
  EXPECT_EQ(read.bytes, kGraphLimit);
  // Past the limit the size is still reported, although the content is not read.
  ASSERT_EQ(::truncate(graph().c_str(), static_cast<off_t>(kGraphLimit + 1)), 0);
  const auto over = snapshot();
  EXPECT_EQ(over.error, "O índice ultrapassa o limite de 100 MB para inspeção do Tarvo.");
  EXPECT_EQ(over.bytes, kGraphLimit + 1);
  EXPECT_FALSE(over.ready);
}

TEST_F(SnapshotTest, AnEmptyOrNonGraphDocument) {
  write_file(graph(), "[]");
  const auto array = snapshot();
  EXPECT_FALSE(array.ready);
  EXPECT_EQ(array.error, kNotAGraph);
  EXPECT_EQ(array.bytes, 2u);
  EXPECT_FALSE(array.updated_at);
  // With no byte to point at, the error names column 0, where the zero-filled file above gave
  // column 1.
  write_file(graph(), "");
  EXPECT_EQ(snapshot().error, "Não consegui validar o índice Graphify: EOF while parsing a value at line 1 column 0");
}

TEST_F(SnapshotTest, TheRecordIsReadOnlyWhenSmallRegularAndJson) {
  write_file(record(), R"({"managedBy":"tarvo"})");
  EXPECT_EQ(read_graphify_metadata(project_dir()), Json::parse(R"({"managedBy":"tarvo"})"));
  // A bare number is accepted too: the reader asks for valid JSON, not for an object.
  write_file(record(), "1");
  EXPECT_EQ(read_graphify_metadata(project_dir()), Json(1));
  write_file(record(), "{");
  EXPECT_FALSE(read_graphify_metadata(project_dir()));
  std::string big = R"({"managedBy":"tarvo"})";
  // Trailing spaces keep the JSON valid, so only the size can decide: 4097 bytes are refused and
  // 4096 are accepted.
  big.resize(4097, ' ');
  write_file(record(), big);
  EXPECT_FALSE(read_graphify_metadata(project_dir()));
  big.resize(4096);
  write_file(record(), big);
  EXPECT_TRUE(read_graphify_metadata(project_dir()));
}

}  // namespace
}  // namespace tarvo::graphify
