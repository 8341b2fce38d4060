#include "support/credential_words.h"

#include <algorithm>
#include <string>

namespace tarvo::text {

namespace {

constexpr std::string_view kCredentialNames[] = {
    "token",      "secret",     "authorization", "password",    "passwd",      "api_key",   "apikey",
    "api-key",    "access_key", "access-key",    "accesskey",   "private_key", "private-key", "privatekey"};
constexpr size_t npos = std::string_view::npos;

char lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view word) {
  std::string lower(word);
  std::transform(lower.begin(), lower.end(), lower.begin(), lower_char);
  return lower;
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}

// Whether `name` holds a credential's name; "authorization" only when
// `with_header` (before "=", never as the header itself).
bool names_credential(std::string_view name, bool with_header) {
  for (std::string_view stem : kCredentialNames) {
    if (stem == "authorization" && !with_header) continue;
    for (size_t at = name.find(stem); at != npos; at = name.find(stem, at + 1)) {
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

size_t skip_back(std::string_view text, size_t end, std::string_view chars) {
  while (end > 0 && chars.find(text[end - 1]) != npos) --end;
  return end;
}

size_t name_start(std::string_view text, size_t end) {
  while (end > 0 && is_name_char(lower_char(text[end - 1]))) --end;
  return end;
}

// The end of the text `before` a word, to read with the word as one: the
// name it ends with and that name's closing quotes, without the blanks
// after them ("password" of "password =", "token\"" of "\"token\" :"), and
// "api key" as "api_key". With `key` (the word begins with "key"), "api_"
// when the text ends with "api" and one blank. Empty for none.
std::string name_ending(std::string_view before, bool key) {
  const size_t end = skip_back(before, before.size(), " \t");
  const size_t name_end = skip_back(before, end, "\"'");
  const size_t start = name_start(before, name_end);
  std::string name = ascii_lower(before.substr(start, name_end - start));
  if (key) {
    const bool api = before.ends_with(' ') && end + 1 == before.size() && name_end == end && name.ends_with("api");
    return api ? name + "_" : "";
  }
  if (name == "key" && start > 1 && before[start - 1] == ' ') {
    const size_t api_start = name_start(before, start - 1);
    const std::string api = ascii_lower(before.substr(api_start, start - 1 - api_start));
    if (api.ends_with("api")) name = api + "_key";
  }
  return name.empty() ? name : name + std::string(before.substr(name_end, end - name_end));
}

// The password of an address ("https://user:pass@host"): its start and end.
CredentialWord address_password(std::string_view lower) {
  const size_t scheme = lower.find("://");
  if (scheme == npos) return {};
  const size_t authority = scheme + 3;
  const size_t authority_end = std::min(lower.find_first_of("/?#", authority), lower.size());
  const size_t at = lower.rfind('@', authority_end);
  if (at == npos || at < authority) return {};
  const size_t colon = lower.find(':', authority);
  if (colon == npos || colon + 1 >= at) return {};  // no password, or an empty one
  return {.value_at = colon + 1, .value_end = at};
}

}  // namespace

CredentialWord find_credential(std::string_view word) {
  const std::string lower = ascii_lower(word);
  CredentialWord found;
  for (size_t at = lower.find_first_of("=:"); at != npos; at = lower.find_first_of("=:", at + 1)) {
    const bool equals = lower[at] == '=';
    if (!names_credential(name_before(lower, at), equals)) continue;
    const bool ends = lower.find_first_not_of("\"'", at + 1) == npos;
    if (ends) found.value_next = true;
    if ((equals || !ends) && found.value_at == npos) found = {at + 1, lower.size(), found.value_next};
  }
  const size_t dashes = lower.find_first_not_of('-');
  if (dashes > 0 && dashes != npos && lower.find_first_of("=:") == npos &&
      names_credential(std::string_view(lower).substr(dashes), false)) {
    found.value_next = true;
  }
  // An address's password before a name's value comes first: the caller
  // reads what follows the address as a word again, and finds the name.
  const CredentialWord address = address_password(lower);
  if (address.value_at < found.value_at) {
    found.value_at = address.value_at;
    found.value_end = address.value_end;
  }
  return found;
}

CredentialWord find_credential(std::string_view word, std::string_view before) {
  const bool opens_value = (word.starts_with('=') || word.starts_with(':')) && !word.starts_with("==");
  const bool key = ascii_lower(word.substr(0, 3)) == "key";
  const std::string tail = opens_value || key ? name_ending(before, key) : std::string();
  if (tail.empty()) return find_credential(word);
  CredentialWord found = find_credential(tail + std::string(word));
  const auto shifted = [&](size_t at) { return at == npos ? npos : std::max(at, tail.size()) - tail.size(); };
  found.value_at = shifted(found.value_at);
  found.value_end = shifted(found.value_end);
  return found;
}

}  // namespace tarvo::text
