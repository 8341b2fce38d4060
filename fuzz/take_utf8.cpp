// take_utf8 over a terminal's output read in fuzzed pieces: what it takes
// and what it leaves make up the buffer; the text is the taken bytes
// repaired (checked against ICU); only an incomplete sequence that ends the
// buffer is left pending, whatever came before it, and it is a true
// beginning of a character (some continuation completes it); any output
// read in any pieces gives the text of the whole read at once, so valid
// output comes out whole and unchanged.
//
// Input: a count byte, that many piece sizes (used in turn), then the bytes.
#include <vector>

#include "fuzz_support.h"
#include "support/text.h"
#include "terminal/take_utf8.h"

namespace {

using tarvo::fuzz::shown;

// True when some continuation turns `tail` (1 to 3 bytes) into one valid
// character: the byte after it ranging over every continuation value, the
// rest filled with 0x80.
bool completes(std::string_view tail) {
  if (tail.empty() || tail.size() > 3) return false;
  for (int len = 2; len <= 4; ++len) {
    if (static_cast<size_t>(len) <= tail.size()) continue;
    for (int next = 0x80; next <= 0xBF; ++next) {
      std::string candidate(tail);
      candidate.push_back(static_cast<char>(next));
      candidate.resize(static_cast<size_t>(len), '\x80');
      if (tarvo::text::is_valid_utf8(candidate) && tarvo::text::char_count(candidate) == 1) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  std::vector<size_t> pieces;
  for (size_t n = in.below(6); n > 0; --n) pieces.push_back(static_cast<size_t>(in.byte() % 16) + 1);
  if (pieces.empty()) pieces.push_back(8192);
  const std::string stream(in.rest());

  std::string pending, text;
  size_t at = 0;
  for (size_t k = 0; at < stream.size(); ++k) {
    const size_t n = std::min(pieces[k % pieces.size()], stream.size() - at);
    const std::string before = pending + stream.substr(at, n);
    pending = before;
    at += n;
    const std::string out = tarvo::terminal::take_utf8(pending);
    FUZZ_CHECK(before.ends_with(pending), "pending is not the end of the buffer");
    const std::string taken = before.substr(0, before.size() - pending.size());
    FUZZ_CHECK(out == tarvo::fuzz::icu_lossy_utf8(taken), "text of " << shown(taken) << " is " << shown(out));
    if (!pending.empty()) {
      FUZZ_CHECK(completes(pending), "kept " << shown(pending) << ", which no continuation completes");
    }
    text += out;
  }
  FUZZ_CHECK(text + tarvo::fuzz::icu_lossy_utf8(pending) == tarvo::fuzz::icu_lossy_utf8(stream),
             "pieces of " << shown(stream) << " read as " << shown(text));
  if (tarvo::text::is_valid_utf8(stream)) {
    FUZZ_CHECK(pending.empty() && text == stream, "valid output changed in pieces: " << shown(stream));
  }
  return 0;
}
