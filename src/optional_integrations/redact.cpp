#include "optional_integrations/redact.h"

#include <algorithm>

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

// Names whose value is a credential, in any case, at the end of a name or
// before a "_" or "-" that goes on with it ("aws_access_key_id", not "tokens").
constexpr std::string_view kCredentialNames[] = {"token",      "secret",     "authorization", "password",
                                                 "passwd",     "api_key",    "apikey",        "api-key",
                                                 "access_key", "access-key", "private_key",   "private-key"};

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}

bool names_credential(std::string_view name) {
  for (std::string_view stem : kCredentialNames) {
    for (size_t at = name.find(stem); at != std::string_view::npos; at = name.find(stem, at + 1)) {
      const size_t end = at + stem.size();
      if (end == name.size() || name[end] == '_' || name[end] == '-') return true;
    }
  }
  return false;
}

// The name that ends just before `separator` (a closing quote skipped).
std::string_view name_before(std::string_view lower, size_t separator) {
  size_t end = separator;
  while (end > 0 && (lower[end - 1] == '"' || lower[end - 1] == '\'')) --end;
  size_t begin = end;
  while (begin > 0 && is_name_char(lower[begin - 1])) --begin;
  return lower.substr(begin, end - begin);
}

// An address whose user part holds a password ("https://user:pass@host").
bool holds_address_password(std::string_view lower) {
  const size_t scheme = lower.find("://");
  if (scheme == std::string_view::npos) return false;
  const std::string_view rest = lower.substr(scheme + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  const size_t at = authority.rfind('@');
  return at != std::string_view::npos && authority.substr(0, at).find(':') != std::string_view::npos;
}

struct Credential {
  bool masked = false;      // the word itself holds the value
  bool value_next = false;  // the value is the next word
};

// A credential's name followed by "=" or ":" and its value, or a flag such
// as "--password" whose value is the next word.
Credential credential_in(std::string_view lower) {
  Credential found;
  for (size_t at = lower.find_first_of("=:"); at != std::string_view::npos; at = lower.find_first_of("=:", at + 1)) {
    if (!names_credential(name_before(lower, at))) continue;
    const bool ends = lower.find_first_not_of("\"'", at + 1) == std::string_view::npos;
    found.masked = found.masked || lower[at] == '=' || !ends;
    found.value_next = found.value_next || ends;
  }
  const size_t dashes = lower.find_first_not_of('-');
  if (dashes > 0 && dashes != std::string_view::npos && names_credential(lower.substr(dashes)) &&
      lower.find_first_of("=:") == std::string_view::npos) {
    found.value_next = true;
  }
  found.masked = found.masked || holds_address_password(lower);
  return found;
}

}  // namespace

std::string redact(std::string_view text) {
  std::string joined;
  int mask_next = 0;  // words still to mask after a header name or a bearer word
  for (std::string_view word : text::split_white_space(text)) {
    const std::string lower = ascii_lower(word);
    const Credential credential = credential_in(lower);
    bool masked = credential.masked || lower.starts_with("bearer") || mask_next > 0;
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
