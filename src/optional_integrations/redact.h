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
// to the colon; a word holding a credential's name (token, secret,
// authorization, password, passwd, api_key, apikey, api-key, access_key,
// private_key, "-" and "_" alike, at a name's end or before a "_" or "-")
// and "=", or ":" with the value glued; the word after such a name ending in
// "=" or ":", or after a flag such as "--password"; an address whose user
// part holds a password ("https://user:pass@host").
std::string redact(std::string_view text);

}  // namespace tarvo::optional_integrations
