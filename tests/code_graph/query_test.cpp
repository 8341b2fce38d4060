// query_graphify_graph through tarvo-invoke: each table of cases runs in
// one process over small graph files written here.
#include "code_graph/query.h"

#include <gtest/gtest.h>

#include "graph_env.h"

namespace tarvo::code_graph {
namespace {

using testing::GraphTest;
namespace stdfs = std::filesystem;

class QueryTest : public GraphTest {
 protected:
  // `more` is a copy, so adding the path leaves the caller's value alone. Without it the call asks
  // for the overview.
  Json args(const stdfs::path& project, Json more = Json::object()) {
    more["projectPath"] = project.string();
    return more;
  }
};

std::vector<std::string> ids(const Json& nodes) {
  std::vector<std::string> out;
  for (const auto& node : nodes) out.push_back(node["id"].get<std::string>());
  return out;
}

TEST_F(QueryTest, GraphRulesSeenThroughTheViews) {
  // Six nodes remain: the second `a` and the node without an id drop out, while 7 and 7.0 give the
  // distinct ids `7` and `7.0`. The communities are 3, 2 and -1, where -1 gathers 3.5, 1e16, the
  // text "3" and a written -1. Three links remain, a-7, a-a and b-7, because `zz` is no node and
  // `edges` is ignored beside `links`.
  const auto p = project_with("rules", R"({
    "nodes": [
      {"id": "a", "label": "Primeiro", "community": 3.0, "source_file": "x.py"},
      {"id": "a", "label": "Segundo"},
      ["b", "   ", 3.5, null, null, "y.py"],
      {"id": 7, "label": " x ", "community": 2},
      {"id": 7.0, "community": 1e16},
      {"id": "s", "community": "3"},
      {"id": "m", "community": -1},
      {"label": "sem id"}
    ],
    "links": [["a", "7"], {"source": "a", "target": "a", "relation": "self"}, {"source": "b", "target": 7},
              {"source": "7.0", "target": "zz"}],
    "edges": [{"source": "a", "target": "b"}]
  })");
  const auto replies = invoke_all({args(p, {{"nodeId", "a"}}), args(p, {{"nodeId", "7.0"}}),
                                   args(p, {{"community", -1}}), args(p), args(p, {{"nodeId", "b"}})});
  const Json& a = replies[0]["ok"];
  ASSERT_TRUE(a.is_object()) << replies[0];
  EXPECT_EQ(a["center"]["label"], "Primeiro");  // the first node with an id wins
  EXPECT_EQ(a["center"]["community"], 3);
  EXPECT_EQ(a["center"]["degree"], 2);  // the self-link counts once
  EXPECT_EQ(ids(a["nodes"]), std::vector<std::string>{"7"});
  EXPECT_EQ(a["nodes"][0]["label"], " x ");
  EXPECT_EQ(a["totals"], (Json{{"communities", 3}, {"edges", 3}, {"nodes", 6}}));
  EXPECT_EQ(replies[1]["ok"]["center"]["id"], "7.0");
  EXPECT_EQ(replies[1]["ok"]["center"]["degree"], 0);
  const Json& none = replies[2]["ok"];
  // b leads with its one link; the other three have none and follow in text order.
  EXPECT_EQ(ids(none["nodes"]), (std::vector<std::string>{"b", "7.0", "m", "s"}));
  EXPECT_EQ(none["nodes"][0]["label"], "b");  // a blank label gives the id
  EXPECT_EQ(none["community"]["nodeCount"], 4);
  const Json& overview = replies[3]["ok"];
  // Index 2 is the last of three communities: -1 with four nodes comes first, then 2 and 3 with
  // one each. The self-link on `a` is the one internal edge.
  EXPECT_EQ(overview["communities"][2], (Json{{"id", 3}, {"internalEdges", 1}, {"name", nullptr},
                                              {"nodeCount", 1}, {"topFiles", {"x.py"}}}));
  // The smaller community id is given as source whatever the link's direction: a-7 runs from
  // community 3 to 2 but comes out as 2 to 3.
  EXPECT_EQ(overview["communityEdges"],
            (Json{{{"count", 1}, {"source", -1}, {"target", 2}}, {{"count", 1}, {"source", 2}, {"target", 3}}}));
  // The link names its target as the number 7 and gives no relation; the reply has the id as text
  // and the default `related`.
  EXPECT_EQ(replies[4]["ok"]["edges"][0], (Json{{"confidence", nullptr}, {"relation", "related"},
                                                 {"source", "b"}, {"target", "7"}}));
}

TEST_F(QueryTest, LinksWinOverEdgesEvenWhenEmpty) {
  // An empty `links` list is an answer in itself, zero edges, and `edges` is not consulted. A null
  // one counts as absent, so the next graph uses its single edge.
  const auto p = project_with("links", R"({"nodes":[["a"],["b"]],"links":[],"edges":[["a","b"]]})");
  const auto q = project_with("edges", R"({"nodes":[["a"],["b"]],"links":null,"edges":[["a","b"]]})");
  // Lists before the nodes: the links wait for them and come out the same.
  const auto r = project_with("late-nodes", R"({"links":[["a","b"],["b","x"]],"edges":[["a","a"]],"nodes":[["a"],["b"]]})");
  // The edge has already been read when the empty `links` turns up at the end, and it must then be
  // given up: the total is 0, not 1.
  const auto e = project_with("late-links", R"({"edges":[["a","b"]],"nodes":[["a"],["b"]],"links":[]})");
  const auto replies = invoke_all({args(p), args(q), args(r, {{"nodeId", "a"}}), args(e)});
  EXPECT_EQ(replies[0]["ok"]["totals"]["edges"], 0);
  EXPECT_EQ(replies[1]["ok"]["totals"]["edges"], 1);
  EXPECT_EQ(replies[2]["ok"]["totals"]["edges"], 1);
  EXPECT_EQ(ids(replies[2]["ok"]["nodes"]), std::vector<std::string>{"b"});
  EXPECT_EQ(replies[3]["ok"]["totals"]["edges"], 0);
}

TEST_F(QueryTest, TopFilesAndCommunityNames) {
  // b.py, B.py and a.py have two nodes each and fill the three places; c.py and d.py have one. The
  // tie is settled without regard to case, and then B goes before b; plain byte order would put
  // B.py ahead of a.py. For the name, the blank one on node 2 is passed over and node 3 comes
  // before node 5.
  const auto p = project_with("files", R"({"nodes":[
    {"id":"1","community":4,"source_file":"b.py"}, {"id":"2","community":4,"source_file":"B.py","community_name":"  "},
    {"id":"3","community":4,"source_file":"b.py","community_name":"Núcleo"}, {"id":"4","community":4,"source_file":"a.py"},
    {"id":"5","community":4,"source_file":"a.py","community_name":"Outro"}, {"id":"6","community":4,"source_file":"d.py"},
    {"id":"7","community":4,"source_file":"c.py"}, {"id":"8","community":4,"source_file":"B.py"}],"links":[]})");
  const Json reply = invoke(args(p, {{"community", 4}}));
  EXPECT_EQ(reply["ok"]["community"]["topFiles"], (Json{"a.py", "B.py", "b.py"}));
  EXPECT_EQ(reply["ok"]["community"]["name"], "Núcleo");
}

