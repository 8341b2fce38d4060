/*
 * Reads JSON text into Json values and writes them back, with error texts that carry line and
 * column. One recursive-descent parser with a single cursor serves every reading entry point: the
 * entry points differ in how a repeated key is treated and in what is gathered on the way, such as
 * number spellings or the end position of one value. Optional path tracking has to be switched on
 * before the parse starts, and a parser is used for one document. Writing recurses through the
 * value and appends to one output string, and the compact, indented and key-sorted forms are the
 * same writer with other arguments.
 */
#include "support/json.h"
#include "support/json_path.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

#include "support/text.h"

// The reader follows the reference reader's grammar and error texts exactly
// (positions are byte columns, "EOF while parsing a value at line 1 column 0"
// for an empty text), because callers show these texts to users and other
// tools compare them.

namespace tarvo::json {

namespace {

// The counter is lowered before it is compared with zero, so 127 nested arrays and objects are
// accepted and the 128th opening bracket is refused. This bounds the native stack, since each
// level is a recursive call.
constexpr int kRecursionLimit = 128;

// strtod in the C locale: the window sets the user's locale, whose decimal
// separator may be a comma. nullopt when the value overflows to infinity.
std::optional<double> parse_double(std::string_view text) {
  // Created once, on first use, and kept for the life of the process, so that each number does not
  // pay for a new locale.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  // strtod_l needs a terminating NUL, which a view into the middle of the document does not have.
  const std::string copy(text);
  const double v = strtod_l(copy.c_str(), nullptr, c_locale);
  // Only overflow is refused: a number too small for a double comes back as zero or a subnormal,
  // which is finite and therefore accepted.
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// Recursive-descent reader over a borrowed text. The parse methods share the cursor i_ and only
// move it forward, and the first error ends the whole parse, so no method restores the cursor on
// failure. The text, the numbers list and the target path are held by view or pointer and must
// outlive the parser.
class Parser {
 public:
  Parser(std::string_view text, bool reject_duplicates, std::vector<std::string>* numbers)
      : s_(text), reject_duplicates_(reject_duplicates), numbers_(numbers) {}

  // Follows the path of every value: for a per-object duplicate policy, and
  // to find where the value at `target` ends.
  void track(std::function<bool(const JsonPath&, std::string_view)> refuse, const JsonPath* target) {
    // An empty function leaves duplicates to the reject_duplicates flag given to the constructor.
    // The target may be null when only the policy is wanted.
    refuse_ = std::move(refuse);
    target_ = target;
    tracking_ = true;
  }
  std::optional<size_t> target_end() const { return target_end_; }

  Result<Json> parse_document() {
    Json value = TRY(parse_value());
    // An empty path names the document itself, which never passes through parse_child. Its end is
    // taken before the trailing whitespace is skipped, so the position is that of the value's last
    // byte.
    if (target_ && target_->empty()) target_end_ = i_;
    skip_ws();
    if (i_ < s_.size()) return peek_error("trailing characters");
    return value;
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
  int remaining_depth_ = kRecursionLimit;
  bool reject_duplicates_;
  // Not owned, and null when the caller does not want the source spelling of the numbers.
  std::vector<std::string>* numbers_;
  bool tracking_ = false;
  // Steps from the root to the value being parsed, with array indexes as decimal text. It is kept
  // up to date only while tracking_ is set.
  JsonPath path_;
  std::function<bool(const JsonPath&, std::string_view)> refuse_;
  const JsonPath* target_ = nullptr;
  std::optional<size_t> target_end_;

  // Called before the repeated key is pushed, so path_ names the object that holds the key and not
  // the member itself.
  bool refuses_duplicate(std::string_view key) const {
    return refuse_ ? refuse_(path_, key) : reject_duplicates_;
  }
  // Parses the member or element named `step` of the current value.
  Result<Json> parse_child(std::string step) {
    if (!tracking_) return parse_value();
    path_.push_back(std::move(step));
    auto value = parse_value();
    // Recorded as soon as the value ends, before any whitespace after it is consumed. If a
    // repeated key makes the same path occur twice, the first occurrence keeps its position.
    if (value && target_ && !target_end_ && path_ == *target_) target_end_ = i_;
    path_.pop_back();
    return value;
  }

  std::string position_text(size_t index) const { return position_text_of(s_, index); }

 public:
  static std::string position_text_of(std::string_view s, size_t index) {
    size_t line_start = 0;
    size_t line = 1;
    for (size_t k = 0; k < index; ++k) {
      if (s[k] == '\n') {
        ++line;
        line_start = k + 1;
      }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(index - line_start);
  }

 private:
  // Error at the last consumed byte.
  std::unexpected<std::string> error(std::string_view msg) const {
    // The cursor has already passed the offending byte here: for "nulx" the x was consumed, i_ is
    // 4 and the text says column 4.
    return fail(std::string(msg) + position_text(i_));
  }
  // Error at the byte about to be read.
  std::unexpected<std::string> peek_error(std::string_view msg) const {
    // The unread byte is counted as if consumed, so for "[1,]" the cursor is 3 at the bracket and
    // the column is 4. The clamp keeps an end-of-text error at the text's length.
    return fail(std::string(msg) + position_text(std::min(s_.size(), i_ + 1)));
  }

  std::optional<unsigned char> peek() const {
    if (i_ >= s_.size()) return std::nullopt;
    return static_cast<unsigned char>(s_[i_]);
  }
  void skip_ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
  }

  Result<Json> parse_value() {
    skip_ws();
    auto c = peek();
    if (!c) return peek_error("EOF while parsing a value");
    switch (*c) {
      case 'n':
        ++i_;
        TRYV(parse_ident("ull"));
        return Json(nullptr);
      case 't':
        ++i_;
        TRYV(parse_ident("rue"));
        return Json(true);
      case 'f':
        ++i_;
        TRYV(parse_ident("alse"));
        return Json(false);
      case '-':
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        return parse_number();
      case '"': {
        ++i_;
        return Json(TRY(parse_string()));
      }
      case '[': {
        // The depth is given back after the container ends, whether it parsed or failed, so
        // siblings do not add up and only real nesting counts.
        if (--remaining_depth_ == 0) return peek_error("recursion limit exceeded");
        ++i_;
        auto r = parse_array();
        ++remaining_depth_;
        return r;
      }
      case '{': {
        if (--remaining_depth_ == 0) return peek_error("recursion limit exceeded");
        ++i_;
        auto r = parse_object();
        ++remaining_depth_;
        return r;
      }
      default:
        return peek_error("expected value");
    }
  }

  // Matches the rest of a literal whose first letter the caller has consumed. What follows the
  // literal is left to the caller: in "nullx" the x is reported as trailing characters.
  Status parse_ident(std::string_view rest) {
    for (char want : rest) {
      if (i_ >= s_.size()) return error("EOF while parsing a value");
      char got = s_[i_++];
      if (got != want) return error("expected ident");
    }
    return {};
  }

  // Checks the grammar by hand first and converts afterwards, because the conversion functions do
  // not enforce JSON's rules. Integers without fraction or exponent stay integers while they fit
  // in 64 bits; anything else goes through parse_double.
  Result<Json> parse_number() {
    const size_t start = i_;
    const bool negative = s_[i_] == '-';
    if (negative) ++i_;
    if (i_ >= s_.size()) return error("EOF while parsing a value");
    const char first = s_[i_++];
    bool integral = true;
    if (first == '0') {
      // A leading zero must stand alone, so "01" is refused at its second digit while "0", "0.5"
      // and "0e1" go on.
      if (auto c = peek(); c && *c >= '0' && *c <= '9') return peek_error("invalid number");
    } else if (first >= '1' && first <= '9') {
      while (auto c = peek()) {
        if (*c < '0' || *c > '9') break;
        ++i_;
      }
    } else {
      return error("invalid number");
    }
    if (auto c = peek(); c && *c == '.') {
      integral = false;
      ++i_;
      size_t digits = 0;
      while (auto d = peek()) {
        if (*d < '0' || *d > '9') break;
        ++i_;
        ++digits;
      }
      if (digits == 0) return peek() ? peek_error("invalid number") : peek_error("EOF while parsing a value");
    }
    if (auto c = peek(); c && (*c == 'e' || *c == 'E')) {
      integral = false;
      ++i_;
      if (auto sign = peek(); sign && (*sign == '+' || *sign == '-')) ++i_;
      if (i_ >= s_.size()) return error("EOF while parsing a value");
      char d = s_[i_++];
      if (d < '0' || d > '9') return error("invalid number");
      while (auto more = peek()) {
        if (*more < '0' || *more > '9') break;
        ++i_;
      }
    }
    const std::string_view text = s_.substr(start, i_ - start);
    // The spelling is kept before conversion, since "1.10" or a very long integer could not be
    // recovered from the converted value.
    if (numbers_) numbers_->emplace_back(text);
    if (integral) {
      const std::string_view digits = negative ? text.substr(1) : text;
      uint64_t magnitude = 0;
      // A magnitude beyond uint64_t makes from_chars report an error, and the number falls through
      // to the double conversion: 18446744073709551616 becomes a float instead of failing.
      auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
      if (ec == std::errc() && ptr == digits.data() + digits.size()) {
        if (!negative) return Json(magnitude);
        // "-0" and magnitudes below INT64_MIN become floats, as the reference reader does.
        if (magnitude != 0 && magnitude <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) {
          // Negating in unsigned arithmetic avoids signed overflow at the lower end: for
          // -9223372036854775808 the magnitude is 2^63, 0 - 2^63 wraps to 2^63 again, and the cast
          // yields INT64_MIN.
          return Json(static_cast<int64_t>(0 - magnitude));
        }
      }
    }
    auto value = parse_double(text);
    if (!value) return error("number out of range");
    return Json(*value);
  }

  // Expects the cursor just past the opening quote and leaves it just past the closing one. Object
  // keys and string values both come through here.
  Result<std::string> parse_string() {
    std::string out;
    while (true) {
      if (i_ >= s_.size()) {
        return error("EOF while parsing a string");
      }
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        break;
      }
      if (c < 0x20) {
        ++i_;
        return error("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (c == '\\') {
        ++i_;
        TRYV(parse_escape(out));
        continue;
      }
      out.push_back(static_cast<char>(c));
      ++i_;
    }
    // Encoding is checked once for the whole decoded string, so this error points at the closing
    // quote and not at the bad byte.
    if (!valid_utf8(out)) return error("invalid unicode code point");
    return out;
  }

  static bool valid_utf8(std::string_view s) {
    size_t k = 0;
    while (k < s.size()) {
      const unsigned char c = static_cast<unsigned char>(s[k]);
      if (c < 0x80) {
        ++k;
        continue;
      }
      int len = 0;
      uint32_t cp = 0;
      // Starting at 0xC2 leaves out 0xC0 and 0xC1, which could only begin an overlong two-byte
      // form, so the range check further down needs no case for length 2.
      if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
      else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
      else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
      else return false;
      if (k + len > s.size()) return false;
      for (int j = 1; j < len; ++j) {
        const unsigned char cc = static_cast<unsigned char>(s[k + j]);
        if ((cc & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (cc & 0x3F);
      }
      // Refuses code points written longer than necessary, UTF-16 surrogates and values above
      // 0x10FFFF. For example ED A0 80 has well-formed continuation bytes but decodes to 0xD800.
      if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
        return false;
      }
      k += len;
    }
    return true;
  }

  Result<uint16_t> read_hex4() {
    if (s_.size() - i_ < 4) {
      // Moving to the end makes the error name the end of the text and not the start of the
      // cut-off escape.
      i_ = s_.size();
      return error("EOF while parsing a string");
    }
    uint16_t n = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      int v;
      if (c >= '0' && c <= '9') v = c - '0';
      else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
      else return error("invalid escape");
      n = static_cast<uint16_t>(n * 16 + v);
    }
    return n;
  }

  static void push_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  Status parse_escape(std::string& out) {
    if (i_ >= s_.size()) return error("EOF while parsing a string");
    const char c = s_[i_++];
    switch (c) {
      case '"': out.push_back('"'); return {};
      case '\\': out.push_back('\\'); return {};
      case '/': out.push_back('/'); return {};
      case 'b': out.push_back('\b'); return {};
      case 'f': out.push_back('\f'); return {};
      case 'n': out.push_back('\n'); return {};
      case 'r': out.push_back('\r'); return {};
      case 't': out.push_back('\t'); return {};
      case 'u': break;
      default: return error("invalid escape");
    }
    const uint16_t n1 = TRY(read_hex4());
    // A low surrogate has meaning only as the second half of a pair, so one that comes first is
    // refused.
    if (n1 >= 0xDC00 && n1 <= 0xDFFF) return error("lone leading surrogate in hex escape");
    if (n1 < 0xD800 || n1 > 0xDBFF) {
      push_utf8(out, n1);
      return {};
    }
    if (i_ >= s_.size() || s_[i_] != '\\') return peek() ? peek_error("unexpected end of hex escape") : error("EOF while parsing a string");
    ++i_;
    if (i_ >= s_.size() || s_[i_] != 'u') return peek() ? peek_error("unexpected end of hex escape") : error("EOF while parsing a string");
    ++i_;
    const uint16_t n2 = TRY(read_hex4());
    if (n2 < 0xDC00 || n2 > 0xDFFF) return error("lone leading surrogate in hex escape");
    push_utf8(out, 0x10000 + ((static_cast<uint32_t>(n1) - 0xD800) << 10) + (n2 - 0xDC00));
    return {};
  }

  Result<Json> parse_array() {
    Json out = Json::array();
    bool first = true;
    while (true) {
      skip_ws();
      auto c = peek();
      if (!c) return peek_error("EOF while parsing a list");
      if (*c == ']') {
        ++i_;
        return out;
      }
      if (!first) {
        if (*c != ',') return peek_error("expected `,` or `]`");
        ++i_;
        skip_ws();
        // Looking past the comma lets "[1,]" be reported as a trailing comma; parse_value would
        // only say that it expected a value.
        auto next = peek();
        if (!next) return peek_error("EOF while parsing a value");
        if (*next == ']') return peek_error("trailing comma");
      }
      first = false;
      // The size before the push is the index of the element being parsed. Without tracking the
      // step is ignored, so the number is not turned into text.
      out.push_back(TRY(parse_child(tracking_ ? std::to_string(out.size()) : std::string())));
    }
  }

  Result<Json> parse_object() {
    Json out = Json::object();
    // Members are appended directly to the underlying ordered container, which skips its own key
    // lookup. The index below is therefore what keeps the keys unique.
    auto& members = out.get_ref<Json::object_t&>();
    // Position of each key among the members: keeps large objects linear.
    std::unordered_map<std::string, size_t> index;
    bool first = true;
    while (true) {
      skip_ws();
      auto c = peek();
      if (!c) return peek_error("EOF while parsing an object");
      if (*c == '}') {
        ++i_;
        return out;
      }
      if (!first) {
        if (*c != ',') return peek_error("expected `,` or `}`");
        ++i_;
        skip_ws();
        c = peek();
        if (!c) return peek_error("EOF while parsing a value");
      }
      first = false;
      // A closing brace can only be seen here after a comma, because an empty object has already
      // returned above.
      if (*c == '}') return peek_error("trailing comma");
      if (*c != '"') return peek_error("key must be a string");
      ++i_;
      std::string key = TRY(parse_string());
      auto found = index.find(key);
      // Decided before the member's value is read, so the error position is the end of the
      // repeated key.
      if (found != index.end() && refuses_duplicate(key)) return error("duplicate field `" + key + "`");
      skip_ws();
      auto colon = peek();
      if (!colon) return peek_error("EOF while parsing an object");
      if (*colon != ':') return peek_error("expected `:`");
      ++i_;
      Json value = TRY(parse_child(tracking_ ? key : std::string()));
      if (found != index.end()) {
        // Last one wins, at the place of the first.
        (members.begin() + static_cast<std::ptrdiff_t>(found->second))->second = std::move(value);
      } else {
        // The key is copied into the index before it is moved into the members, and the size is
        // read before the append, so it is the new member's position.
        index.emplace(key, members.size());
        members.emplace_back(std::move(key), std::move(value));
      }
    }
  }
};

// Shortest round-trip digits laid out the way the reference writer does:
// plain notation for moderate exponents, "1e20" / "1.5e-7" otherwise, and
// always a ".0" on integral values so floats stay floats.
std::string format_double(double v) {
  // Expects a finite value, because the layout below relies on the exponent that scientific
  // notation always has; callers deal with NaN and infinity first.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  (void)ec;
  std::string_view sci(buf, static_cast<size_t>(end - buf));
  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  int exp10 = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  // from_chars does not accept a leading plus sign, which to_chars writes for exponents from zero
  // up.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);
  // digits d1 d2 ... dn times 10^(k) where value = 0.d1..dn * 10^kk
  const int length = static_cast<int>(digits.size());
  const int kk = exp10 + 1;
  const int k = kk - length;
  // Integral values: 1500 has the digits "15", kk = 4 and k = 2, giving "1500.0". 1e15 has kk = 16
  // and is still written out, while 1e16 takes the exponent form.
  if (0 <= k && kk <= 16) {
    out += digits;
    out.append(static_cast<size_t>(k), '0');
    out += ".0";
  } else if (0 < kk && kk <= 16) {
    out += digits.substr(0, static_cast<size_t>(kk));
    out.push_back('.');
    out += digits.substr(static_cast<size_t>(kk));
  } else if (-5 < kk && kk <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += digits;
  } else if (length == 1) {
    out += digits;
    out.push_back('e');
    out += std::to_string(kk - 1);
  } else {
    out += digits.substr(0, 1);
    out.push_back('.');
    out += digits.substr(1);
    out.push_back('e');
    out += std::to_string(kk - 1);
  }
  return out;
}

void write_string(std::string& out, const std::string& raw) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Text built from outside bytes (file names, tool output) may not be
  // UTF-8; the document we write always is.
  std::string repaired;
  if (!text::is_valid_utf8(raw)) repaired = text::lossy_utf8(raw);
  const std::string& s = repaired.empty() ? raw : repaired;
  out.push_back('"');
  // The loop variable is unsigned so that the bytes of multi-byte characters compare as 0x80 and
  // above and are copied unchanged; as signed values they could fall under the control-character
  // test.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

// Declared ahead because the object and array writers call it for their children while it calls
// them for containers.
void write_value(std::string& out, const Json& v, int indent, int depth, bool sort_keys);

void newline(std::string& out, int indent, int depth) {
  out.push_back('\n');
  out.append(static_cast<size_t>(indent * depth), ' ');
}

void write_object(std::string& out, const Json& v, int indent, int depth, bool sort_keys) {
  if (v.empty()) {
    out += "{}";
    return;
  }
  // Holds pointers into v instead of copies, so sorting moves no values; v must not change until
  // the loop below is done.
  std::vector<std::pair<const std::string*, const Json*>> items;
  items.reserve(v.size());
  for (auto it = v.begin(); it != v.end(); ++it) items.emplace_back(&it.key(), &it.value());
  if (sort_keys) {
    // Compares keys byte by byte, without regard to locale, so the order is the same on every
    // machine.
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
  }
  out.push_back('{');
  bool first = true;
  for (const auto& [key, value] : items) {
    if (!first) out.push_back(',');
    first = false;
    if (indent > 0) newline(out, indent, depth + 1);
    write_string(out, *key);
    out += indent > 0 ? ": " : ":";
    write_value(out, *value, indent, depth + 1, sort_keys);
  }
  // The closing bracket goes back to the container's own depth, one step left of its members.
  // Empty containers have returned above and stay on one line at any indent.
  if (indent > 0) newline(out, indent, depth);
  out.push_back('}');
}

void write_array(std::string& out, const Json& v, int indent, int depth, bool sort_keys) {
  if (v.empty()) {
    out += "[]";
    return;
  }
  out.push_back('[');
  bool first = true;
  for (const auto& item : v) {
    if (!first) out.push_back(',');
    first = false;
    if (indent > 0) newline(out, indent, depth + 1);
    write_value(out, item, indent, depth + 1, sort_keys);
  }
  if (indent > 0) newline(out, indent, depth);
  out.push_back(']');
}

void write_value(std::string& out, const Json& v, int indent, int depth, bool sort_keys) {
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      out += "null";
      break;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      break;
    case Json::value_t::number_integer:
      out += std::to_string(v.get<int64_t>());
      break;
    case Json::value_t::number_unsigned:
      out += std::to_string(v.get<uint64_t>());
      break;
    case Json::value_t::number_float: {
      const double d = v.get<double>();
      // JSON has no spelling for NaN or infinity, so they are written as null, and reading the
      // text back gives null instead of a number.
      out += std::isfinite(d) ? format_double(d) : "null";
      break;
    }
    case Json::value_t::string:
      write_string(out, v.get_ref<const std::string&>());
      break;
    case Json::value_t::array:
      write_array(out, v, indent, depth, sort_keys);
      break;
    case Json::value_t::object:
      write_object(out, v, indent, depth, sort_keys);
      break;
    case Json::value_t::binary:
      write_array(out, Json(v.get_binary()), indent, depth, sort_keys);
      break;
  }
}

std::string dump(const Json& value, int indent, bool sort_keys) {
  std::string out;
  write_value(out, value, indent, 0, sort_keys);
  return out;
}


}  // namespace

std::string format_float(double value) { return std::isfinite(value) ? format_double(value) : "null"; }

// Repeated keys are accepted here: the last value wins and keeps the place of the first.
Result<Json> parse_json(std::string_view text) { return Parser(text, false, nullptr).parse_document(); }

Result<Json> parse_json_strict(std::string_view text, StrictOptions options) {
  return Parser(text, options.reject_duplicate_keys, nullptr).parse_document();
}

Result<Json> parse_json_by_path(std::string_view text,
                                const std::function<bool(const JsonPath& path, std::string_view key)>& refuse) {
  // Passing true makes an empty refuse function reject every repeated key; otherwise the function
  // alone decides, object by object.
  Parser parser(text, true, nullptr);
  parser.track(refuse, nullptr);
  return parser.parse_document();
}

std::string position_after(std::string_view text, const JsonPath& path) {
  Parser parser(text, false, nullptr);
  parser.track(nullptr, &path);
  if (!parser.parse_document()) return {};
  if (!parser.target_end()) return {};
  return Parser::position_text_of(text, *parser.target_end());
}

// Gives the numbers in document order exactly as spelled, including those in members that a later
// duplicate key replaces. A text that does not parse gives the error and no partial list.
Result<std::vector<std::string>> number_texts(std::string_view text) {
  std::vector<std::string> numbers;
  TRYV(Parser(text, false, &numbers).parse_document());
  return numbers;
}

// An indent of 0 means no line breaks and no space after the colon; the indented forms use two
// spaces per level.
std::string dump_compact(const Json& value) { return dump(value, 0, false); }
std::string dump_pretty(const Json& value) { return dump(value, 2, false); }
std::string dump_sorted(const Json& value) { return dump(value, 0, true); }
std::string dump_sorted_pretty(const Json& value) { return dump(value, 2, true); }

// Returns a copy with the keys ordered at every level, including objects inside arrays; the order
// of array elements carries meaning and is kept.
Json sorted(const Json& value) {
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(sorted(item));
    return out;
  }
  if (!value.is_object()) return value;
  std::vector<std::pair<const std::string*, const Json*>> items;
  items.reserve(value.size());
  for (auto it = value.begin(); it != value.end(); ++it) items.emplace_back(&it.key(), &it.value());
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
  Json out = Json::object();
  auto& members = out.get_ref<Json::object_t&>();
  // Appending directly is enough because the keys come from an existing object and are already
  // distinct.
  for (const auto& [key, item] : items) members.emplace_back(*key, sorted(*item));
  return out;
}

// Words a value of the wrong type for an error message: scalars are shown with their content,
// containers only by kind, so the message does not grow with a large document.
std::string describe_unexpected(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    case Json::value_t::number_float: {
      const double d = value.get<double>();
      std::string text;
      // Non-finite numbers are named here because format_double only lays out finite ones.
      if (std::isnan(d)) text = "NaN";
      else if (std::isinf(d)) text = d < 0 ? "-inf" : "inf";
      else text = format_double(d);
      return "floating point `" + text + "`";
    }
    case Json::value_t::string:
      return "string " + text::debug_quoted(value.get_ref<const std::string&>());
    case Json::value_t::array:
    case Json::value_t::binary:
      return "sequence";
    case Json::value_t::object:
      return "map";
  }
  return "null";
}

}  // namespace tarvo::json
