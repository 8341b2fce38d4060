// The git panel's reader of `cat-file -s`. Built (mode 1): any unsigned
// 64-bit size, written as git writes it (decimal and a line feed), reads
// back to itself. Raw bytes (mode 0, decoded as the runner decodes them):
// a size exactly when the text without the white space around it (through
// ICU) is a run of ASCII digits whose value fits in 64 bits, and then that
// value.
#include "fuzz_support.h"
#include "git_panel/readers.h"

namespace {

namespace panel = tarvo::git_panel;
using tarvo::fuzz::shown;

std::optional<uint64_t> digits_value(const std::string& text) {
  if (text.empty()) return std::nullopt;
  unsigned __int128 value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > UINT64_MAX) return std::nullopt;
  }
  return static_cast<uint64_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  if (in.flag()) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | in.byte();
    const auto read = panel::read_object_size(std::to_string(value) + "\n");
    FUZZ_CHECK(read == value, "size " << value << " read as " << (read ? std::to_string(*read) : "none"));
  } else {
    const std::string text = tarvo::fuzz::icu_lossy_utf8(in.rest());
    const auto expected = digits_value(tarvo::fuzz::icu_trim(text));
    const auto read = panel::read_object_size(text);
    FUZZ_CHECK(read == expected, shown(text) << " read as " << (read ? std::to_string(*read) : "none"));
  }
  return 0;
}
