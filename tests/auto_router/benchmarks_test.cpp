/*
 * Covers the model rankings from the raw reply to the answer of the command: parsing and trimming
 * entries, judging the age of the cache, fetching and storing, and serving the stored document.
 * The first tests call the parsing and decision functions directly. The Rankings fixture adds a
 * local HTTP server with prepared replies, reached through an environment variable, and a clock
 * set to a chosen time. A refresh fetches four rankings in turn and writes the cache file only
 * when all of them succeed.
 */
#include "auto_router/benchmarks.h"

#include "canned_server.h"
#include "router_env.h"

namespace tarvo::auto_router {
namespace {

using tarvo::testing::CannedHttpServer;
using tarvo::testing::CannedReply;

// Milliseconds; the same number must appear as updatedAt in the file that a refresh writes.
constexpr int64_t kNow = 1'800'000'000'000;

// Only the outer shape is judged: schemaVersion must be the integer 1, updatedAt a whole number of
// at least 0, and benchmarks an object. What is inside benchmarks is not checked, so
// "coding":"anything" passes, and so do additional members.
TEST(RankingsCache, Validity) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {R"({"schemaVersion":1,"updatedAt":0,"benchmarks":{}})", true},
      {R"({"schemaVersion":1,"updatedAt":5,"benchmarks":{"coding":"anything"},"more":1})", true},
      {R"({"schemaVersion":2,"updatedAt":0,"benchmarks":{}})", false},
      {R"({"schemaVersion":"1","updatedAt":0,"benchmarks":{}})", false},
      {R"({"schemaVersion":1.0,"updatedAt":0,"benchmarks":{}})", false},
      {R"({"schemaVersion":1,"updatedAt":-1,"benchmarks":{}})", false},
      {R"({"schemaVersion":1,"updatedAt":1.5,"benchmarks":{}})", false},
      {R"({"schemaVersion":1,"updatedAt":0,"benchmarks":[]})", false},
      {R"({"schemaVersion":1,"benchmarks":{}})", false},
      {R"([1])", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_cache(Json::parse(c.text)), c.valid) << c.text;
}

TEST(RankingsCache, StalenessAndRefresh) {
  // The limit itself still counts as fresh; one millisecond more is stale. A time stamp ahead of
  // the clock is fresh too, so a clock that was set back does not trigger a refresh.
  EXPECT_FALSE(is_stale(kNow, kNow - kStaleAfterMs));
  EXPECT_TRUE(is_stale(kNow, kNow - kStaleAfterMs - 1));
  EXPECT_FALSE(is_stale(kNow, kNow + 1000));
  EXPECT_FALSE(is_stale(-5, 0));
  // true and "force" refresh regardless of age, and "if-stale" only when the cache is stale.
  // Anything else, including "Force", the text "true" and the number 1, means no refresh and is
  // not an error.
  struct Case {
    std::optional<Json> refresh;
    bool stale, refreshes;
  } cases[] = {
      {std::nullopt, true, false}, {Json(true), false, true},     {Json(false), true, false},
      {Json("force"), false, true}, {Json("Force"), true, false}, {Json("true"), true, false},
      {Json("if-stale"), true, true}, {Json("if-stale"), false, false}, {Json(1), true, false},
  };
  for (const auto& c : cases) EXPECT_EQ(wants_refresh(c.refresh, c.stale), c.refreshes) << (c.refresh ? c.refresh->dump() : "none");
}

TEST(RankingsCache, EntryMapping) {
  Json data = Json::array();
  data.push_back({{"id", std::string(200, 'i')},
                  {"name", "Modelo é " + std::string(200, 'n')},
                  {"canonical_slug", "slug"},
                  {"context_length", 128000},
                  {"pricing", {{"prompt", "0.000003"}, {"completion", "0"}}},
                  {"supported_parameters", {"tools", "reasoning"}}});
  // Prices are accepted as text only, so the number 0.1 becomes null, as does the negative "-1". A
  // negative context length is dropped in the same way while the entry stays.
  data.push_back({{"id", "b"}, {"name", "B"}, {"context_length", -1}, {"pricing", {{"prompt", 0.1}, {"completion", "-1"}}}});
  data.push_back({{"id", "c"}, {"name", "C"}, {"context_length", 1.5}, {"pricing", {{"prompt", "inf"}, {"completion", "x"}}},
                  {"supported_parameters", "reasoning"}});
  // An entry without a name is left out but still uses up its place, hence the ranks 1, 2, 3, 5
  // below: a rank is the position in the reply, not in the result.
  data.push_back({{"id", "d"}});
  data.push_back({{"id", "e"}, {"name", "E"}, {"pricing", {{"prompt", "1e-6"}, {"completion", "NaN"}}}});
  const auto entries = read_ranking(kRankings[0], 200, Json{{"data", data}}.dump());
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 4u);
  std::vector<uint64_t> ranks;
  for (const Json& e : *entries) ranks.push_back(e["rank"].get<uint64_t>());
  EXPECT_EQ(ranks, (std::vector<uint64_t>{1, 2, 3, 5}));
  const Json& first = (*entries)[0];
  EXPECT_EQ(first["id"], std::string(180, 'i'));
  // The limit is 180 characters, not bytes: "Modelo é " has 9 characters in 10 bytes, which leaves
  // room for 171 more.
  EXPECT_EQ(first["name"], "Modelo é " + std::string(171, 'n'));
  // The first 79 characters end just after the key "id", before its long value. They show the keys
  // in alphabetical order and the price text "0" stored as the number 0.0.
  EXPECT_EQ(json::dump_compact(first).substr(0, 79),
            R"({"canonicalSlug":"slug","completionUsdPerToken":0.0,"contextLength":128000,"id")");
  EXPECT_EQ(first["promptUsdPerToken"], 0.000003);
  EXPECT_EQ(first["reasoning"], true);
  EXPECT_EQ(first["sort"], "coding-high-to-low");
  const Json& second = (*entries)[1];
  EXPECT_EQ(json::dump_compact(second),
            R"({"canonicalSlug":null,"completionUsdPerToken":null,"contextLength":null,"id":"b","name":"B","promptUsdPerToken":null,"rank":2,"reasoning":false,"sort":"coding-high-to-low"})");
  EXPECT_TRUE((*entries)[2]["promptUsdPerToken"].is_null());
  EXPECT_FALSE((*entries)[2]["reasoning"].get<bool>());
  EXPECT_EQ((*entries)[3]["promptUsdPerToken"], 1e-6);
  EXPECT_TRUE((*entries)[3]["completionUsdPerToken"].is_null());
}

