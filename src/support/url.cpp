/*
 * Parses URL text into a Url, writes one back as text, resolves references against a base and
 * converts between file URLs and paths. parse cleans the text and reads the scheme, which decides
 * how the rest is read; helpers then take their part off the front of a shared view, in the order
 * authority, path, query, fragment. Credentials, path, query and fragment are stored
 * percent-encoded, and the parser leaves "%" as it is, so parsing them again does not encode
 * twice. resolve relies on this: it joins strings and hands them to parse. Text that breaks a rule
 * gives an empty optional.
 */
#include "support/url.h"

#include <unicode/uidna.h>

#include <array>
#include <vector>

#include "support/text.h"

namespace tarvo::url {

namespace {

// ---- character classes ------------------------------------------------------

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

// Whether `c` must be written as %XX in the given part. Control bytes, 0x7F and every byte of a
// non-ASCII character are in each set, and the query, path and userinfo sets build on one another
// by recursion. "%" is in none of them, so an escape already in the text stays as it is instead of
// turning into "%25".
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::c0_control: return false;
    case EncodeSet::fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::special_query: return in_set(c, EncodeSet::query) || c == '\'';
    case EncodeSet::path:
      return in_set(c, EncodeSet::query) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case EncodeSet::userinfo:
      return in_set(c, EncodeSet::path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= ']') || c == '|';
  }
  return false;
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (in_set(c, set)) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A "%" without two hex digits after it is kept as plain text: "100%" stays "100%", while
    // "%41" gives 4 * 16 + 1 = 65, "A".
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

bool forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<': case '>':
    case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Checked on the domain after percent-decoding, so a "%" still found there was no valid escape or
// was itself escaped as "%25".
bool forbidden_domain_code_point(unsigned char c) {
  return forbidden_host_code_point(c) || c < 0x20 || c == '%' || c == 0x7F;
}

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// ---- IPv4 -------------------------------------------------------------------

std::vector<std::string_view> split_dots(std::string_view text) {
  // The parts are views into `text`, and there is at least one even for an empty text, so callers
  // may use back(). A trailing dot gives an empty last part: "1.2." is "1", "2", "".
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// One number of an IPv4 address: decimal, octal after "0", hex after "0x".
// Values past 2^32 saturate: they are refused by the caller either way.
std::optional<uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  uint64_t radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    // Nothing need follow the "0x": the loop then runs no round and the part counts as 0.
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  uint64_t value = 0;
  for (char c : part) {
    uint64_t digit;
    if (radix == 16 && is_hex(c)) digit = static_cast<uint64_t>(hex_value(c));
    else if (radix == 10 && is_digit(c)) digit = static_cast<uint64_t>(c - '0');
    else if (radix == 8 && c >= '0' && c <= '7') digit = static_cast<uint64_t>(c - '0');
    else return std::nullopt;
    // Once above 2^40 the value stops growing, so no length of digits can wrap it round to a small
    // number that would pass the range checks.
    value = value > (1ull << 40) ? value : value * radix + digit;
  }
  return value;
}

bool ends_in_a_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  bool all_digits = !last.empty();
  for (char c : last) all_digits = all_digits && is_digit(c);
  return all_digits || ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    auto n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number fills all the bytes the earlier ones leave: with two numbers it must be below
  // 2^24, with four below 2^8.
  if (numbers.back() >= (1ull << (8 * (5 - numbers.size())))) return std::nullopt;
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out.push_back('.');
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

// ---- IPv6 -------------------------------------------------------------------

std::optional<std::array<uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<uint16_t, 8> address{};
  size_t piece = 0;
  // The piece index right after a "::", where the pieces to be moved to the end begin. It is set
  // at most once, as a second "::" would be ambiguous.
  std::optional<size_t> compress;
  size_t p = 0;
  auto at = [&](size_t k) -> int { return k < in.size() ? static_cast<unsigned char>(in[k]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    while (length < 4 && at(p) != -1 && is_hex(static_cast<char>(at(p)))) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex belong to a dotted IPv4 tail, so go back and read them as
      // decimal. The tail fills two pieces and can start at index 6 at the latest.
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        std::optional<unsigned> v4;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) ++p;
          else return std::nullopt;
        }
        if (at(p) == -1 || !is_digit(static_cast<char>(at(p)))) return std::nullopt;
        while (at(p) != -1 && is_digit(static_cast<char>(at(p)))) {
          const unsigned digit = static_cast<unsigned>(at(p) - '0');
          if (!v4) v4 = digit;
          else if (*v4 == 0) return std::nullopt;
          else v4 = *v4 * 10 + digit;
          if (*v4 > 255) return std::nullopt;
          ++p;
        }
        // Two decimal numbers share one piece: 1.2 gives 0x01 * 0x100 + 0x02 = 0x0102. The piece
        // is complete after the second and the fourth number.
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + *v4);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece++] = static_cast<uint16_t>(value);
  }
  if (compress) {
    // Moves the pieces written after the "::" to the end, last first, and brings the zeros there
    // forward. For "::1" piece is 2 and compress 1, so one swap takes the 1 from index 1 to index
    // 7.
    size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<uint16_t, 8>& a) {
  // The first longest run of two or more zero pieces becomes "::".
  std::optional<size_t> compress;
  // Starts at 1 so that a lone zero piece is written as "0"; the strict comparison below keeps the
  // first of two equally long runs.
  size_t best = 1;
  for (size_t i = 0; i < 8;) {
    size_t j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j == i ? i + 1 : j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (size_t i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (compress && *compress == i) {
      // Inside the address the piece before has already written one ":", so a single one completes
      // the "::"; at the start both are needed.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    bool digits = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int nibble = (a[i] >> shift) & 0xF;
      digits = digits || nibble != 0 || shift == 0;
      if (digits) out.push_back(kHex[nibble]);
    }
    if (i != 7) out.push_back(':');
  }
  return out + "]";
}

// ---- hosts ------------------------------------------------------------------

// UTS 46 with the options the URL rules fix: no hyphen or DNS length checks.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  bool plain = true;
  for (unsigned char c : domain) plain = plain && c < 0x80;
  const std::string lower_text = [&] {
    std::string s = domain;
    for (char& c : s) c = ascii_lower(c);
    return s;
  }();
  // Plain ASCII without an "xn--" label needs lower-casing only and skips ICU. Text with "xn--"
  // goes through ICU so that what the label encodes is checked too.
  if (plain && lower_text.find("xn--") == std::string::npos) {
    if (lower_text.empty()) return std::nullopt;
    return lower_text;
  }
  UErrorCode status = U_ZERO_ERROR;
  // Opened by the first call that gets here and kept for the life of the process. If that fails,
  // the pointer stays null and each later call that needs it returns nothing.
  static UIDNA* const idna = uidna_openUTS46(
      UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
      &status);
  if (!idna) return std::nullopt;
  status = U_ZERO_ERROR;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  std::string out(domain.size() * 4 + 64, '\0');
  const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                                static_cast<int32_t>(out.size()), &info, &status);
  constexpr uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  // ICU reports broken names in info.errors while status stays good, so both are tested.
  if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0 || length <= 0) return std::nullopt;
  out.resize(static_cast<size_t>(length));
  return out;
}

