/*
 * Decides whether a text seems to hold a secret, using four tests of which one match is enough: a
 * telling word followed by `:` or `=`, the word "bearer" with a space, a token shaped like a
 * vendor key, and the value of a secret-named environment variable. looks_like_credential is the
 * entry point, and parse_summary calls it last, on an answer that is otherwise accepted. The
 * environment is read anew whenever that test is reached.
 */
#include <cstring>
#include <string>

#include "support/text.h"
#include "vund/conversation_history/parse_summary.h"

// POSIX leaves this declaration to the program. The array ends with a null pointer.
extern char** environ;

namespace tarvo::vund::conversation_history {

namespace {

// These must stay in lower case, because they are searched for in text that is already lowered.
constexpr std::string_view kAssignmentWords[] = {"api_key",       "api-key",  "api key",      "access_token",
                                                 "refresh_token", "password", "client_secret"};

// Vendor key prefixes screened in key-shaped tokens: two letters and a
// hyphen on tokens of 19 or more characters ("sk-" as OpenAI, Anthropic and
// others issue, "pk-" and "rk-" for public and restricted keys), three
// letters and a hyphen on tokens of 20 or more ("xai-").
constexpr std::string_view kShortPrefixes[] = {"sk-", "pk-", "rk-"};
// The length includes the prefix: "sk-" with 16 more characters makes 19 and is screened, with 15
// it is not.
constexpr size_t kShortPrefixMinToken = 19;
constexpr std::string_view kLongPrefix = "xai-";
constexpr size_t kLongPrefixMinToken = 20;

constexpr const char* kSecretNameParts[] = {"KEY", "TOKEN", "SECRET", "PASSWORD", "CREDENTIAL"};
// Short values such as "1" or "true" would turn up in ordinary text and block it.
constexpr size_t kMinSecretValue = 8;

// Changes ASCII letters only, so the bytes of multi-byte characters and the text's length stay as
// they were.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Length of the white space (Unicode) that starts `text`, valid UTF-8.
size_t leading_space(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (i + len > text.size()) break;
    // Keeps the payload bits of the lead byte; the loop adds six bits per following byte. For C2
    // A0, 0x02 shifted by six plus 0x20 gives U+00A0, a no-break space.
    char32_t cp = len == 1 ? lead : len == 2 ? (lead & 0x1F) : len == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (!text::is_white_space(cp)) break;
    i += len;
  }
  return i;
}

bool assignment_word(const std::string& lowered) {
  for (std::string_view word : kAssignmentWords) {
    // Searching on from `at + 1` lets a later use count: in "password reset, password = x" the
    // first hit fails and the second matches.
    for (size_t at = lowered.find(word); at != std::string::npos; at = lowered.find(word, at + 1)) {
      const std::string_view after = std::string_view(lowered).substr(at + word.size());
      const std::string_view rest = after.substr(leading_space(after));
      if (!rest.empty() && (rest.front() == ':' || rest.front() == '=')) return true;
    }
  }
  return false;
}

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool starts_with_ignoring_case(std::string_view token, std::string_view prefix) {
  if (token.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(token[i]) != prefix[i]) return false;
  }
  return true;
}

bool key_shaped_token(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (!is_token_char(text[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && is_token_char(text[end])) ++end;
    // The prefix is tested at the start of a whole token only. In "key=sk-..." the `=` splits the
    // token off, while "task-..." does not match "sk-".
    const std::string_view token = text.substr(i, end - i);
    i = end;
    if (token.size() >= kShortPrefixMinToken) {
      for (auto prefix : kShortPrefixes) {
        if (starts_with_ignoring_case(token, prefix)) return true;
      }
    }
    if (token.size() >= kLongPrefixMinToken && starts_with_ignoring_case(token, kLongPrefix)) return true;
  }
  return false;
}

// A part may stand anywhere in the name, so "my_token" matches, and so does "MONKEY".
bool secret_name(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = ascii_upper(c);
  for (const char* part : kSecretNameParts) {
    if (upper.find(part) != std::string::npos) return true;
  }
  return false;
}

// Names and values are compared as bytes, whatever their encoding.
bool holds_secret_env_value(std::string_view text) {
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view pair(*entry);
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view value = pair.substr(eq + 1);
    if (value.size() >= kMinSecretValue && secret_name(pair.substr(0, eq)) &&
        text.find(value) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool looks_like_credential(std::string_view text) {
  const std::string lowered = ascii_lowered(text);
  // The last two tests get the original text: key_shaped_token folds case itself, and environment
  // values must match exactly.
  return assignment_word(lowered) || lowered.find("bearer ") != std::string::npos || key_shaped_token(text) ||
         holds_secret_env_value(text);
}

}  // namespace tarvo::vund::conversation_history
