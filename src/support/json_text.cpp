#include "support/json_text.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "support/json.h"
#include "support/text.h"

namespace tarvo::json {

namespace {

// What each byte becomes inside a string: 0 copies it, anything else is the
// letter of its short escape, or 'u' for a six-character one.
constexpr std::array<char, 256> escapes() {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}

constexpr std::array<char, 256> kEscapes = escapes();

// The bytes copied as they are without a second look: ASCII that needs no
// escape.
constexpr std::array<bool, 256> plain() {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x80; ++c) table[c] = kEscapes[c] == 0;
  return table;
}

constexpr std::array<bool, 256> kPlain = plain();

// How many leading bytes of `text` are plain; eight at a time while no byte
// of the eight is a control character, a quote, a backslash or non-ASCII.
size_t plain_prefix(std::string_view text) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  const auto has_zero = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    const uint64_t special = (word & kHighs) | ((word - 0x20 * kOnes) & ~word & kHighs) |
                             has_zero(word ^ ('"' * kOnes)) | has_zero(word ^ ('\\' * kOnes));
    if (special) break;
  }
  while (i < text.size() && kPlain[static_cast<unsigned char>(text[i])]) ++i;
  return i;
}

// What the tree writer does with a string that is not valid UTF-8: its
// error text, or (should it accept the string after all) its output.
Result<std::string> tree_writer_string(std::string_view text) {
  try {
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
}

// Integers as their shortest decimal text (20 digits and a sign at most).
template <typename T>
void append_number(std::string& out, T value) {
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

}  // namespace

bool TextWriter::before_value() {
  if (error_) return false;
  if (frames_.empty()) {
    if (done_) {
      misuse("a second value at the top level");
      return false;
    }
    return true;
  }
  if (frames_.back() == Frame::object) {
    if (!key_written_) {
      misuse("an object member without its key");
      return false;
    }
    key_written_ = false;
    return true;
  }
  if (!first_in_frame_) out_.push_back(',');
  first_in_frame_ = false;
  return true;
}

void TextWriter::misuse(std::string_view what) {
  if (!error_) error_ = "JSON text writer misused: " + std::string(what);
}

TextWriter& TextWriter::begin_object() {
  if (!before_value()) return *this;
  out_.push_back('{');
  frames_.push_back(Frame::object);
  first_in_frame_ = true;
  return *this;
}

TextWriter& TextWriter::end_object() {
  if (error_) return *this;
  if (frames_.empty() || frames_.back() != Frame::object || key_written_) {
    misuse("an object closed where none is open");
    return *this;
  }
  out_.push_back('}');
  frames_.pop_back();
  first_in_frame_ = false;
  done_ = frames_.empty();
  return *this;
}

TextWriter& TextWriter::begin_array() {
  if (!before_value()) return *this;
  out_.push_back('[');
  frames_.push_back(Frame::array);
  first_in_frame_ = true;
  return *this;
}

TextWriter& TextWriter::end_array() {
  if (error_) return *this;
  if (frames_.empty() || frames_.back() != Frame::array) {
    misuse("an array closed where none is open");
    return *this;
  }
  out_.push_back(']');
  frames_.pop_back();
  first_in_frame_ = false;
  done_ = frames_.empty();
  return *this;
}

TextWriter& TextWriter::key(std::string_view name) {
  if (error_) return *this;
  if (frames_.empty() || frames_.back() != Frame::object || key_written_) {
    misuse("a key outside an object or after another key");
    return *this;
  }
  if (!first_in_frame_) out_.push_back(',');
  first_in_frame_ = false;
  write_string(name);
  out_.push_back(':');
  key_written_ = true;
  return *this;
}

TextWriter& TextWriter::string(std::string_view text) {
  if (!before_value()) return *this;
  write_string(text);
  done_ = frames_.empty();
  return *this;
}

TextWriter& TextWriter::integer(int64_t value) {
  if (!before_value()) return *this;
  append_number(out_, value);
  done_ = frames_.empty();
  return *this;
}

TextWriter& TextWriter::unsigned_integer(uint64_t value) {
  if (!before_value()) return *this;
  append_number(out_, value);
  done_ = frames_.empty();
  return *this;
}

TextWriter& TextWriter::boolean(bool value) {
  if (!before_value()) return *this;
  out_ += value ? "true" : "false";
  done_ = frames_.empty();
  return *this;
}

TextWriter& TextWriter::null() {
  if (!before_value()) return *this;
  out_ += "null";
  done_ = frames_.empty();
  return *this;
}

TextWriter& TextWriter::opt_string(const std::optional<std::string>& text) {
  return text ? string(*text) : null();
}

TextWriter& TextWriter::opt_integer(const std::optional<int64_t>& value) {
  return value ? integer(*value) : null();
}

void TextWriter::write_string(std::string_view text) {
  // Most texts (ids, titles, paths) are plain ASCII with nothing to escape:
  // one look at each byte, then one copy.
  const size_t first = plain_prefix(text);
  if (first == text.size()) {
    out_.push_back('"');
    out_.append(text);
    out_.push_back('"');
    return;
  }
  bool ascii = true;
  for (size_t i = first; i < text.size(); ++i) ascii &= static_cast<unsigned char>(text[i]) < 0x80;
  if (!ascii && !text::is_valid_utf8(text)) {
    auto written = tree_writer_string(text);
    if (!written) {
      error_ = std::move(written).error();
      return;
    }
    out_ += *written;
    return;
  }
  // Valid UTF-8 never has a byte below 0x80 inside a multi-byte sequence,
  // so escaping byte by byte is escaping character by character.
  out_.push_back('"');
  size_t run = 0;
  for (size_t i = first; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const char escape = kEscapes[byte];
    if (escape == 0) continue;
    out_.append(text.data() + run, i - run);
    run = i + 1;
    out_.push_back('\\');
    if (escape != 'u') {
      out_.push_back(escape);
      continue;
    }
    constexpr const char* kHex = "0123456789abcdef";
    out_ += "u00";
    out_.push_back(kHex[byte >> 4]);
    out_.push_back(kHex[byte & 0xF]);
  }
  out_.append(text.data() + run, text.size() - run);
  out_.push_back('"');
}

Result<std::string> TextWriter::finish() && {
  if (error_) return fail(std::move(*error_));
  if (!done_) return fail("JSON text writer misused: the value is not complete");
  return std::move(out_);
}

}  // namespace tarvo::json