std::optional<std::string> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') return std::nullopt;
    auto v6 = parse_ipv6(input.substr(1, input.size() - 2));
    if (!v6) return std::nullopt;
    return serialize_ipv6(*v6);
  }
  if (!special) {
    for (unsigned char c : input) {
      if (forbidden_host_code_point(c)) return std::nullopt;
    }
    std::string out;
    append_encoded(out, input, EncodeSet::c0_control);
    return out;
  }
  const std::string domain = percent_decode(input);
  if (!text::is_valid_utf8(domain)) return std::nullopt;
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  for (unsigned char c : *ascii) {
    if (forbidden_domain_code_point(c)) return std::nullopt;
  }
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// ---- parts after the scheme ---------------------------------------------------

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }

// The segment arrives with the escapes of the input kept, so the escaped forms of a dot are
// compared as well, in either case.
bool double_dot(std::string_view s) {
  std::string lower(s);
  for (char& c : lower) c = ascii_lower(c);
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// Reads segments up to "?" or "#" into url.path; `rest` keeps what follows.
void parse_path(Url& url, std::string_view& rest, bool special) {
  // Expects the leading slash to be gone and gathers one segment at a time in `buffer`. The end of
  // the text closes a segment just as a slash does, so even an empty rest gives one empty segment
  // and the path "/".
  std::vector<std::string> segments;
  const bool file = url.scheme == "file";
  size_t i = 0;
  std::string buffer;
  while (true) {
    const bool end = i >= rest.size() || rest[i] == '?' || rest[i] == '#';
    const bool slash = !end && (rest[i] == '/' || (special && rest[i] == '\\'));
    if (end || slash) {
      if (double_dot(buffer)) {
        // A ".." does not remove the drive of a file URL: "/C:/.." gives "/C:/".
        const bool keep_drive = file && segments.size() == 1 && segments[0].size() == 2 && is_alpha(segments[0][0]) &&
                                segments[0][1] == ':';
        if (!segments.empty() && !keep_drive) segments.pop_back();
        // A dot segment at the end leaves an empty one so that the path still ends in a slash:
        // "a/b/.." pops "b" and gives "/a/".
        if (!slash) segments.emplace_back();
      } else if (single_dot(buffer)) {
        if (!slash) segments.emplace_back();
      } else {
        if (file && segments.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
        segments.push_back(buffer);
      }
      buffer.clear();
      if (end) break;
    } else {
      append_encoded(buffer, rest.substr(i, 1), EncodeSet::path);
    }
    ++i;
  }
  for (const auto& s : segments) url.path += "/" + s;
  rest.remove_prefix(i);
}

// The path start of a URL that has a host: a special URL always has a
// path ("/" at least); another one only when a "/" follows its host.
void parse_path_start(Url& url, std::string_view& rest, bool special) {
  if (special) {
    if (!rest.empty() && (rest[0] == '/' || rest[0] == '\\')) rest.remove_prefix(1);
    parse_path(url, rest, special);
  } else if (!rest.empty() && rest[0] == '/') {
    rest.remove_prefix(1);
    parse_path(url, rest, special);
  }
}

void parse_query_and_fragment(Url& url, std::string_view rest, bool special) {
  if (!rest.empty() && rest[0] == '?') {
    // The first "#" ends the query, so a "?" after it belongs to the fragment. A lone "?" sets an
    // empty query, which serialize writes back, unlike one that is absent.
    const size_t hash = rest.find('#');
    std::string query;
    append_encoded(query, rest.substr(1, hash == std::string_view::npos ? std::string_view::npos : hash - 1),
                   special ? EncodeSet::special_query : EncodeSet::query);
    url.query = std::move(query);
    rest.remove_prefix(hash == std::string_view::npos ? rest.size() : hash);
  }
  if (!rest.empty() && rest[0] == '#') {
    std::string fragment;
    append_encoded(fragment, rest.substr(1), EncodeSet::fragment);
    url.fragment = std::move(fragment);
  }
}

// Credentials, host and port, up to the first "/", "?" or "#" (and "\" in
// a special URL).
bool parse_authority(Url& url, std::string_view& rest, bool special) {
  size_t end = 0;
  while (end < rest.size() && rest[end] != '/' && rest[end] != '?' && rest[end] != '#' &&
         !(special && rest[end] == '\\')) {
    ++end;
  }
  std::string_view authority = rest.substr(0, end);
  rest.remove_prefix(end);
  // The last "@" ends the credentials and the first ":" inside them starts the password. Earlier
  // "@" signs are encoded: "a@b@host" has the user name "a%40b".
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    const size_t colon = userinfo.find(':');
    append_encoded(url.username, userinfo.substr(0, colon), EncodeSet::userinfo);
    if (colon != std::string_view::npos) append_encoded(url.password, userinfo.substr(colon + 1), EncodeSet::userinfo);
    authority.remove_prefix(at + 1);
    if (authority.empty()) return false;
  }
  // Colons inside brackets belong to an IPv6 address: in "[::1]:8080" the port's colon is the one
  // at index 5.
  size_t colon = std::string_view::npos;
  bool brackets = false;
  for (size_t i = 0; i < authority.size(); ++i) {
    if (authority[i] == '[') brackets = true;
    if (authority[i] == ']') brackets = false;
    if (authority[i] == ':' && !brackets) {
      colon = i;
      break;
    }
  }
  const std::string_view host_text = authority.substr(0, colon);
  if (colon != std::string_view::npos && host_text.empty()) return false;
  if (special && host_text.empty()) return false;
  auto host = parse_host(host_text, special);
  if (!host) return false;
  url.host = std::move(*host);
  if (colon != std::string_view::npos) {
    const std::string_view port_text = authority.substr(colon + 1);
    uint32_t port = 0;
    for (char c : port_text) {
      if (!is_digit(c)) return false;
      port = port * 10 + static_cast<uint32_t>(c - '0');
      // Tested after each digit, so the number cannot overflow however many digits follow.
      if (port > 65535) return false;
    }
    // An empty port and the scheme's own one are left unset, so under http "h:", "h:80" and "h"
    // give the same result.
    if (!port_text.empty() && default_port(url.scheme) != port) url.port = static_cast<uint16_t>(port);
  }
  return true;
}

// File URLs get an empty host rather than none, so serialize writes the "//". With fewer than two
// slashes after the scheme the text is all path. With two, a host may follow, but a drive letter
// there is taken as the path's first segment and "localhost" as an empty host. A port or user name
// is refused, since parse_host accepts neither ":" nor "@" here.
bool parse_file(Url& url, std::string_view rest) {
  url.host = "";
  auto is_slash = [](char c) { return c == '/' || c == '\\'; };
  if (rest.empty() || !is_slash(rest[0])) {
    parse_path(url, rest, true);
  } else if (rest.size() < 2 || !is_slash(rest[1])) {
    rest.remove_prefix(1);
    parse_path(url, rest, true);
  } else {
    rest.remove_prefix(2);
    size_t end = 0;
    while (end < rest.size() && !is_slash(rest[end]) && rest[end] != '?' && rest[end] != '#') ++end;
    const std::string_view host_text = rest.substr(0, end);
    if (is_windows_drive_letter(host_text)) {
      parse_path(url, rest, true);
    } else {
      if (!host_text.empty()) {
        auto host = parse_host(host_text, true);
        if (!host) return false;
        url.host = *host == "localhost" ? std::string() : std::move(*host);
      }
      rest.remove_prefix(end);
      parse_path_start(url, rest, true);
    }
  }
  parse_query_and_fragment(url, rest, true);
  return true;
}

// Leading and trailing C0 controls and spaces go, and so does every tab
// and line break inside.
std::string clean(std::string_view input) {
  size_t begin = 0;
  size_t end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  for (char c : input.substr(begin, end - begin)) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

}  // namespace

// Special schemes read "\" as "/" and have a path of at least "/", and all but "file" need a host.
// The scheme must be in lower case already, as parse stores it.
bool is_special(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" || scheme == "ws" ||
         scheme == "wss";
}

// Text without a scheme is refused; a relative reference has to go through resolve. One letter is
// enough for a scheme, so "C:/x" parses as the scheme "c" with the path "/x".
std::optional<Url> parse(std::string_view raw) {
  const std::string input = clean(raw);
  if (input.empty() || !is_alpha(input[0])) return std::nullopt;
  size_t i = 1;
  while (i < input.size() && (is_alpha(input[i]) || is_digit(input[i]) || input[i] == '+' || input[i] == '-' ||
                              input[i] == '.')) {
    ++i;
  }
  if (i >= input.size() || input[i] != ':') return std::nullopt;
  Url url;
  for (char c : std::string_view(input).substr(0, i)) url.scheme.push_back(ascii_lower(c));
  std::string_view rest = std::string_view(input).substr(i + 1);
  const bool special = is_special(url.scheme);

  if (url.scheme == "file") {
    if (!parse_file(url, rest)) return std::nullopt;
    return url;
  }
  if (special) {
    while (!rest.empty() && (rest[0] == '/' || rest[0] == '\\')) rest.remove_prefix(1);
    if (!parse_authority(url, rest, true)) return std::nullopt;
    parse_path_start(url, rest, true);
  } else if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    if (!parse_authority(url, rest, false)) return std::nullopt;
    parse_path_start(url, rest, false);
  } else if (rest.starts_with("/")) {
    rest.remove_prefix(1);
    parse_path(url, rest, false);
  } else {
    // Without a slash after the scheme, as in "mailto:a", the rest up to "?" or "#" is one text
    // without segments: dots in it are not resolved, and resolve accepts only a fragment against
    // it.
    url.opaque_path = true;
    const size_t end = rest.find_first_of("?#");
    append_encoded(url.path, rest.substr(0, end), EncodeSet::c0_control);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
  parse_query_and_fragment(url, rest, special);
  return url;
}

// Builds the text of the absolute URL from pieces of `base` and the reference, then leaves the
// checks and the dot segments to parse. `base` is expected to come from parse, as its parts are
// used as they stand.
std::optional<Url> resolve(const Url& base, std::string_view raw) {
  const std::string input = clean(raw);
  std::string_view reference = input;
  // A scheme of its own makes the reference absolute, except the base's own
  // special scheme before a path without slashes ("https:x").
  if (!input.empty() && is_alpha(input[0])) {
    size_t i = 1;
    while (i < input.size() &&
           (is_alpha(input[i]) || is_digit(input[i]) || input[i] == '+' || input[i] == '-' || input[i] == '.')) {
      ++i;
    }
    if (i < input.size() && input[i] == ':') {
      std::string scheme;
      for (char c : std::string_view(input).substr(0, i)) scheme.push_back(ascii_lower(c));
      const std::string_view after = std::string_view(input).substr(i + 1);
      const bool relative = is_special(scheme) && scheme == base.scheme && !base.opaque_path &&
                            !(after.starts_with('/') || after.starts_with('\\'));
      if (!relative) return parse(input);
      reference = after;
    }
  }
  const bool special = is_special(base.scheme);
  auto is_slash = [special](char c) { return c == '/' || (special && c == '\\'); };
  Url prefix = base;
  // Cleared before the prefix is serialized: the base's fragment never carries over, and its query
  // is added back only where the reference is empty or just a fragment.
  prefix.query.reset();
  prefix.fragment.reset();
  if (base.opaque_path) {
    if (!reference.starts_with('#')) return std::nullopt;
    return parse(serialize(prefix) + std::string(reference));
  }
  if (reference.size() >= 2 && is_slash(reference[0]) && is_slash(reference[1])) {
    return parse(base.scheme + ":" + std::string(reference));
  }
  prefix.path.clear();
  std::string origin = serialize(prefix);
  if (special && origin.ends_with('/')) origin.pop_back();  // the "/" written for the empty path
  const std::string query = base.query ? "?" + *base.query : "";
  if (reference.empty()) return parse(origin + base.path + query);
  if (is_slash(reference[0])) return parse(origin + std::string(reference));
  if (reference[0] == '?') return parse(origin + base.path + std::string(reference));
  if (reference[0] == '#') return parse(origin + base.path + query + std::string(reference));
  // A relative path replaces the base's last segment.
  const size_t last = base.path.rfind('/');
  // With the base path "/a/b/c" the folder is "/a/b/", and the reference "../d" makes "/a/b/../d",
  // which parse turns into "/a/d". A base with a host but no path counts as "/".
  const std::string folder = last == std::string::npos ? "/" : base.path.substr(0, last + 1);
  return parse(origin + folder + std::string(reference));
}

// Answers only for a file URL with an empty host: one that names a host has no path here.
std::optional<std::string> file_url_to_path(const Url& url) {
  if (url.scheme != "file" || !url.host || !url.host->empty() || url.opaque_path) return std::nullopt;
  std::string path;
  size_t start = 0;
  // Each segment keeps its own decoding, so an encoded "/" stays inside it.
  while (start < url.path.size()) {
    const size_t next = url.path.find('/', start + 1);
    path += '/';
    // `start` is at a "/", so the segment is the next - start - 1 bytes after it: in "/a%20b/c"
    // that is 6 - 0 - 1 = 5 bytes, decoded to "a b".
    path += percent_decode(std::string_view(url.path).substr(start + 1, next == std::string::npos ? std::string::npos
                                                                                                  : next - start - 1));
    start = next == std::string::npos ? url.path.size() : next;
  }
  if (path.empty()) path.push_back('/');
  // A Windows drive letter ends with a slash, as the common readers give it.
  if (path.size() > 2 && is_alpha(path[path.size() - 2]) && (path.back() == ':' || path.back() == '|')) {
    path.push_back('/');
  }
  return path;
}

std::string file_url_from_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    const bool keep = is_alpha(static_cast<char>(c)) || is_digit(static_cast<char>(c)) || c == '-' || c == '.' ||
                      c == '_' || c == '~' || c == '/';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

// Writes the parts as they are stored, so they must be encoded already. An empty host still gives
// the "//", while a host that is not set gives none.
std::string serialize(const Url& url) {
  std::string out = url.scheme + ":";
  if (url.host) {
    out += "//";
    if (!url.username.empty() || !url.password.empty()) {
      out += url.username;
      if (!url.password.empty()) out += ":" + url.password;
      out += "@";
    }
    out += *url.host;
    if (url.port) out.append(":").append(std::to_string(*url.port));
  } else if (!url.opaque_path && url.path.starts_with("//")) {
    // Read back, "foo:/.//x" has only one slash after the scheme, so no host is looked for, and
    // parse_path drops the "." to give "//x" again.
    out += "/.";  // keeps a path of "//x" from reading back as a host
  }
  // resolve counts on this "/" for an empty path and takes it off again.
  out += (is_special(url.scheme) && !url.opaque_path && url.path.empty()) ? "/" : url.path;
  if (url.query) out += "?" + *url.query;
  if (url.fragment) out += "#" + *url.fragment;
  return out;
}

}  // namespace tarvo::url