// The surplus is cut from the end: of 1500 entries the first 1000 remain, so the last one has rank
// 1000.
TEST(RankingsCache, AtMostAThousandEntries) {
  Json data = Json::array();
  for (int i = 0; i < 1500; ++i) data.push_back({{"id", std::to_string(i)}, {"name", "m"}});
  const auto entries = read_ranking(kRankings[3], 200, Json{{"data", data}}.dump());
  ASSERT_EQ(entries->size(), 1000u);
  EXPECT_EQ(entries->back()["rank"], 1000);
}

// Each message names the ranking, because a refresh runs several and returns only one error. With
// status 429 the status is reported and not the body, and a "data" that is no array counts as a
// missing ranking.
TEST(RankingsCache, FailuresNameTheRanking) {
  EXPECT_EQ(read_ranking(kRankings[1], 200, "nope").error(), "resposta inválida do ranking agentic");
  EXPECT_EQ(read_ranking(kRankings[1], 429, R"({"error":{}})").error(),
            "OpenRouter respondeu HTTP 429 ao atualizar agentic");
  EXPECT_EQ(read_ranking(kRankings[2], 200, R"({"data":{}})").error(), "o ranking intelligence está ausente");
}

class Rankings : public RouterTest {
 protected:
  // Call this before a refresh, since it points the client at the new server. Calling it again
  // replaces the earlier server and its list of requests.
  void serve(std::vector<CannedReply> replies) {
    server_ = std::make_unique<CannedHttpServer>(std::move(replies));
    set_env("TARVO_OPENROUTER_URL", server_->url());
  }
  std::unique_ptr<CannedHttpServer> server_;
  ManualClock clock_{kNow};
};