TEST_F(QueryTest, SearchRanksComeBackInOrderWhateverTheDegrees) {
  // x, u, s and hub have three links each and `a` has none, so ranking by degree would put `a`
  // last. It comes first as the exact label, followed by the label that starts with the query
  // (AuthService), the one that contains it (UserAuth) and the match in the file path (x).
  const auto p = project_with("search", R"({"nodes":[
    {"id":"x","label":"x","source_file":"src/auth.py"}, {"id":"u","label":"UserAuth"},
    {"id":"s","label":"AuthService"}, {"id":"a","label":"Auth"}, {"id":"hub","label":"hub"}],
    "links":[["x","hub"],["x","u"],["x","s"],["u","hub"],["u","s"],["s","hub"]]})");
  const auto replies = invoke_all({args(p, {{"query", "  Auth "}}), args(p, {{"query", "auth"}, {"limit", 1}}),
                                   args(p, {{"query", " "}, {"nodeId", ""}, {"community", 9}}),
                                   args(p, {{"query", "AUTH"}, {"nodeId", " "}})});
  const Json& search = replies[0]["ok"];
  EXPECT_EQ(ids(search["nodes"]), (std::vector<std::string>{"a", "s", "u", "x"}));
  EXPECT_EQ(search["query"], "Auth");
  EXPECT_EQ(search["total"], 4);
  EXPECT_EQ(search["truncated"], false);
  EXPECT_EQ(ids(replies[1]["ok"]["nodes"]), std::vector<std::string>{"a"});
  EXPECT_EQ(replies[1]["ok"]["total"], 4);
  EXPECT_EQ(replies[1]["ok"]["truncated"], true);
  EXPECT_EQ(replies[2]["ok"]["mode"], "community");  // a blank query and an empty id fall through
  EXPECT_EQ(replies[2]["ok"]["community"], nullptr);
  EXPECT_EQ(replies[2]["ok"]["total"], 0);
  EXPECT_EQ(replies[2]["ok"]["truncated"], false);
  EXPECT_EQ(replies[3]["error"], kNodeGone);  // an id of one space is a neighbourhood query
}

