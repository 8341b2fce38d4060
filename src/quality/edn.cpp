/*
 * Turns the bytes of an EDN report into a tree of values by recursive descent, in one pass. decode
 * checks the UTF-8 first, because the character helpers read whole sequences without bounds tests,
 * then reads one value and accepts nothing but separators and comments after it. The nested calls
 * share a cursor, which rests on character boundaries, and a stack of items whose container is
 * still open. Callers then pick values out of the finished tree with field and vector, while
 * parse_decimal settles which tokens are numbers and also works without a parser.
 */
#include "quality/edn.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cmath>
#include <limits>

#include "support/text.h"

namespace tarvo::quality::metrics_report {

namespace {

// Length of the UTF-8 sequence that starts with `lead` (the text is valid).
size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  // Continuation bytes (0x80 to 0xBF) would land here too, so the answer holds only for a byte
  // that begins a character.
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// Joins the payload bits of len bytes, which must all lie inside text. For C3 A9 that is (0x03 <<
// 6) | 0x29 = 0xE9.
char32_t decode_at(std::string_view text, size_t pos, size_t len) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  switch (len) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

bool white(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return text::is_white_space(c);
}

// A quote or parenthesis does not end a token: 1"a" is read as one token, which is then refused as
// a number.
bool ends_token(char32_t c) {
  return white(c) || c == ',' || c == ';' || c == '[' || c == ']' || c == '{' || c == '}';
}

// The reverse of decode_at: 0x20AC becomes E2 82 AC. A surrogate would come out as invalid UTF-8,
// so unicode_escape refuses those beforehand.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// Folds ASCII letters of a alone; lower must already be in lower case or nothing matches.
bool equals_folded(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char c = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (c != lower[i]) return false;
  }
  return true;
}

// The power of ten of a validated decimal's leading digit, to tell an
// overflow from an underflow when the conversion is out of range.
long long magnitude(std::string_view digits_part, long long exponent) {
  const size_t dot = digits_part.find('.');
  const std::string_view whole = digits_part.substr(0, dot);
  const size_t first = whole.find_first_not_of('0');
  // Counts digits from the first nonzero one: 00120e5 gives 5 + 3 = 8.
  if (first != std::string_view::npos) return exponent + static_cast<long long>(whole.size() - first);
  if (dot == std::string_view::npos) return exponent;
  const std::string_view fraction = digits_part.substr(dot + 1);
  const size_t nonzero = fraction.find_first_not_of('0');
  if (nonzero == std::string_view::npos) return 0;
  // Zeros after the point lower the result: 0.005 has two, so it gives -2.
  return exponent - static_cast<long long>(nonzero);
}

}  // namespace

