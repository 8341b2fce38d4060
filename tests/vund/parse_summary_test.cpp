/*
 * Feeds parse_summary whole outputs of an agent run, one JSON event per line, and checks the
 * answer or the error that comes back. A message_end event supplies a candidate answer, and a
 * terminal agent_end has to confirm it and may replace it. Only the public text of that message
 * counts; it is trimmed, limited in size and refused if it appears to contain a credential. The
 * helpers build such streams from the inside out: a message, the event around it, then the two
 * events together.
 */
#include "vund/conversation_history/parse_summary.h"

#include <gtest/gtest.h>

#include "testlib/test_env.h"

namespace tarvo::vund::conversation_history {
namespace {

// extra is raw JSON that brings its own leading comma and is spliced in after the role. The text
// goes through dump(), so quotes and line feeds in it are escaped and the event stays on one line.
std::string text_message(const std::string& text, const std::string& extra = "") {
  return R"({"role":"assistant")" + extra + R"(,"content":[{"type":"text","text":)" + Json(text).dump() + "}]}";
}
std::string message_end(const std::string& message) { return R"({"type":"message_end","message":)" + message + "}"; }
// terminal is raw JSON too, so a case can pass the boolean false or the string "true".
std::string agent_end(const std::string& messages, const char* terminal = "true") {
  return std::string(R"({"type":"agent_end","isTerminal":)") + terminal + R"(,"messages":[)" + messages + "]}";
}
// A complete, good stream answering `message`.
std::string stream(const std::string& message) { return message_end(message) + "\n" + agent_end(message) + "\n"; }

// The prefix lets one expected column hold both answers and errors without confusing them.
std::string answer_or_error(std::string_view output) {
  auto got = parse_summary(output);
  return got ? *got : "ERROR: " + got.error();
}
std::string error(std::string_view text) { return "ERROR: " + std::string(text); }

class ParseSummaryTest : public tarvo::testing::TempEnvTest {};

// One bad line spoils the output wherever it stands, and so does a failed message, even when a
// complete good stream follows it. Confirmation needs isTerminal to be the boolean true: false, a
// missing field and the string "true" all leave the answer unconfirmed. An empty errorMessage is
// no failure.
TEST_F(ParseSummaryTest, StreamOutcomes) {
  const std::string good = text_message("Resumo.");
  const struct {
    std::string output;
    std::string expected;
  } cases[] = {
      {stream(good), "Resumo."},
      {"\r\n  \n" + message_end(good) + "\r\n\n" + agent_end(good) + "\r\n", "Resumo."},
      {message_end(good) + "\n" + agent_end(good), "Resumo."},  // last line without a line feed
      {"", error(kNotConfirmed)},
      {stream(good) + "not json\n", error(kProtocolInvalid)},
      {"not json\n" + stream(good), error(kProtocolInvalid)},
      {message_end(good) + " x\n" + agent_end(good), error(kProtocolInvalid)},
      {R"({"type":"error"})"
       "\n" +
           stream(good),
       error(kModelFailed)},
      {message_end(text_message("meio", R"(,"stopReason":"length")")) + "\n" + stream(good), error(kModelFailed)},
      {stream(text_message("x", R"(,"errorMessage":"falhou")")), error(kModelFailed)},
      {stream(text_message("x", R"(,"errorMessage":"")")), "x"},
      {message_end(good) + "\n" + agent_end(good, "false") + "\n", error(kNotConfirmed)},
      {message_end(good) + "\n" + R"({"type":"agent_end","messages":[]})", error(kNotConfirmed)},
      {message_end(good) + "\n" + agent_end(good, "\"true\"") + "\n", error(kNotConfirmed)},
      // The terminal end's last assistant message replaces the candidate...
      {message_end(good) + "\n" + agent_end(text_message("a") + "," + text_message("b") + R"(,{"role":"user"})"), "b"},
      // ...unless it holds none.
      {message_end(good) + "\n" + agent_end(R"({"role":"user","content":"u"})"), "Resumo."},
      {stream(text_message("x", R"(,"channel":"analysis")")), error(kNotConfirmed)},
      {stream(text_message("x", R"(,"metadata":{"channel":"commentary"})")), error(kNotConfirmed)},
      {stream(text_message("x", R"(,"phase":"final_answer","channel":null)")), "x"},
      {stream(R"({"role":"assistant","content":"  texto simples  "})"), "texto simples"},
      {stream(R"({"role":"assistant","content":42})"), error(kEmptyOrTooLarge)},
  };
  for (const auto& c : cases) EXPECT_EQ(answer_or_error(c.output), c.expected) << c.output;
}

// A part labelled with a channel that is not public is left out, while the others are joined with
// a line feed. Empty parts and parts that are no text add nothing, not even a blank line. If no
// text remains, the answer counts as empty.
TEST_F(ParseSummaryTest, PublicTextParts) {
  auto parts = [](const std::string& list) { return stream(R"({"role":"assistant","content":[)" + list + "]}"); };
  // A textSignature is read as JSON only if it starts with "{" after any blanks. So "{broken"
  // removes its part because it cannot be read, while "opaque {...}" is taken as plain text and
  // the part stays.
  const struct {
    std::string parts;
    std::string expected;
  } cases[] = {
      {R"({"type":"text","text":"a","channel":"analysis"})", error(kEmptyOrTooLarge)},
      {R"({"type":"text","text":"a","channel":"analysis"},{"type":"text","text":"b","channel":"final"})", "b"},
      {R"({"type":"text","text":"a"},{"type":"image"},{"type":"text","text":"b"})", "a\nb"},
      {R"({"type":"text","text":""},{"type":"text","text":"b"})", "b"},
      {R"({"type":"text","text":"a","textSignature":"{\"phase\":\"thinking\"}"},{"type":"text","text":"b"})", "b"},
      {R"({"type":"text","text":"a","textSignature":" {\"phase\":\"final\"}"})", "a"},
      {R"({"type":"text","text":"a","textSignature":"{broken"},{"type":"text","text":"b"})", "b"},
      {R"({"type":"text","text":"a","textSignature":"opaque {\"phase\":\"x\"}"})", "a"},
      {R"({"type":"text","text":"a","metadata":{"channel":"final_answer"}})", "a"},
      {R"({"type":"text","text":5})", error(kEmptyOrTooLarge)},
  };
  for (const auto& c : cases) EXPECT_EQ(answer_or_error(parts(c.parts)), c.expected) << c.parts;
}

TEST_F(ParseSummaryTest, AnswerSizeIsCountedAfterTrimming) {
  const std::string exact(kMaxAnswer, 'a');
  // Five blank characters surround an answer of exactly kMaxAnswer bytes; it passes because they
  // are trimmed before the size is checked.
  EXPECT_EQ(answer_or_error(stream(text_message("  \n" + exact + "\n "))), exact);
  EXPECT_EQ(answer_or_error(stream(text_message(exact + "b"))), error(kEmptyOrTooLarge));
  EXPECT_EQ(answer_or_error(stream(text_message(" \n\t "))), error(kEmptyOrTooLarge));
}

TEST_F(ParseSummaryTest, CredentialScreen) {
  // The value of this variable has eight characters and is blocked in an answer. The next has
  // seven and passes, and the third passes although it is longer, as its name does not suggest a
  // secret.
  set_env("SOME_TOKEN_VALUE", "tok12345");
  set_env("MY_short_key", "1234567");
  set_env("HARMLESS", "public-value-123");
  // A label such as "password" is blocked only when "=" or ":" follows, with blanks allowed
  // between, so "the password is long" passes. Key prefixes need 16 characters after them, and 15
  // pass. The prefix must also start a word: "task-" contains "sk-" but passes, while "x:sk-" is
  // blocked because a colon comes before it.
  const struct {
    std::string text;
    bool blocked;
  } cases[] = {
      {"Defina PASSWORD \t = x", true},
      {"a password: x", true},
      {"Api Key=abc", true},
      {"client_secret:", true},
      {"the password is long", false},
      {"password", false},
      {"sem senha aqui", false},
      {"use Bearer abc", true},
      {"BEARER", false},
      {"chave sk-" + std::string(16, 'a'), true},
      {"chave sk-" + std::string(15, 'a'), false},
      {"chave SK-" + std::string(16, 'a') + " fim", true},
      {"chave task-" + std::string(16, 'a'), false},
      {"chave xai-" + std::string(16, 'a'), true},
      {"chave xai-" + std::string(15, 'a'), false},
      {"x:sk-" + std::string(16, 'a') + "é", true},
      {"contém tok12345 aqui", true},
      {"contém 1234567 aqui", false},
      {"contém public-value-123", false},
  };
  for (const auto& c : cases) {
    auto got = parse_summary(stream(text_message(c.text)));
    if (c.blocked) {
      EXPECT_EQ(got ? std::string("passed") : got.error(), kCredentialBlocked) << c.text;
    } else {
      // Text that passes comes back exactly as written, with nothing masked.
      EXPECT_EQ(got.value_or("blocked"), c.text) << c.text;
    }
  }
}

TEST(FailedMessage, Rules) {
  EXPECT_TRUE(failed_message(Json::parse(R"({"stopReason":"aborted"})")));
  EXPECT_TRUE(failed_message(Json::parse(R"({"stopReason":"error"})")));
  EXPECT_FALSE(failed_message(Json::parse(R"({"stopReason":"stop","errorMessage":""})")));
  // Only a string can be an error message, so a number is ignored, and a value that is no object
  // cannot be a failed message.
  EXPECT_FALSE(failed_message(Json::parse(R"({"errorMessage":5})")));
  EXPECT_FALSE(failed_message(Json::parse("[1]")));
  // Metadata that is no object carries no label and is ignored, but a phase that is present as a
  // list is refused even though it holds "final".
  EXPECT_TRUE(public_channels(Json::parse(R"({"metadata":5})")));
  EXPECT_FALSE(public_channels(Json::parse(R"({"phase":["final"]})")));
}

}  // namespace
}  // namespace tarvo::vund::conversation_history