TEST_F(QueryTest, NeighbourhoodEdgesAndOrder) {
  // c and b share four links, one of them a repeat that the reply lists once, which leaves three
  // triples.
  const auto p = project_with("hood", R"({"nodes":[["c","Centro"],["b","Beta"],["a","Alfa"],["z","Zeta"],["o","Só"]],
    "links":[["c","b","calls"],["c","b","calls"],["b","c","calls"],["c","b","uses"],["c","a"],["a","z"],["a","z"],
             ["b","a"],["z","c"],["o","o"]]})");
  const auto replies = invoke_all({args(p, {{"nodeId", "c"}}), args(p, {{"nodeId", "o"}}),
                                   args(p, {{"nodeId", "c"}, {"limit", 1}})});
  const Json& hood = replies[0]["ok"];
  // b by four edges, then a and z by one each: a has the larger degree.
  EXPECT_EQ(ids(hood["nodes"]), (std::vector<std::string>{"b", "a", "z"}));
  EXPECT_EQ(hood["total"], 3);
  std::vector<std::string> triples;
  for (const auto& e : hood["edges"]) {
    triples.push_back(e["source"].get<std::string>() + ">" + e["target"].get<std::string>() + ":" +
                      e["relation"].get<std::string>());
  }
  // Links that touch c come first, in file order; then those between its neighbours, with b-a
  // before a-z although the file has them the other way round.
  EXPECT_EQ(triples, (std::vector<std::string>{"c>b:calls", "b>c:calls", "c>b:uses", "c>a:related", "z>c:related",
                                               "b>a:related", "a>z:related"}));
  const Json& alone = replies[1]["ok"];
  EXPECT_EQ(alone["nodes"], Json::array());
  EXPECT_EQ(alone["total"], 0);
  // The self-link is listed, but it doesn't make the node its own neighbour.
  EXPECT_EQ(alone["edges"].size(), 1u);
  EXPECT_EQ(replies[2]["ok"]["truncated"], true);
  EXPECT_EQ(ids(replies[2]["ok"]["nodes"]), std::vector<std::string>{"b"});
  // With b alone kept, the edges to a and z go too, leaving the three between c and b.
  EXPECT_EQ(replies[2]["ok"]["edges"].size(), 3u);
}

