// Where a word of printed text gives a credential its value, for the
// maskers of what children print: a password, token, secret or key after
// its name ("DB_PASSWORD=…", "X-Api-Key: …", "--password …") and the
// password of an address ("https://user:pass@host").
//
//   const auto found = text::find_credential(word);
//   if (found.value_at != std::string_view::npos) ...  // mask [value_at, value_end)
//   if (found.value_next) ...                          // mask the next word
#pragma once

#include <string_view>

namespace tarvo::text {

struct CredentialWord {
  // The value glued to the name: from value_at (npos: none) to value_end.
  // A name ending in "=" opens an empty one at the word's end.
  size_t value_at = std::string_view::npos;
  size_t value_end = std::string_view::npos;
  bool value_next = false;  // the name or flag ends the word: its value is the next word
};

// Names count in any ASCII case, "-" and "_" alike, at a name's end or
// before a "_" or "-" that goes on with it ("aws_access_key_id", not
// "max_tokens"): token, secret, password, passwd, api_key, apikey,
// access_key, accesskey, private_key, privatekey, and authorization before
// "=" (the header's own "Authorization: scheme credential" is left to the
// callers). A value follows "=", or ":" when glued to it (quotes around
// the name skipped); a flag ("--password") or a name ending in ":" or "="
// takes the next word.
CredentialWord find_credential(std::string_view word);

// The same, for a word that may open with the "=" or ":" (not "==") of a
// name that ends the text `before` it on its line, blanks between
// ("password = …", "\"token\" :…"), or go on with the "api" that ends it
// and one blank ("API key: …", "api key = …").
CredentialWord find_credential(std::string_view word, std::string_view before);

}  // namespace tarvo::text