// Walks the whole grammar before std::from_chars converts, so the accepted spellings are decided
// here. The walk also keeps the mantissa's end and the exponent, which magnitude needs when the
// value is out of range.
std::optional<double> parse_decimal(std::string_view token) {
  bool negative = false;
  std::string_view rest = token;
  // std::from_chars takes no leading '+', so the sign is removed here and applied at the end. A
  // second sign, as in +-1, leaves no mantissa digit and is refused.
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  if (equals_folded(rest, "inf") || equals_folded(rest, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (equals_folded(rest, "nan")) return std::numeric_limits<double>::quiet_NaN();
  size_t i = 0;
  size_t mantissa_digits = 0;
  while (i < rest.size() && digit(rest[i])) ++i, ++mantissa_digits;
  if (i < rest.size() && rest[i] == '.') {
    ++i;
    while (i < rest.size() && digit(rest[i])) ++i, ++mantissa_digits;
  }
  // The count covers both sides of the point: 5. and .5 pass, a lone point does not.
  if (mantissa_digits == 0) return std::nullopt;
  const size_t mantissa_end = i;
  long long exponent = 0;
  if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) exp_negative = rest[i++] == '-';
    size_t exp_digits = 0;
    for (; i < rest.size() && digit(rest[i]); ++i, ++exp_digits) {
      // Stops growing at a billion, so a long run of digits cannot overflow the integer; the
      // remaining digits are still consumed and checked.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (rest[i] - '0');
    }
    if (exp_digits == 0) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  if (i != rest.size()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
  // One error code covers both directions. 1e400 has magnitude 401 and becomes infinity; 1e-400
  // has -399 and becomes zero.
  if (ec == std::errc::result_out_of_range) {
    value = magnitude(rest.substr(0, mantissa_end), exponent) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || end != rest.data() + rest.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<char32_t> Parser::next() const {
  if (pos_ >= text_.size()) return std::nullopt;
  return decode_at(text_, pos_, sequence_length(static_cast<unsigned char>(text_[pos_])));
}

// Must not be called at the end of the text; callers test that first. Moving by whole characters
// keeps pos_ on a boundary.
char32_t Parser::take() {
  const size_t len = sequence_length(static_cast<unsigned char>(text_[pos_]));
  const char32_t c = decode_at(text_, pos_, len);
  pos_ += len;
  return c;
}

void Parser::skip() {
  while (pos_ < text_.size()) {
    const unsigned char byte = static_cast<unsigned char>(text_[pos_]);
    // ASCII separators are passed without decoding. A semicolon is held back for the comment
    // branch below.
    if (byte < 0x80 && byte != ';') {
      if (byte != ',' && !white(byte)) return;
      ++pos_;
      continue;
    }
    const char32_t c = *next();
    if (c == ';') {
      const size_t nl = text_.find('\n', pos_);
      // Stops on the newline itself, which the next round skips as white space; a comment on the
      // last line runs to the end.
      pos_ = nl == std::string_view::npos ? text_.size() : nl;
    } else if (c == ',' || white(c)) {
      take();
    } else {
      return;
    }
  }
}

// The first character picks the reader. Level 128 is still read and 129 refused, which also bounds
// the recursion. A stray closing bracket goes to token and is refused there.
Result<Edn> Parser::value(int depth) {
  if (depth > kMaxDepth) return fail("EDN nesting exceeds 128 levels");
  skip();
  if (at_end()) return fail("unexpected end of EDN");
  const size_t start = pos_;
  const char32_t c = take();
  if (c == '"') return string();
  if (c != '[' && c != '{') return token(start);
  Edn out;
  out.kind = c == '[' ? Edn::Kind::vector : Edn::Kind::map;
  const char close = c == '[' ? ']' : '}';
  // The items gather on the parser's stack above those of the enclosing
  // values and move into one allocation of the right size at the close.
  const size_t base = pending_.size();
  // For [1 [2 3]] the inner vector has base 1: at its close 2 and 3 move out, the stack shrinks to
  // the 1, and the outer loop pushes the finished vector.
  for (;;) {
    skip();
    if (pos_ < text_.size() && text_[pos_] == close) {
      ++pos_;
      out.items.reserve(pending_.size() - base);
      std::move(pending_.begin() + static_cast<ptrdiff_t>(base), pending_.end(), std::back_inserter(out.items));
      pending_.resize(base);
      return out;
    }
    auto item = value(depth + 1);
    if (!item) return discard(base, std::move(item).error());
    pending_.push_back(std::move(*item));
    if (out.kind == Edn::Kind::map) {
      // A key without a value, as in {:a}, fails here: the closing brace is read as a token and
      // refused.
      auto entry = value(depth + 1);
      if (!entry) return discard(base, std::move(entry).error());
      pending_.push_back(std::move(*entry));
    }
  }
}

// Each enclosing value calls this in turn as the error travels up, so the stack ends at the size
// it had before the outermost one.
Result<Edn> Parser::discard(size_t base, std::string error) {
  pending_.resize(base);
  return fail(std::move(error));
}

// Takes four characters, not bytes, so a non-ASCII one is consumed whole before the escape is
// refused.
Result<char32_t> Parser::unicode_escape() {
  std::string digits;
  bool ascii = true;
  for (int i = 0; i < 4; ++i) {
    if (at_end()) return fail("short Unicode escape");
    const char32_t c = take();
    if (c >= 0x80) ascii = false;
    else digits.push_back(static_cast<char>(c));
  }
  std::string_view hex = digits;
  // One leading plus is accepted: +041 reads as 0x41.
  if (ascii && !hex.empty() && hex[0] == '+') hex.remove_prefix(1);
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
  if (!ascii || hex.empty() || ec != std::errc() || end != hex.data() + hex.size()) {
    return fail("invalid Unicode escape");
  }
  // Surrogate pairs are not joined, so a character above U+FFFF has to stand in the string itself
  // rather than as two escapes.
  if (value >= 0xD800 && value <= 0xDFFF) return fail("invalid Unicode scalar");
  return static_cast<char32_t>(value);
}

// The opening quote is already taken. Line breaks inside the string are kept as they are.
Result<Edn> Parser::string() {
  Edn out;
  out.kind = Edn::Kind::string;
  for (;;) {
    // Plain bytes up to the next quote or backslash go over in one piece.
    const size_t stop = text_.find_first_of("\"\\", pos_);
    if (stop == std::string_view::npos) return fail("unterminated EDN string");
    // In UTF-8 a quote or backslash byte is never part of a longer character, so the cut splits
    // none.
    out.text.append(text_.substr(pos_, stop - pos_));
    pos_ = stop + 1;
    if (text_[stop] == '"') return out;
    if (at_end()) return fail("unterminated EDN escape");
    switch (take()) {
      case '"': out.text.push_back('"'); break;
      case '\\': out.text.push_back('\\'); break;
      case 'b': out.text.push_back('\b'); break;
      case 'f': out.text.push_back('\f'); break;
      case 'n': out.text.push_back('\n'); break;
      case 'r': out.text.push_back('\r'); break;
      case 't': out.text.push_back('\t'); break;
      case 'u': append_utf8(out.text, TRY(unicode_escape())); break;
      default: return fail("unsupported EDN escape");
    }
  }
}

// The character at start is already taken, so the token has at least one byte and token[0] exists.
Result<Edn> Parser::token(size_t start) {
  while (!at_end()) {
    const unsigned char byte = static_cast<unsigned char>(text_[pos_]);
    if (byte < 0x80) {
      if (ends_token(byte)) break;
      ++pos_;
    } else if (ends_token(*next())) {
      break;
    } else {
      take();
    }
  }
  const std::string_view token = text_.substr(start, pos_ - start);
  Edn out;
  if (token[0] == ':') {
    if (token.size() == 1) return fail("empty EDN keyword");
    out.kind = Edn::Kind::keyword;
    out.text = std::string(token.substr(1));
    return out;
  }
  if (token == "nil") return out;
  if (token == "true" || token == "false") {
    out.kind = Edn::Kind::boolean;
    // Only the kind is stored; the tree does not tell true from false.
    return out;
  }
  const auto number = parse_decimal(token);
  if (!number) return fail("unsupported EDN token: " + std::string(token));
  // Refuses inf and nan as well as overflow such as 1e400; an underflow has become zero and
  // passes.
  if (!std::isfinite(*number)) return fail("non-finite EDN number");
  out.kind = Edn::Kind::number;
  out.number = *number;
  return out;
}

Result<Edn> decode(std::string_view bytes) {
  if (!text::is_valid_utf8(bytes)) return fail("report is not UTF-8");
  Parser parser(bytes);
  Edn top = TRY(parser.value(0));
  // Trailing white space, commas and comments are allowed; a second value is not.
  parser.skip();
  if (!parser.at_end()) return fail("trailing EDN data");
  return top;
}

Result<const Edn*> field(const Edn& value, std::string_view name) {
  if (value.kind != Edn::Kind::map) return fail("expected EDN map");
  const Edn* found = nullptr;
  // Runs on after a match, since stopping there would miss a repeat. Repeats of other keys go
  // unnoticed, and a string key with the same text does not match.
  for (size_t i = 0; i + 1 < value.items.size(); i += 2) {
    const Edn& key = value.items[i];
    if (key.kind != Edn::Kind::keyword || key.text != name) continue;
    if (found) return fail("duplicate :" + std::string(name));
    found = &value.items[i + 1];
  }
  if (!found) return fail("missing :" + std::string(name));
  return found;
}

// An empty vector is a valid answer, not an error.
Result<const std::vector<Edn>*> vector(const Edn& value) {
  if (value.kind != Edn::Kind::vector) return fail("expected EDN vector");
  return &value.items;
}

}  // namespace tarvo::quality::metrics_report
