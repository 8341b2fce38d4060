// Redaction of the texts a child prints before they reach the front end:
// at most 240 characters, words joined by single blanks with none at the
// ends (but where the length limit cut), and nothing that followed a
// "bearer…" word or an "authorization:" header name survives, nor a word
// that gives a password, token, secret or API key its value. Every word
// out is the input's word in the same place or the mask, and every word
// the credential reader finds a value in or after is masked.
#include <algorithm>

#include "fuzz_support.h"
#include "optional_integrations/redact.h"
#include "support/credential_words.h"
#include "support/text.h"
#include "support/white_space.h"

namespace {

using tarvo::fuzz::shown;

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

// Each word out stands in its input word's place, as that word or the
// mask (the last one maybe cut by the limit); a word holding or following a
// credential's value is masked.
void check_words(const std::string& text, const std::string& out, bool cut) {
  constexpr std::string_view kHidden = tarvo::optional_integrations::kHidden;
  const auto words = tarvo::text::split_white_space(text);
  const auto kept = tarvo::text::split_white_space(out);
  FUZZ_CHECK(kept.size() == words.size() || (cut && kept.size() < words.size()),
             kept.size() << " words of " << words.size() << " in " << shown(out));
  for (size_t i = 0; i < kept.size() && i < words.size(); ++i) {
    const bool last_cut = cut && i + 1 == kept.size();
    const bool hidden = kept[i] == kHidden || (last_cut && kHidden.starts_with(kept[i]));
    FUZZ_CHECK(hidden || kept[i] == words[i] || (last_cut && words[i].starts_with(kept[i])),
               "word " << i << " " << shown(kept[i]) << " for " << shown(words[i]));
    const bool value_here = tarvo::text::find_credential(lower(words[i])).value_at != std::string_view::npos;
    const bool value_next = i > 0 && tarvo::text::find_credential(lower(words[i - 1])).value_next;
    FUZZ_CHECK(hidden || !(value_here || value_next), "credential word " << shown(words[i]) << " kept");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string text = tarvo::text::lossy_utf8(input);
  const std::string out = tarvo::optional_integrations::redact(text);
  FUZZ_CHECK(tarvo::text::char_count(out) <= 240, "longer than 240 characters: " << shown(out));
  // Trimmed before it is cut: only a cut at 240 characters ends in a blank.
  const bool cut = tarvo::text::char_count(out) == 240;
  FUZZ_CHECK(tarvo::text::trim(out) == out || (cut && tarvo::text::trim(out) + " " == out),
             "not trimmed: " << shown(out));
  FUZZ_CHECK(out.find("  ") == std::string::npos, "two blanks in a row: " << shown(out));
  check_words(text, out, cut);
  for (std::string_view word : tarvo::text::split_white_space(out)) {
    const std::string low = lower(word);
    for (std::string_view name : {"password=", "passwd=", "token=", "secret=", "api_key=", "apikey=", "api-key="}) {
      FUZZ_CHECK(low.find(name) == std::string::npos, "kept " << shown(word));
    }
  }
  const auto words = tarvo::text::split_white_space(text);
  const auto kept = tarvo::text::split_white_space(out);
  for (size_t i = 0; i + 1 < words.size() && i + 1 < kept.size(); ++i) {
    const std::string word = lower(words[i]);
    const bool header = word.size() >= 14 && word.ends_with("authorization:");
    if (word.starts_with("bearer") || header) {
      // The next word, whole (not cut by the length limit), is masked.
      if (i + 2 < kept.size() || tarvo::text::char_count(out) < 240) {
        FUZZ_CHECK(kept[i + 1] == "[oculto]", "after " << shown(words[i]) << " kept " << shown(kept[i + 1]));
      }
    }
    if (header && i + 2 < words.size() && i + 3 < kept.size()) {
      FUZZ_CHECK(kept[i + 2] == "[oculto]",
                 "the credential after " << shown(words[i]) << " kept " << shown(kept[i + 2]));
    }
  }
  return 0;
}
