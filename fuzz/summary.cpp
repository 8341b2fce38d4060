// The summary run's reader and the credential screen.
//
// Mode 0: any output through parse_summary gives one of its five refusals
// or a trimmed answer of 1 to 131072 bytes that passes the screen. Mode 1:
// an event stream built from the input (the answer text fuzzed, with or
// without a failure, the terminal event, a private channel, CRLF line
// ends) gives exactly the answer or refusal it should. Mode 2: the screen
// against an oracle written apart from it (ICU's white space, a token walk).
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "fuzz_support.h"
#include "support/text.h"
#include "vund/conversation_history/parse_summary.h"

namespace {

using tarvo::Json;
using tarvo::fuzz::shown;
namespace ch = tarvo::vund::conversation_history;

// Set in the environment by LLVMFuzzerInitialize and appended to answers by check_built. It has no
// token prefix and no listed word, so by itself it can trip only the environment part of the
// oracle, whose minimum of 8 bytes it exceeds.
constexpr const char* kSecretValue = "fuzz-secret-value-0042";

const std::set<std::string_view> kRefusals = {ch::kProtocolInvalid, ch::kModelFailed, ch::kNotConfirmed,
                                              ch::kEmptyOrTooLarge, ch::kCredentialBlocked};

bool token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

bool credential_oracle(std::string_view text) {
  const std::string lower = ascii_lower(text);
  if (lower.find("bearer ") != std::string::npos) return true;
  for (std::string_view word : {"api_key", "api-key", "api key", "access_token", "refresh_token", "password",
                                "client_secret"}) {
    // The search goes on after a miss: in "password list, password = x" the first hit has no sign
    // after it, but the second does.
    for (size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) {
      int32_t i = static_cast<int32_t>(at + word.size());
      const auto n = static_cast<int32_t>(lower.size());
      while (i < n) {
        int32_t next = i;
        UChar32 c;
        U8_NEXT(lower.data(), next, n, c);
        // A character that is not white space, or an ill-formed byte, stops the skip with i still
        // in front of it, so the test below sees that very byte. "api_key : x" is caught; a word
        // at the end of the text is not.
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        i = next;
      }
      if (i < n && (lower[i] == ':' || lower[i] == '=')) return true;
    }
  }
  for (size_t i = 0; i < text.size();) {
    if (!token_char(text[i])) {
      ++i;
      continue;
    }
    // A token is the longest run of token characters, so a prefix counts only at its start:
    // "task-" followed by 20 digits begins with "t" and is not caught for its inner "sk-".
    size_t end = i;
    while (end < text.size() && token_char(text[end])) ++end;
    const std::string token = ascii_lower(text.substr(i, end - i));
    // Three bytes of prefix and at least 16 more; the "xai-" test below asks for 4 and 16.
    if (token.size() >= 19 && (token.starts_with("sk-") || token.starts_with("pk-") || token.starts_with("rk-"))) {
      return true;
    }
    if (token.size() >= 20 && token.starts_with("xai-")) return true;
    i = end;
  }
  // The environment is read on each call, so whatever the process inherited counts as well as the
  // value set at start.
  for (char** entry = ::environ; *entry; ++entry) {
    const std::string_view pair(*entry);
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    std::string name(pair.substr(0, eq));
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    const std::string_view value = pair.substr(eq + 1);
    const bool secret_name = name.find("KEY") != std::string::npos || name.find("TOKEN") != std::string::npos ||
                             name.find("SECRET") != std::string::npos || name.find("PASSWORD") != std::string::npos ||
                             name.find("CREDENTIAL") != std::string::npos;
    // The name is compared in upper case, but the value must occur in the text exactly. Values
    // under 8 bytes are passed over; a setting such as "1" would match ordinary text.
    if (secret_name && value.size() >= 8 && text.find(value) != std::string_view::npos) return true;
  }
  return false;
}

void check_output(std::string_view output) {
  const auto answer = ch::parse_summary(output);
  if (!answer) {
    FUZZ_CHECK(kRefusals.contains(answer.error()), "refusal " << shown(answer.error()));
    return;
  }
  FUZZ_CHECK(!answer->empty() && answer->size() <= ch::kMaxAnswer, "answer size " << answer->size());
  FUZZ_CHECK(tarvo::text::trim(*answer) == *answer, "answer not trimmed: " << shown(*answer));
  FUZZ_CHECK(!ch::looks_like_credential(*answer), "answer holds a credential: " << shown(*answer));
}

void check_built(tarvo::fuzz::Input& in) {
  // Bits: 0x01 private channel, 0x02 stopped for length, 0x04 error event, 0x08 no terminal event,
  // 0x10 CRLF, 0x20 blank line after each event, 0x40 known value appended.
  const uint8_t flags = in.byte();
  std::string text(in.text(200));
  // Repaired before it enters the JSON, so that the expected answer and the one read back start
  // from the same valid text.
  text = tarvo::text::lossy_utf8(text);
  if (flags & 0x40) text += std::string(" ") + kSecretValue;
  Json part{{"type", "text"}, {"text", text}};
  Json message{{"role", "assistant"}, {"content", Json::array({Json{{"type", "thinking"}}, part})}};
  // Set before the message is copied into the events, so message_end and agent_end carry the same
  // marks.
  if (flags & 0x01) message["channel"] = "analysis";
  if (flags & 0x02) message["stopReason"] = "length";
  std::vector<Json> events;
  events.push_back(Json{{"type", "agent_start"}});
  events.push_back(Json{{"type", "message_end"}, {"message", message}});
  if (flags & 0x04) events.push_back(Json{{"type", "error"}, {"message", "boom"}});
  if (!(flags & 0x08)) {
    events.push_back(Json{{"type", "agent_end"}, {"isTerminal", true}, {"messages", Json::array({message})}});
  }
  const std::string newline = (flags & 0x10) ? "\r\n" : "\n";
  std::string output;
  for (const auto& e : events) output += e.dump() + newline + ((flags & 0x20) ? " \t" + newline : "");

  std::string want;
  const std::string trimmed = tarvo::text::trim(text);
  // The order is the precedence expected of the reader: with 0x04 and 0x08 both set, the failure
  // wins over the missing confirmation. If no case applies, want stays empty and stands for
  // success.
  if (flags & (0x02 | 0x04)) want = ch::kModelFailed;
  else if (flags & (0x01 | 0x08)) want = ch::kNotConfirmed;
  else if (trimmed.empty()) want = ch::kEmptyOrTooLarge;
  else if (ch::looks_like_credential(trimmed)) want = ch::kCredentialBlocked;
  const auto got = ch::parse_summary(output);
  if (want.empty()) {
    FUZZ_CHECK(got && *got == trimmed, "built output " << shown(output) << " gave " << (got ? shown(*got) : got.error()));
  } else {
    FUZZ_CHECK(!got && got.error() == want, "built output " << shown(output) << " should give " << want);
  }
}

}  // namespace

// libFuzzer calls this once before the first input, so the variable is in place for every screen.
// Its name contains TOKEN, which makes its value count.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("FUZZ_SUMMARY_TOKEN", kSecretValue, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  switch (in.below(3)) {
    case 0: check_output(in.rest()); break;
    case 1: check_built(in); break;
    case 2: {
      const std::string_view text = in.rest();
      // The screen and the oracle are compared on valid UTF-8 only; other input ends the run
      // without a check.
      if (!tarvo::text::is_valid_utf8(text)) break;
      FUZZ_CHECK(ch::looks_like_credential(text) == credential_oracle(text), "screen of " << shown(text));
      break;
    }
  }
  return 0;
}
