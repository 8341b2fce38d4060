// The version number read out of a tool's answer: when there is one it is
// a run of ASCII digits and dots that starts with a digit, holds a dot, is
// found in the text, and is the longest such run at the first digit.
#include "fuzz_support.h"
#include "optional_integrations/probes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto version = tarvo::optional_integrations::first_version(text);
  const size_t first_digit = text.find_first_of("0123456789");
  if (!version) {
    if (first_digit == std::string_view::npos) return 0;
    const size_t end = text.find_first_not_of("0123456789.", first_digit);
    const auto run = text.substr(first_digit, end == std::string_view::npos ? text.size() : end - first_digit);
    FUZZ_CHECK(run.find('.') == std::string_view::npos, "missed the dotted run " << tarvo::fuzz::shown(run));
    return 0;
  }
  FUZZ_CHECK(first_digit != std::string_view::npos, "a version without a digit");
  FUZZ_CHECK(text.substr(first_digit).starts_with(*version), "not taken at the first digit: " << *version);
  FUZZ_CHECK(version->find('.') != std::string::npos, "no dot in " << *version);
  FUZZ_CHECK(version->find_first_not_of("0123456789.") == std::string::npos, "other bytes in " << *version);
  const size_t after = first_digit + version->size();
  FUZZ_CHECK(after == text.size() || std::string_view("0123456789.").find(text[after]) == std::string_view::npos,
             "the run was cut short: " << *version);
  return 0;
}
