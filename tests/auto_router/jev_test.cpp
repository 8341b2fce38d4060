#include "auto_router/jev.h"

#include "auto_router/choice.h"
#include "canned_server.h"
#include "support/text.h"
#include "router_env.h"

namespace tarvo::auto_router {
namespace {

using tarvo::testing::CannedHttpServer;
using tarvo::testing::CannedReply;

constexpr std::string_view kKey = "sk-or-v1-0123456789abcdef";

std::string body_of(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }

TEST(JevRequest, TheBodyHasItsKeysInByteOrder) {
  EXPECT_EQ(
      decision_request_body("refatore \"isto\""),
      R"({"model":"typesafe/jev-1.13","questions":{"benchmark":{"criteria":{"agentic":"Tarefa longa que exige ferramentas e verificação em várias etapas.","coding":"Implementar, corrigir, revisar ou testar código.","intelligence":"Pergunta, escrita, pesquisa ou análise geral."},"instructions":"Escolha o tipo de evidência mais aplicável à tarefa, sem escolher fornecedor ou modelo.","type":"choice"},"complexity":{"criteria":{"complex":"Arquitetura, investigação difícil, múltiplos subsistemas, planejamento longo ou depuração ambígua.","light":"Mudança pequena e localizada, pergunta direta, explicação curta ou tarefa rotineira.","standard":"Trabalho normal de código, análise ou escrita que exige algumas etapas e entendimento de contexto."},"instructions":"Classifique apenas a complexidade cognitiva necessária para concluir o pedido.","type":"choice"}},"state":"refatore \"isto\""})");
}

TEST(JevAnswer, ReadsTheDecision) {
  struct Case {
    std::string body;
    double threshold;
    std::string decision;  // or the error text
  } cases[] = {
      {R"({"answers":{"complexity":{"choice":"complex","confidence":0.8},"benchmark":{"choice":"agentic"}},"usage":{"input_tokens":120,"cost":0.0004},"model":"typesafe/jev-1.13-b"})",
       0.62,
       R"({"tier":"complex","proposedTier":"complex","benchmarkCategory":"agentic","confidence":0.8,"inputTokens":120,"costUsd":0.0004,"durationMs":7,"model":"typesafe/jev-1.13-b","source":"jev"})"},
      {R"({"answers":{"complexity":{"choice":"light","confidence":0.5}}})", 0.3,
       R"({"tier":"light","proposedTier":"light","benchmarkCategory":"intelligence","confidence":0.5,"inputTokens":null,"costUsd":null,"durationMs":7,"model":"typesafe/jev-1.13","source":"jev"})"},
      {R"({"answers":{"complexity":{"choice":"light","confidence":0.94},"benchmark":{"choice":"Coding"}},"usage":{"input_tokens":-3,"cost":0}})",
       2,
       R"({"tier":"uncertain","proposedTier":"light","benchmarkCategory":"intelligence","confidence":0.94,"inputTokens":null,"costUsd":0.0,"durationMs":7,"model":"typesafe/jev-1.13","source":"jev"})"},
      {R"({"answers":{"complexity":{"choice":"standard","confidence":1.7}},"usage":{"input_tokens":12.5}})", 0.62,
       R"({"tier":"standard","proposedTier":"standard","benchmarkCategory":"intelligence","confidence":1.0,"inputTokens":null,"costUsd":null,"durationMs":7,"model":"typesafe/jev-1.13","source":"jev"})"},
      {R"({"answers":{"complexity":{"choice":"standard","confidence":"0.9"}},"model":5})", 0.62,
       R"({"tier":"uncertain","proposedTier":"standard","benchmarkCategory":"intelligence","confidence":null,"inputTokens":null,"costUsd":null,"durationMs":7,"model":"typesafe/jev-1.13","source":"jev"})"},
      {R"({"answers":{"complexity":{"choice":"light","confidence":-1}}})", 0.62,
       R"({"tier":"uncertain","proposedTier":"light","benchmarkCategory":"intelligence","confidence":0.0,"inputTokens":null,"costUsd":null,"durationMs":7,"model":"typesafe/jev-1.13","source":"jev"})"},
      {R"({"answers":{"complexity":{"choice":"Light","confidence":1}}})", 0.62, std::string(kJevBadTier)},
      {R"({"answers":{}})", 0.62, std::string(kJevBadTier)},
      {"<html>", 0.62, std::string(kJevBadAnswer)},
  };
  for (const auto& c : cases) {
    const auto decision = read_jev_answer(200, c.body, kKey, c.threshold, 7);
    EXPECT_EQ(decision ? json::dump_compact(kRouterDecision.encode(*decision)) : decision.error(), c.decision)
        << c.body;
  }
}

TEST(JevAnswer, AFailedStatusShowsTheServiceMessageWithoutTheKey) {
  const std::string key(kKey);
  const std::string message = "chave " + key + " inválida; repito " + key + std::string(400, '!');
  const auto failed = read_jev_answer(401, Json{{"error", {{"message", message}}}}.dump(), key, 0.62, 0);
  const std::string expected = "chave [chave ocultada] inválida; repito [chave ocultada]" + std::string(400, '!');
  EXPECT_EQ(failed.error(), "OpenRouter respondeu HTTP 401: " + text::take_chars(expected, 300));
  EXPECT_EQ(failed.error().find(key), std::string::npos);
  EXPECT_EQ(read_jev_answer(503, R"({"error":{"message":7}})", key, 0.62, 0).error(),
            "OpenRouter respondeu HTTP 503: falha no OpenRouter");
  EXPECT_EQ(read_jev_answer(500, "Internal Server Error", key, 0.62, 0).error(), kJevBadAnswer);
}

class Jev : public RouterTest {
 protected:
  void serve(std::vector<CannedReply> replies) {
    server_ = std::make_unique<CannedHttpServer>(std::move(replies));
    set_env("TARVO_OPENROUTER_URL", server_->url() + "/");
  }
  std::unique_ptr<CannedHttpServer> server_;
};

TEST_F(Jev, SendsTheDecisionRequest) {
  serve({{.body = R"({"answers":{"complexity":{"choice":"light","confidence":0.9}}})"}});
  const auto decision = classify("  corrija o teste\n", kKey, 0.62);
  ASSERT_TRUE(decision) << decision.error();
  EXPECT_EQ(decision->tier, "light");
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with("POST /api/alpha/decisions HTTP/1.1\r\n")) << requests[0];
  EXPECT_NE(requests[0].find("\r\nAuthorization: Bearer sk-or-v1-0123456789abcdef\r\n"), std::string::npos);
  EXPECT_NE(requests[0].find("\r\nContent-Type: application/json\r\n"), std::string::npos);
  EXPECT_EQ(body_of(requests[0]), decision_request_body("corrija o teste"));
}

