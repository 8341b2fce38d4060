#include "auto_router/decision.h"

#include <gtest/gtest.h>

namespace tarvo::auto_router {
namespace {

constexpr const char* kWhole =
    R"({"tier":"light","proposedTier":"light","benchmarkCategory":"coding","confidence":0.9,)"
    R"("inputTokens":12,"costUsd":0.0,"durationMs":5,"model":"m","source":"vovo-local"})";

TEST(RouterDecision, ReadsBackWhatItWrites) {
  const auto decision = read_router_decision(std::string_view(kWhole));
  ASSERT_TRUE(decision) << decision.error();
  EXPECT_EQ(json::dump_compact(kRouterDecision.encode(*decision)), kWhole);
  const auto array = read_router_decision(std::string_view(R"(["x","y","z",null,null,null,0,"m","s"])"));
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(json::dump_compact(kRouterDecision.encode(*array)),
            R"({"tier":"x","proposedTier":"y","benchmarkCategory":"z","confidence":null,"inputTokens":null,)"
            R"("costUsd":null,"durationMs":0,"model":"m","source":"s"})");
}

TEST(RouterDecision, ChecksTypesNotValues) {
  const std::string base = R"("proposedTier":"light","benchmarkCategory":"coding","model":"m","source":"s")";
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"{" + base + R"(,"tier":"whatever","durationMs":1})", true},
      {"{" + base + R"(,"tier":"t"})", false},  // no durationMs
      {"{" + base + R"(,"tier":"t","durationMs":1,"extra":[1]})", true},
      {"{" + base + R"(,"tier":"t","durationMs":1,"confidence":null,"costUsd":-2.5})", true},
      {"{" + base + R"(,"tier":"t","durationMs":1,"inputTokens":-3})", false},
      {"{" + base + R"(,"tier":"t","durationMs":1,"inputTokens":12.5})", false},
      {"{" + base + R"(,"tier":"t","durationMs":1.0})", false},
      {"{" + base + R"(,"tier":1,"durationMs":1})", false},
      {"{" + base + R"(,"tier":"t","tier":"t","durationMs":1})", false},  // a key given twice
      {R"(["x","y","z",null,null,null,0,"m"])", false},
      {R"(["x","y","z",null,null,null,0,"m","s",1])", false},
      {R"("light")", false},
      {"not json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_router_decision(std::string_view(c.text)).has_value(), c.valid) << c.text;
  const auto odd = read_router_decision(std::string_view("{" + base + R"(,"tier":"whatever","durationMs":1})"));
  EXPECT_EQ(odd->tier, "whatever");
  EXPECT_EQ(odd->confidence, std::nullopt);
}

}  // namespace
}  // namespace tarvo::auto_router