TEST_F(Rankings, ARefreshWritesTheCacheCompactAndSorted) {
  // One reply is enough for four requests, because the server repeats its last one. The name comes
  // before the id here, so the sorted output cannot simply be the input order.
  serve({{.body = R"({"data":[{"name":"N","id":"a","supported_parameters":["reasoning"]}]})"}});
  const auto document = refresh_rankings(local(), "sk-or-key", clock_);
  ASSERT_TRUE(document) << document.error();
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 4u);
  const char* sorts[] = {"coding-high-to-low", "agentic-high-to-low", "intelligence-high-to-low", "latency-low-to-high"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(requests[i].starts_with("GET /api/v1/models?sort=" + std::string(sorts[i]) +
                                        "&limit=1000&output_modalities=text HTTP/1.1\r\n"))
        << requests[i];
    EXPECT_NE(requests[i].find("\r\nAuthorization: Bearer sk-or-key\r\n"), std::string::npos);
  }
  // The shared text stops inside the value of "sort", so each ranking below adds its own sort name
  // and the closing characters. The file lists rankings alphabetically, although they were
  // requested with coding first.
  const std::string entry = R"({"canonicalSlug":null,"completionUsdPerToken":null,"contextLength":null,"id":"a","name":"N","promptUsdPerToken":null,"rank":1,"reasoning":true,"sort":")";
  EXPECT_EQ(read_file(local() / "auto-router-benchmarks.json"),
            R"({"benchmarks":{"agentic":[)" + entry + R"(agentic-high-to-low"}],"coding":[)" + entry +
                R"(coding-high-to-low"}],"intelligence":[)" + entry + R"(intelligence-high-to-low"}],"latency":[)" +
                entry + R"(latency-low-to-high"}]},"schemaVersion":1,"source":"OpenRouter / Artificial Analysis indices","updatedAt":1800000000000})");
  // Served back as it is while fresh.
  const Json served =
      kBenchmarksAnswer.encode(get_auto_router_benchmarks_blocking(AppHandle(app_), std::nullopt, clock_).value());
  EXPECT_EQ(served["catalog"], Json::parse(read_file(local() / "auto-router-benchmarks.json")));
  EXPECT_EQ(served["stale"], false);
}

TEST_F(Rankings, AFailedRankingWritesNothing) {
  serve({{.status = 429, .body = R"({"error":{"message":"slow down"}})"}});
  EXPECT_EQ(refresh_rankings(local(), "k", clock_).error(), "OpenRouter respondeu HTTP 429 ao atualizar coding");
  // A single request shows that the refresh stops at the first failure and does not go on to the
  // other rankings.
  EXPECT_EQ(server_->requests().size(), 1u);
  EXPECT_FALSE(stdfs::exists(local() / "auto-router-benchmarks.json"));
  // The first ranking comes, the second stalls past the limit. A loaded
  // machine may not bring even the first within the shortest limit.
  std::string error;
  tarvo::testing::with_growing_limit(std::chrono::milliseconds(20), [&](auto second) {
    set_env("TARVO_TEST_ROUTER_SECOND_MS", std::to_string(second.count()));
    // The empty list is a valid ranking, so the first request succeeds; the second connection
    // stays open without an answer until the time limit ends it.
    serve({{.body = R"({"data":[]})"}, {.stall = true}});
    error = refresh_rankings(local(), "k", clock_).error();
    EXPECT_FALSE(stdfs::exists(local() / "auto-router-benchmarks.json"));
    // An error that ends in " coding" means the limit was too short even for the first reply, so
    // that attempt says nothing about the stall and does not count.
    return !error.ends_with(" coding");
  });
  EXPECT_EQ(error, "não foi possível atualizar o ranking agentic");
}

TEST_F(Rankings, TheCommandServesTheCacheAndAsksForAKeyToRefresh) {
  EXPECT_EQ(dump(call("get_auto_router_benchmarks")), R"({"catalog":null,"error":null,"stale":true})");
  EXPECT_EQ(dump(call("get_auto_router_benchmarks", Json{{"request", nullptr}})),
            R"({"catalog":null,"error":null,"stale":true})");
  // A missing cache counts as stale, so "if-stale" does ask for a refresh here and fails for want
  // of a key.
  EXPECT_EQ(call("get_auto_router_benchmarks", Json{{"request", {{"refresh", "if-stale"}}}}).error(), kRefreshNeedsKey);
  // The old document comes back with its key order and its unknown member "x" intact: serving
  // neither sorts nor filters it. With updatedAt 5 it is long stale, yet it is still returned when
  // no refresh is wanted.
  const std::string old = R"({"schemaVersion":1,"updatedAt":5,"benchmarks":{"coding":[]},"x":true})";
  write_file(local() / "auto-router-benchmarks.json", old);
  EXPECT_EQ(dump(call("get_auto_router_benchmarks", Json{{"request", {{"refresh", false}}}})),
            R"({"catalog":)" + old + R"(,"error":null,"stale":true})");
  write_file(local() / "auto-router-benchmarks.json", R"({"schemaVersion":2,"updatedAt":5,"benchmarks":{}})");
  EXPECT_EQ(dump(call("get_auto_router_benchmarks")), R"({"catalog":null,"error":null,"stale":true})");
  // Once a stored key file exists the error changes: the command now tries to read the key and
  // fails on the protected storage, not on a missing key.
  write_file(local() / "auto-router.dpapi", "vund-dpapi-v1:x");
  EXPECT_EQ(call("get_auto_router_benchmarks", Json{{"request", {{"refresh", true}}}}).error(),
            "armazenamento protegido indisponível nesta plataforma");
}

}  // namespace
}  // namespace tarvo::auto_router