TEST_F(Jev, FailuresOfTheExchange) {
  serve({{.status = 401, .body = R"({"error":{"message":"bad key sk-or-v1-0123456789abcdef"}})"}});
  EXPECT_EQ(classify("x", kKey, 0.62).error(), "OpenRouter respondeu HTTP 401: bad key [chave ocultada]");
  serve({{.status = 500, .body = "oops"}});
  EXPECT_EQ(classify("x", kKey, 0.62).error(), kJevBadAnswer);
  serve({{.status = 302, .body = "{}", .headers = "Location: http://127.0.0.1:9/elsewhere\r\n"}});
  EXPECT_EQ(classify("x", kKey, 0.62).error(), "OpenRouter respondeu HTTP 302: falha no OpenRouter");
  EXPECT_EQ(server_->requests().size(), 1u);
}

TEST_F(Jev, AStallEndsAtTheLimit) {
  serve({{.stall = true}});
  // The connection's limit is the same short one: a loaded machine may not
  // connect within the shortest, which is not the stall being tested.
  std::string error;
  tarvo::testing::with_growing_limit(std::chrono::milliseconds(40), [&](auto second) {
    set_env("TARVO_TEST_ROUTER_SECOND_MS", std::to_string(second.count()));
    error = classify("x", kKey, 0.62).error();
    return error != kJevUnreachable;
  });
  EXPECT_EQ(error, kJevTimedOut);
  set_env("TARVO_TEST_ROUTER_SECOND_MS", "40");
  set_env("TARVO_OPENROUTER_URL", "http://127.0.0.1:9");
  EXPECT_EQ(classify("x", kKey, 0.62).error(), kJevUnreachable);
  set_env("TARVO_OPENROUTER_URL", "http://example.com");
  EXPECT_EQ(classify("x", kKey, 0.62).error(), kNoJevClient);
}

TEST_F(Jev, ThePromptIsCheckedBeforeAnythingIsSent) {
  serve({{.body = "{}"}});
  EXPECT_EQ(classify(" \t\n", kKey, 0.62).error(), kEmptyPrompt);
  std::string two_byte;
  for (int i = 0; i < 7800; ++i) two_byte += "é";
  EXPECT_NE(classify(two_byte, kKey, 0.62).error(), kLongPrompt);
  EXPECT_EQ(classify(std::string(7801, 'a'), kKey, 0.62).error(), kLongPrompt);
  EXPECT_EQ(classify(" " + std::string(7800, 'a'), kKey, 0.62).error(), kLongPrompt);
  EXPECT_EQ(server_->requests().size(), 1u);
}

TEST_F(Jev, WithoutAKeyTheRemoteModeAsksForOne) {
  for (const Json& mode : {Json(nullptr), Json("Vovo-local"), Json(" vovo-local"), Json("jev")}) {
    Json request = {{"prompt", "  "}, {"classifierMode", mode}};
    EXPECT_EQ(call("classify_auto_prompt", Json{{"request", request}}).error(), kRemoteNeedsKey) << mode;
  }
  EXPECT_EQ(call("test_auto_router").error(), "cadastre uma chave do OpenRouter antes de testar o Jev");
}

}  // namespace
}  // namespace tarvo::auto_router
