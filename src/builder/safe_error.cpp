#include "builder/safe_error.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "support/credential_words.h"
#include "support/text.h"

namespace tarvo::builder {

namespace {

// The byte length of the white-space character at `at`, 0 when there is
// none. Bytes that are not UTF-8 count as ordinary characters.
size_t white_space_at(std::string_view text, size_t at) {
  const auto b = static_cast<unsigned char>(text[at]);
  size_t len = 1;
  char32_t c = b;
  if (b >= 0xC0 && b < 0xE0) {
    len = 2;
    c = b & 0x1F;
  } else if (b >= 0xE0 && b < 0xF0) {
    len = 3;
    c = b & 0x0F;
  } else if (b >= 0xF0 && b < 0xF8) {
    len = 4;
    c = b & 0x07;
  } else if (b >= 0x80) {
    return 0;
  }
  if (at + len > text.size()) return 0;
  for (size_t i = 1; i < len; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    c = (c << 6) | (next & 0x3F);
  }
  return text::is_white_space(c) ? len : 0;
}

// The end of the run of non-white-space characters that starts at `at`.
size_t token_end(std::string_view text, size_t at) {
  while (at < text.size() && white_space_at(text, at) == 0) ++at;
  return at;
}

// Where a value starting at `at` ends: the next white space, or past a
// marker already there, so masking twice changes nothing.
size_t value_end(std::string_view text, size_t at) {
  const size_t after = at + kSecretMarker.size();
  if (text.substr(at).starts_with(kSecretMarker) && (after == text.size() || white_space_at(text, after) > 0)) {
    return after;
  }
  return token_end(text, at);
}

bool bearer_at(std::string_view text, size_t at) {
  constexpr std::string_view kWord = "bearer";
  if (text.size() - at < kWord.size()) return false;
  for (size_t i = 0; i < kWord.size(); ++i) {
    char c = text[at + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kWord[i]) return false;
  }
  return at + kWord.size() < text.size() && white_space_at(text, at + kWord.size()) > 0;
}

// "Bearer" and the white space after it, then the token that follows (any
// further white space before it included), become "Bearer [segredo oculto]".
std::string mask_bearer(std::string_view text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    if (!bearer_at(text, at)) {
      out.push_back(text[at++]);
      continue;
    }
    out.append("Bearer ").append(kSecretMarker);
    at += 6;
    while (at < text.size()) {
      const size_t space = white_space_at(text, at);
      if (space == 0) break;
      at += space;
    }
    at = value_end(text, at);
  }
  return out;
}

// The end of the word that starts at `at`, every marker in it counted as
// part of it ("password=[segredo oculto]", "x[segredo oculto]@host"), so
// that masking again finds the words the first pass found.
size_t word_end(std::string_view text, size_t at) {
  constexpr std::string_view kOpen = "[segredo";
  const std::string_view rest = kSecretMarker.substr(kOpen.size());
  size_t end = token_end(text, at);
  while (text.substr(at, end - at).ends_with(kOpen) && text.substr(end).starts_with(rest)) {
    end = token_end(text, end + rest.size());
  }
  return end;
}

// What the next word of a line is, after the one just read.
enum class Next {
  word,
  value,   // a credential: masked
  scheme,  // after an authorization header: a scheme ("Basic") kept, or the credential itself
};

// The schemes an authorization header's credential follows, in any letter
// case; the worker replies' masking keeps the same list. Any other word
// after the header may be the credential itself ("Authorization: key123"):
// it is masked, and the word after it too, as it may be the credential of a
// scheme not listed.
constexpr std::string_view kSchemes[] = {
    "basic", "bearer",      "digest",        "token", "negotiate",        "ntlm",  "oauth", "hoba", "mutual", "dpop",
    "gnap",  "scram-sha-1", "scram-sha-256", "vapid", "aws4-hmac-sha256", "apikey"};

bool is_scheme(std::string_view word) {
  std::string lower(word);
  for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return std::find(std::begin(kSchemes), std::end(kSchemes), lower) != std::end(kSchemes);
}

constexpr std::string_view kHeaderName = "authorization:";

// Where the first "Authorization:" header name (any letter case, "Proxy-"
// too) ends in a word, npos when it holds none. The first: what follows is
// masked whole, so no later name can show up after a masking pass.
size_t header_end(std::string_view word) {
  std::string lower(word);
  for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  const size_t at = lower.find(kHeaderName);
  return at == std::string::npos ? at : at + kHeaderName.size();
}

// The credential a word gives, after the text `before` it, and what its
// next word is. A header's value is its scheme and then the credential; one
// glued to the colon is masked with the word after it, as the two may be
// either.
std::pair<text::CredentialWord, Next> credential_of(std::string_view word, std::string_view before) {
  text::CredentialWord found = text::find_credential(word, before);
  size_t header = header_end(word);
  // A header inside a value masked already is gone once masked.
  if (header != std::string_view::npos && found.value_at <= header - kHeaderName.size()) {
    header = std::string_view::npos;
  }
  Next next = found.value_next ? Next::value : Next::word;
  if (header == word.size()) {
    next = Next::scheme;
  } else if (header != std::string_view::npos) {
    next = Next::value;
    if (found.value_at == std::string_view::npos || found.value_at > header) found = {header, word.size(), true};
  }
  return {found, next};
}

// The value that starts at `at` becomes the marker, a quoted one whole
// (blanks and all, up to its closing quote) with its quotes kept, as JSON
// and command lines give a value with blanks. Where the text goes on.
size_t quote_close(std::string_view text, size_t at) {
  const char quote = text[at];
  return quote == '"' || quote == '\'' ? text.find(quote, at + 1) : std::string_view::npos;
}

size_t mask_value(std::string_view text, size_t at, std::string& out) {
  const char quote = text[at];
  const size_t close = quote_close(text, at);
  if (close == std::string_view::npos) {
    out.append(kSecretMarker);
    return value_end(text, at);
  }
  out.push_back(quote);
  out.append(kSecretMarker);
  out.push_back(quote);
  return close + 1;
}

// Every value a credential's name gives in a word ("password=…", "X-Api-Key:
// …", "--password …", "password = …", "https://user:…@host",
// "Authorization: Basic …") becomes "[segredo oculto]", the name and the
// white space kept.
std::string mask_credentials(std::string_view text) {
  std::string out;
  Next next = Next::word;
  for (size_t at = 0; at < text.size();) {
    if (const size_t space = white_space_at(text, at); space > 0) {
      out.append(text.substr(at, space));
      at += space;
      continue;
    }
    const size_t end = word_end(text, at);
    const std::string_view word = text.substr(at, end - at);
    if (next == Next::value) {
      at = mask_value(text, at, out);
      next = Next::word;
      continue;
    }
    if (next == Next::scheme) {
      // A "Bearer" scheme has had its token masked already: the marker follows.
      if (is_scheme(word)) {
        out.append(word);
        at = end;
      } else {
        at = mask_value(text, at, out);
      }
      next = Next::value;
      continue;
    }
    const auto [found, after] = credential_of(word, text.substr(0, at));
    next = after;
    if (found.value_at == std::string_view::npos || found.value_at == word.size()) {
      out.append(word);
      at = end;
      continue;
    }
    out.append(word.substr(0, found.value_at));
    if (found.value_end < word.size()) {
      // An address keeps its "@" and host, read as a word of its own: it may
      // go on with another address or a credential's name.
      out.append(kSecretMarker);
      at += found.value_end;
      next = Next::word;
    } else {
      const bool quoted = quote_close(text, at + found.value_at) != std::string_view::npos;
      at = mask_value(text, at + found.value_at, out);
      // A quoted value closed inside the word: the rest is read as a word
      // of its own, so that masking again reads it alike.
      if (quoted && at < end) next = Next::word;
    }
  }
  return out;
}

std::string mask_prefix(std::string_view text, std::string_view prefix) {
  std::string out;
  size_t at = 0;
  for (size_t found; (found = text.find(prefix, at)) != std::string_view::npos;) {
    out.append(text.substr(at, found - at)).append(kSecretMarker);
    at = token_end(text, found);
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace

std::string safe_error(std::string_view text) {
  std::string line(text);
  std::replace(line.begin(), line.end(), '\r', ' ');
  std::replace(line.begin(), line.end(), '\n', ' ');
  line = mask_bearer(line);
  for (auto prefix : kVendorKeyPrefixes) line = mask_prefix(line, prefix);
  // Last: it keeps every marker the passes before it made whole.
  line = mask_credentials(line);
  return text::take_chars(line, kSafeErrorChars);
}

}  // namespace tarvo::builder
