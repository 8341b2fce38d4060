#include "provider_accounts/login_text.h"

#include <gtest/gtest.h>

namespace tarvo::provider_accounts {
namespace {

Transcript of(std::string text) {
  Transcript transcript;
  transcript.text = std::move(text);
  return transcript;
}

TEST(LoginText, AnswersAreHiddenAndControlsDropped) {
  struct Case {
    std::string transcript;
    std::vector<std::string> answers;
    std::string shown;
  } cases[] = {
      {"key: s3cr3t\nok s3cr3t", {"s3cr3t"}, "key: [credencial ocultada]\nok [credencial ocultada]"},
      // A one-letter answer hides the letter everywhere, inside words too.
      {"abc", {"b"}, "a[credencial ocultada]c"},
      // Answers are looked for in what was printed, never in the markers.
      {"xy", {"x", "a"}, "[credencial ocultada]y"},
      // A later answer that holds an earlier one is hidden whole, not just
      // the part the earlier one covers.
      {"user: ana\nsenha: ana-2024\n", {"ana", "ana-2024"}, "user: [credencial ocultada]\nsenha: [credencial ocultada]\n"},
      {"senha: ana-2024\n", {"na-2", "ana-2024"}, "senha: [credencial ocultada]\n"},
      {"a\rb\x07" "c\x1b[31md\te\x7f" "f\u0085g", {}, "abc[31md\tefg"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_output(of(c.transcript), c.answers), c.shown) << c.transcript;
}

// Answers echoed so that they overlap ("abc", then "cde", as "abcde") are
// hidden under one marker, no byte of either left; answers that only touch
// keep a marker each.
TEST(LoginText, AnswersThatOverlapShowNoByteOfEither) {
  const struct {
    std::string transcript;
    std::vector<std::string> answers;
    std::string shown;
  } cases[] = {
      {"abcde", {"abc", "cde"}, "[credencial ocultada]"},
      {"abcde", {"cde", "abc"}, "[credencial ocultada]"},
      {"senha: pass123word\n", {"pass123", "123word"}, "senha: [credencial ocultada]\n"},
      {"x abcdefg y", {"abc", "cde", "efg"}, "x [credencial ocultada] y"},
      {"x abcd y", {"bcd", "ab"}, "x [credencial ocultada] y"},
      {"aaa", {"aa"}, "[credencial ocultada]"},
      {"x abcdef y", {"abc", "def"}, "x [credencial ocultada][credencial ocultada] y"},
  };
  for (const auto& c : cases) {
    Transcript t;
    t.append(c.transcript);
    EXPECT_EQ(shown_output(t, c.answers), c.shown) << c.transcript;  // still open
    t.end(Stream::out);
    t.end(Stream::err);
    EXPECT_EQ(shown_output(t, c.answers), c.shown) << c.transcript;
  }
  // While the echo comes, the start of the overlapping answer is held back.
  Transcript t;
  t.append("senha: abcd");
  EXPECT_EQ(shown_output(t, {"abc", "cde"}), "senha: [credencial ocultada]");
}

TEST(LoginText, TheCutKeepsTheNewestBytesOnACharacterBoundary) {
  Transcript t;
  t.append(std::string(kTranscriptBytes - 1, 'a'));
  EXPECT_FALSE(t.cut);
  t.append("\xc3\xa9z");  // "éz": the oldest byte and then the split "é" go
  EXPECT_TRUE(t.cut);
  EXPECT_LE(t.text.size(), kTranscriptBytes);
  EXPECT_EQ(t.text.size(), kTranscriptBytes);
  EXPECT_TRUE(t.text.ends_with("a\xc3\xa9z"));
  // A cut inside a character drops the whole character.
  Transcript split;
  split.append("\xc3\xa9" + std::string(kTranscriptBytes - 1, 'a'));
  EXPECT_EQ(split.text, std::string(kTranscriptBytes - 1, 'a'));
}

// A character a read split is decoded whole once its stream goes on, each
// stream on its own; one its stream ended inside becomes U+FFFD. A line not
// ended yet stays in one piece at the end: the other stream's text goes
// before it.
TEST(LoginText, ACharacterSplitBetweenReadsWaitsForItsStream) {
  Transcript t;
  t.append("a\xc3", Stream::out);
  t.append("b\xe2\x82", Stream::err);
  EXPECT_EQ(t.text, "ba");
  t.append("\xa9", Stream::out);
  t.append("\xac", Stream::err);
  EXPECT_EQ(t.text, "b\xe2\x82\xac" "a\xc3\xa9");
  t.append("c\xf0\x9f", Stream::out);
  t.append("\xff", Stream::err);  // never a character: shown at once
  t.end(Stream::err);
  EXPECT_EQ(t.text, "b\xe2\x82\xac\xef\xbf\xbd" "a\xc3\xa9" "c");
  t.end(Stream::out);
  EXPECT_EQ(t.text, "b\xe2\x82\xac\xef\xbf\xbd" "a\xc3\xa9" "c\xef\xbf\xbd");
}

// A read can end inside a character: an answer echoed across two reads is
// still found whole, whichever character the reads split.
TEST(LoginText, AnAnswerSplitBetweenReadsInsideACharacterStaysHidden) {
  const std::string answer = "senha\xc3\xa7\xc3\xa3o\xe2\x82\xac" "9";  // "senhação€9"
  for (size_t split = 1; split < answer.size(); ++split) {
    Transcript t;
    t.append("chave: " + answer.substr(0, split));
    t.append(answer.substr(split) + "\n");
    EXPECT_EQ(shown_output(t, {answer}), "chave: [credencial ocultada]\n") << split;
  }
}

// The transcript is read 1,024 bytes at a time: an echo of an answer that a
// read split is looked at in between, and none of it shows before the rest
// comes. Once the streams ended, what is there is all there is.
TEST(LoginText, AnAnswerSplitBetweenReadsShowsNothingOfItInBetween) {
  const std::string answer = "sk-s3cr3t-9";
  for (size_t split = 2; split < answer.size(); ++split) {
    Transcript t;
    t.append("chave: " + answer.substr(0, split), Stream::err);
    EXPECT_EQ(shown_output(t, {answer}), "chave: ") << split;
    t.append(answer.substr(split) + "\n", Stream::err);
    EXPECT_EQ(shown_output(t, {answer}), "chave: [credencial ocultada]\n") << split;
  }
  Transcript ended;
  ended.append("chave: sk-s3", Stream::out);
  ended.end(Stream::out);
  ended.end(Stream::err);
  EXPECT_EQ(shown_output(ended, {answer}), "chave: sk-s3");
}

// The two streams come in one transcript: an answer that one of them echoes
// across two reads is still found whole when the other writes in between,
// and none of it shows meanwhile.
TEST(LoginText, AnAnswerEchoedOnOneStreamStaysHiddenWhileTheOtherWrites) {
  const std::string answer = "sk-s3cr3t-9";
  for (size_t split = 2; split < answer.size(); ++split) {
    Transcript t;
    t.append("chave: " + answer.substr(0, split), Stream::out);
    t.append("aviso\n", Stream::err);
    EXPECT_EQ(shown_output(t, {answer}), "aviso\nchave: ") << split;
    t.append(answer.substr(split) + "\n", Stream::out);
    EXPECT_EQ(shown_output(t, {answer}), "aviso\nchave: [credencial ocultada]\n") << split;
    // The other stream's line not ended either: the echo's line goes before it.
    Transcript both;
    both.append("aviso", Stream::err);
    both.append("chave: " + answer.substr(0, split), Stream::out);
    EXPECT_EQ(shown_output(both, {answer}), "chave: aviso") << split;
    both.append(answer.substr(split) + "\n", Stream::out);
    both.append(" fim\n", Stream::err);
    EXPECT_EQ(shown_output(both, {answer}), "chave: [credencial ocultada]\naviso fim\n") << split;
  }
}

TEST(LoginText, AnAnswerCutInHalfByTheTrimStaysHidden) {
  Transcript t;
  t.append("s3cr3t" + std::string(kTranscriptBytes - 4, '.'));  // the cut leaves "cr3t..." at the front
  ASSERT_TRUE(t.cut);
  ASSERT_TRUE(t.text.starts_with("cr3t")) << t.text.substr(0, 10);
  const std::string shown = shown_output(t, {"s3cr3t"});
  EXPECT_TRUE(shown.starts_with("[credencial ocultada]...")) << shown.substr(0, 30);
  EXPECT_EQ(shown.find("cr3t"), std::string::npos);
}

// Only what was typed is hidden: kept text that begins like the tail of an
// answer, with other bytes before the cut, is ordinary output.
TEST(LoginText, TextThatOnlyLooksLikeACutAnswerStays) {
  const struct {
    std::string dropped;  // what the cut takes away
    std::vector<std::string> answers;
    std::string shown_start;
  } cases[] = {
      {"xx", {"ab"}, "b..."},
      {"xa", {"ab"}, "[credencial ocultada]..."},
      {"a", {"zz", "ab"}, "[credencial ocultada]..."},
      // Markers put in by earlier answers before the cut move the cut with them.
      {std::string(9000, 'q') + "a", {"q", "ab"}, "[credencial ocultada]..."},
  };
  for (const auto& c : cases) {
    Transcript t;
    t.append(c.dropped);
    t.append("b" + std::string(kTranscriptBytes - 1, '.'));
    ASSERT_TRUE(t.cut);
    ASSERT_TRUE(t.text.starts_with("b.")) << c.dropped.size();
    const std::string shown = shown_output(t, c.answers);
    EXPECT_EQ(shown.substr(0, c.shown_start.size()), c.shown_start) << c.dropped.substr(c.dropped.size() - 2);
    EXPECT_EQ(shown.size(), c.shown_start.size() + kTranscriptBytes - 4) << c.dropped.substr(c.dropped.size() - 2);
  }
}

}  // namespace
}  // namespace tarvo::provider_accounts
