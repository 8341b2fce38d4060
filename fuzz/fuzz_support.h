// What every fuzz target shares.
//
// A target is one LLVMFuzzerTestOneInput that feeds its input to a parser or
// decoder and checks properties of the outcome (an oracle, a round trip, an
// invariant), not only that nothing crashed. A property that does not hold
// aborts through FUZZ_CHECK, so libFuzzer keeps the input and the replay
// test fails on it:
//
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
//     tarvo::fuzz::Input in(data, size);
//     const bool strict = in.flag();
//     auto parsed = parse(in.rest());
//     FUZZ_CHECK(!parsed || reparse(*parsed) == *parsed, "round trip of " << in.rest());
//     return 0;
//   }
//
// The same source builds as a libFuzzer target (clang) and as a plain
// program that replays the committed corpus (fuzz/replay_main.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

namespace tarvo::fuzz {

// Prints the failed property and ends the process the way a crash does.
[[noreturn]] inline void property_failed(const char* file, int line, const char* expr, const std::string& detail) {
  std::cerr << file << ":" << line << ": property failed: " << expr << "\n" << detail << std::endl;
  std::abort();
}

// A printable form of bytes for the failure messages.
inline std::string shown(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out + "\"";
}

// Cuts the input into the pieces a target needs; reading past the end
// gives zeros and empty texts, so every input is usable.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : bytes_(reinterpret_cast<const char*>(data), size) {}

  bool empty() const { return pos_ >= bytes_.size(); }
  uint8_t byte() { return empty() ? 0 : static_cast<uint8_t>(bytes_[pos_++]); }
  bool flag() { return (byte() & 1) != 0; }
  // A number in [0, n) (n >= 1).
  size_t below(size_t n) { return byte() % n; }
  // A text of at most `max` bytes: a length byte, then that many bytes.
  std::string_view text(size_t max = 255) {
    const size_t want = std::min<size_t>(byte(), max);
    const size_t got = std::min(want, bytes_.size() - std::min(pos_, bytes_.size()));
    std::string_view out = bytes_.substr(std::min(pos_, bytes_.size()), got);
    pos_ += got;
    return out;
  }
  // Everything not read yet.
  std::string_view rest() {
    std::string_view out = bytes_.substr(std::min(pos_, bytes_.size()));
    pos_ = bytes_.size();
    return out;
  }
  std::string_view all() const { return bytes_; }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

// The body of a target that reads its input either as a value to build (the
// first bit set: `built` gets the rest of the input to draw from) or as raw
// bytes (`raw` gets them whole).
template <typename Built, typename Raw>
int built_or_raw(const uint8_t* data, size_t size, Built built, Raw raw) {
  Input in(data, size);
  if (in.flag()) {
    built(in);
  } else {
    raw(in.rest());
  }
  return 0;
}

// A private folder for targets that need files, made once per process
// (under /dev/shm where it can, else under $TMPDIR) and removed at exit;
// HOME, XDG_* and VUND_STUDIO_DATA_DIR point inside it, so nothing touches
// the real home.
const std::filesystem::path& scratch_dir();

}  // namespace tarvo::fuzz

#define FUZZ_CHECK(cond, detail)                                          \
  do {                                                                    \
    if (!(cond)) {                                                        \
      std::ostringstream fuzz_detail_;                                    \
      fuzz_detail_ << detail;                                             \
      ::tarvo::fuzz::property_failed(__FILE__, __LINE__, #cond, fuzz_detail_.str()); \
    }                                                                     \
  } while (0)

namespace tarvo::fuzz {

// Bytes as UTF-8 with each maximal invalid subpart replaced by U+FFFD,
// through ICU's converter: an oracle independent of src/support/text.
std::string icu_lossy_utf8(std::string_view bytes);

// `utf8` without the Unicode White_Space characters at either end, through
// ICU's character properties: an oracle independent of src/support/text.
std::string icu_trim(std::string_view utf8);

// How deep arrays and objects nest in a JSON text, brackets inside strings
// left out: what a whole-document parse's refusal is checked against where
// the reader under test has a nesting limit of its own.
int json_nesting(std::string_view text);

}  // namespace tarvo::fuzz
