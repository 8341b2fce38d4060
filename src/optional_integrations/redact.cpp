#include "optional_integrations/redact.h"

#include <algorithm>

#include "support/credential_words.h"
#include "support/text.h"
#include "support/white_space.h"

namespace tarvo::optional_integrations {

namespace {

std::string ascii_lower(std::string_view word) {
  std::string lower(word);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return lower;
}

// The quote a value starting at `at` opens and the word does not close
// ("\"correct" of "\"correct horse\""), 0 for none.
char opened_quote(std::string_view word, size_t at) {
  if (at >= word.size() || (word[at] != '"' && word[at] != '\'')) return 0;
  return word.find(word[at], at + 1) == std::string_view::npos ? word[at] : 0;
}

}  // namespace

std::string redact(std::string_view text) {
  std::string joined;
  int mask_next = 0;  // words still to mask after a header name or a bearer word
  char quote = 0;      // a quoted value's, open till a word closes it: the words in between are masked
  for (std::string_view word : text::split_white_space(text)) {
    if (quote != 0) {
      if (word.find(quote) != std::string_view::npos) quote = 0;
      if (mask_next > 0) --mask_next;
      joined.append(kHidden).append(" ");
      continue;
    }
    const std::string lower = ascii_lower(word);
    // The text before the word may end with its name ("password" "=" …).
    const auto before = text.substr(0, static_cast<size_t>(word.data() - text.data()));
    const text::CredentialWord credential = text::find_credential(lower, before);
    bool masked = credential.value_at != std::string_view::npos || lower.starts_with("bearer") || mask_next > 0;
    quote = opened_quote(word, mask_next > 0 ? 0 : credential.value_at);
    if (mask_next > 0) --mask_next;
    if (credential.value_next) mask_next = std::max(mask_next, 1);
    const size_t header = lower.rfind("authorization:");
    if (header != std::string::npos) {
      const bool glued = header + 14 < lower.size();
      masked = masked || glued;
      mask_next = std::max(mask_next, glued ? 1 : 2);
    } else if (lower.starts_with("bearer")) {
      mask_next = std::max(mask_next, 1);
    }
    joined += masked ? kHidden : word;
    joined += ' ';
  }
  return text::take_chars(text::trim(joined), kRedactedChars);
}

}  // namespace tarvo::optional_integrations
