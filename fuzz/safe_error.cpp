// The one-line error text of a batch: one line of at most 800 characters,
// no vendor key prefix left, every "Bearer" and white space followed by the
// secret marker (or what the 800-character cut left of it), and masking
// twice changes nothing.
#include <cctype>

#include "builder/safe_error.h"
#include "fuzz_support.h"
#include "support/text.h"

namespace {

namespace builder = tarvo::builder;

bool bearer_at(const std::string& s, size_t at) {
  static constexpr std::string_view kWord = "bearer";
  if (s.size() - at < kWord.size()) return false;
  for (size_t i = 0; i < kWord.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[at + i])) != kWord[i]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  const std::string input = tarvo::fuzz::icu_lossy_utf8(in.rest());
  const std::string out = builder::safe_error(input);
  FUZZ_CHECK(out.find('\n') == std::string::npos && out.find('\r') == std::string::npos, tarvo::fuzz::shown(input));
  FUZZ_CHECK(tarvo::text::char_count(out) <= builder::kSafeErrorChars, tarvo::fuzz::shown(input));
  for (auto prefix : builder::kVendorKeyPrefixes) {
    FUZZ_CHECK(out.find(prefix) == std::string::npos, prefix << " left in " << tarvo::fuzz::shown(out));
  }
  for (size_t at = 0; at < out.size(); ++at) {
    if (!bearer_at(out, at) || at + 6 >= out.size() || (out[at + 6] != ' ' && out[at + 6] != '\t')) continue;
    const std::string rest = out.substr(at + 7, builder::kSecretMarker.size());
    FUZZ_CHECK(std::string_view(builder::kSecretMarker).starts_with(rest), "token left in " << tarvo::fuzz::shown(out));
  }
  if (tarvo::text::char_count(out) < builder::kSafeErrorChars) {
    FUZZ_CHECK(builder::safe_error(out) == out, "not stable: " << tarvo::fuzz::shown(out));
  }
  return 0;
}
