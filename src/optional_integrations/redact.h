// Masks credential-looking words in text that came from a child before it
// reaches the front end, normalises the white space and shortens it.
#pragma once

#include <string>
#include <string_view>

namespace tarvo::optional_integrations {

inline constexpr std::string_view kHidden = "[oculto]";
inline constexpr size_t kRedactedChars = 240;

// Words split at Unicode white space, each either itself or "[oculto]",
// joined by single blanks, at most 240 characters. Masked (ASCII case
// ignored): a word beginning with "bearer" and the word after it; the two
// words after an "authorization:" header name (the scheme and the
// credential), or the word itself and the one after when the value is glued
// to the colon; a word where a credential's name gives a value or an
// address holds a password ("=" alone after a name too), and the word
// after a name or flag that ends without one
// (support/credential_words.h); a value that opens a quote goes on to the
// word that closes it.
std::string redact(std::string_view text);

}  // namespace tarvo::optional_integrations