TEST_F(QueryTest, LimitsAndTheOverviewOf61Communities) {
  std::string nodes;
  for (int i = 0; i < 61; ++i) {
    // `k <= 250` gives community 0 a total of 251 nodes, past both the 50 listed by default and
    // the 200 listed at most. The other 60 communities get one node each.
    for (int k = 0; k <= (i == 0 ? 250 : 0); ++k) {
      nodes += (nodes.empty() ? "" : ",") + Json{{"id", std::to_string(i) + "-" + std::to_string(k)},
                                                 {"community", i}}.dump();
    }
  }
  const auto p = project_with("many", R"({"nodes":[)" + nodes + R"(],"links":[]})");
  const auto replies = invoke_all({args(p), args(p, {{"limit", 0}}), args(p, {{"limit", 1000}}),
                                   args(p, {{"limit", 1}}), args(p, {{"community", 0}}),
                                   args(p, {{"community", 0}, {"limit", 1000}}),
                                   args(p, {{"query", "0-"}, {"limit", 1000}})});
  EXPECT_EQ(replies[0]["ok"]["communities"].size(), 60u);
  EXPECT_EQ(replies[0]["ok"]["total"], 61);
  EXPECT_EQ(replies[0]["ok"]["truncated"], true);
  // A limit of 0 gives the same 60 as no limit at all, while 1000 lets all 61 through and so
  // clears `truncated`.
  EXPECT_EQ(replies[1]["ok"]["communities"].size(), 60u);
  EXPECT_EQ(replies[2]["ok"]["communities"].size(), 61u);
  EXPECT_EQ(replies[2]["ok"]["truncated"], false);
  EXPECT_EQ(replies[3]["ok"]["communities"].size(), 1u);
  EXPECT_EQ(replies[3]["ok"]["communities"][0]["id"], 0);
  EXPECT_EQ(replies[4]["ok"]["nodes"].size(), 50u);
  EXPECT_EQ(replies[4]["ok"]["total"], 251);
  EXPECT_EQ(replies[5]["ok"]["nodes"].size(), 200u);
  EXPECT_EQ(replies[6]["ok"]["nodes"].size(), 200u);
  EXPECT_EQ(replies[6]["ok"]["truncated"], true);
}

TEST_F(QueryTest, KeysComeOutInByteOrder) {
  const auto p = project_with("keys", R"({"nodes":[{"id":"n","community_name":"G","community":1,"file_type":"code",
    "source_file":"n.py","source_location":"L9","label":"N"}],"links":[{"source":"n","target":"n","confidence":"EXTRACTED"}]})");
  const Json reply = invoke(args(p, {{"nodeId", "n"}}));
  const std::string text = json::dump_compact(reply["ok"]);
  const std::string path = json::dump_compact(Json(stdfs::canonical(p).string()));
  // Head and tail are compared apart because the path between them depends on where the test runs.
  // The tail is matched as a prefix, since updatedAt holds the file's own time. `line` 9 is
  // derived from the location `L9`.
  EXPECT_EQ(text.substr(0, text.find(",\"projectPath\"")),
            R"({"center":{"community":1,"communityName":"G","degree":1,"fileType":"code","id":"n","label":"N",)"
            R"("line":9,"sourceFile":"n.py","sourceLocation":"L9"},"edges":[{"confidence":"EXTRACTED",)"
            R"("relation":"related","source":"n","target":"n"}],"mode":"neighborhood","nodes":[])");
  const std::string tail = text.substr(text.find(",\"projectPath\""));
  EXPECT_TRUE(tail.starts_with(",\"projectPath\":" + path +
                               R"(,"total":0,"totals":{"communities":1,"edges":1,"nodes":1},"truncated":false,"updatedAt":)"))
      << tail;
}

TEST(SourceLine, ReadsTheLeadingLineNumber) {
  // Leading white space is skipped, U+3000 included, then one L of either case, and digits are
  // read up to the first other character. Zero is no line. The largest value taken is
  // 9007199254740991, which is 2^53 - 1; the twenty nines exceed even 64 bits and must not wrap
  // round into a valid number.
  const struct {
    std::string location;
    std::optional<uint64_t> line;
  } cases[] = {
      {"L42", 42},
      {"l7-9", 7},
      {" 12:3", 12},
      {"\u3000\tL5", 5},
      {"abc", std::nullopt},
      {"L0", std::nullopt},
      {"L", std::nullopt},
      {"LL3", std::nullopt},
      {"", std::nullopt},
      {"9007199254740991", 9007199254740991},
      {"9007199254740992", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"007x", 7},
  };
  for (const auto& c : cases) EXPECT_EQ(source_line(c.location), c.line) << c.location;
}

}  // namespace
}  // namespace tarvo::code_graph
