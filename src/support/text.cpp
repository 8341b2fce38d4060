#include "support/text.h"

#include <cstdio>

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tarvo::text {

namespace {

struct Step {
  size_t len;       // bytes taken: a whole character or one maximal invalid subpart
  char32_t cp;      // the character, or U+FFFD for an invalid subpart
  bool valid;
};

// One step of UTF-8 decoding following the "maximal subpart" practice: an
// invalid sequence is replaced up to (not including) the first byte that
// cannot continue it.
Step decode_step(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = byte(i);
  if (b < 0x80) return {1, b, true};
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    cp = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    cp = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return {1, 0xFFFD, false};
  }
  size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= s.size()) return {k, 0xFFFD, false};
    const unsigned char c = byte(i + k);
    const unsigned char min = k == 1 ? lo : 0x80;
    const unsigned char max = k == 1 ? hi : 0xBF;
    if (c < min || c > max) return {k, 0xFFFD, false};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {need + 1, cp, true};
}

void append_step(std::string& out, std::string_view s, size_t i, const Step& st) {
  if (st.valid) {
    out.append(s.substr(i, st.len));
  } else {
    out += "\xEF\xBF\xBD";
  }
}

}  // namespace

std::string to_lower(std::string_view utf8) {
  bool ascii = true;
  for (unsigned char c : utf8) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    std::string out(utf8);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  // The root locale gives the language-neutral full mapping (final sigma in
  // context, "İ" to "i" plus a combining dot).
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool is_blank(std::string_view utf8) {
  for (const unsigned char c : utf8) {
    if (c >= 0x80) return trim(utf8).empty();  // white space beyond ASCII
    if (c != ' ' && (c < '\t' || c > '\r')) return false;
  }
  return true;
}

std::string trim(std::string_view utf8) {
  size_t start = 0;
  while (start < utf8.size()) {
    const Step st = decode_step(utf8, start);
    if (!st.valid || !is_white_space(st.cp)) break;
    start += st.len;
  }
  // Walk forward to find the end of the last non-white character.
  size_t end = start;
  size_t i = start;
  while (i < utf8.size()) {
    const Step st = decode_step(utf8, i);
    i += st.len;
    if (!st.valid || !is_white_space(st.cp)) end = i;
  }
  return std::string(utf8.substr(start, end - start));
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    // Runs of ASCII are the common case.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      out.push_back(bytes[i++]);
      continue;
    }
    const Step st = decode_step(bytes, i);
    append_step(out, bytes, i, st);
    i += st.len;
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Step st = decode_step(bytes, i);
    if (!st.valid) return false;
    i += st.len;
  }
  return true;
}

std::optional<std::string> utf8_error(std::string_view bytes, size_t first_index) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Step st = decode_step(bytes, i);
    if (!st.valid) {
      // A sequence cut short by the end of the text is incomplete rather
      // than invalid: more bytes could still have completed it.
      const unsigned char lead = static_cast<unsigned char>(bytes[i]);
      if (lead >= 0xC2 && lead <= 0xF4 && i + st.len == bytes.size()) return "incomplete utf-8 byte sequence from index " + std::to_string(first_index + i);
      return "invalid utf-8 sequence of " + std::to_string(st.len) + " bytes from index " + std::to_string(first_index + i);
    }
    i += st.len;
  }
  return std::nullopt;
}

size_t char_count(std::string_view utf8) {
  size_t n = 0;
  for (size_t i = 0; i < utf8.size(); ++n) i += decode_step(utf8, i).len;
  return n;
}

std::string take_chars(std::string_view utf8, size_t n) {
  std::string out;
  size_t i = 0;
  for (size_t taken = 0; taken < n && i < utf8.size(); ++taken) {
    const Step st = decode_step(utf8, i);
    append_step(out, utf8, i, st);
    i += st.len;
  }
  return out;
}

// Rust's Debug form of a string: quotes and escapes for quotes, backslashes
// and control characters.
std::string debug_quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

std::vector<std::string> split_nul(std::string_view bytes) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= bytes.size()) {
    size_t end = bytes.find('\0', start);
    if (end == std::string_view::npos) end = bytes.size();
    if (end > start) out.emplace_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace tarvo::text
