// The "line" of a source location against a plain oracle: skip leading
// White_Space code points, one optional L or l, then the digit run read
// as a number between 1 and 2^53 - 1.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "code_graph/query.h"
#include "fuzz_support.h"

namespace {

std::optional<uint64_t> oracle(std::string_view text) {
  int32_t at = 0;
  const auto length = static_cast<int32_t>(text.size());
  while (at < length) {
    int32_t next = at;
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), next, length, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    at = next;
  }
  size_t k = static_cast<size_t>(at);
  if (k < text.size() && (text[k] == 'L' || text[k] == 'l')) ++k;
  std::string digits;
  while (k < text.size() && text[k] >= '0' && text[k] <= '9') digits.push_back(text[k++]);
  const size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return std::nullopt;  // no digit, or only zeros
  digits.erase(0, first);
  const std::string bound = "9007199254740991";
  if (digits.size() > bound.size() || (digits.size() == bound.size() && digits > bound)) return std::nullopt;
  return std::stoull(digits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto line = tarvo::code_graph::source_line(text);
  const auto expected = oracle(text);
  FUZZ_CHECK(line == expected, tarvo::fuzz::shown(text) << " gave " << (line ? std::to_string(*line) : "null")
                                                         << ", expected "
                                                         << (expected ? std::to_string(*expected) : "null"));
  return 0;
}
