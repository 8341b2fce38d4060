// The Ollama readers on any bytes: the version line, the model list and the
// tail of a download. The tail holds at most 6 lines, none empty or
// surrounded by blanks, and no control character but the line feed; every
// model has a non-empty name.
#include "fuzz_support.h"
#include "provider_accounts/ollama.h"
#include "support/text.h"

namespace {

using tarvo::fuzz::shown;
namespace pa = tarvo::provider_accounts;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  const bool exited_zero = in.flag();
  const std::string_view bytes = in.rest();
  const auto version = pa::version_of(tarvo::text::lossy_utf8(bytes), exited_zero);
  if (version) FUZZ_CHECK(tarvo::text::trim(*version) == *version, "version " << shown(*version));
  if (!version) FUZZ_CHECK(!exited_zero, "an exit 0 is refused for " << shown(bytes));

  for (const auto& model : pa::parse_ollama_list(tarvo::text::lossy_utf8(bytes))) {
    FUZZ_CHECK(!model["name"].get<std::string>().empty(), "empty name from " << shown(bytes));
  }

  const std::string tail = pa::tail(bytes);
  size_t lines = tail.empty() ? 0 : 1;
  for (char c : tail) {
    FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 || c == '\n', "control in the tail of " << shown(bytes));
    if (c == '\n') ++lines;
  }
  FUZZ_CHECK(lines <= 6, "more than 6 lines in the tail of " << shown(bytes));
  FUZZ_CHECK(tail.find("\n\n") == std::string::npos, "an empty line in the tail of " << shown(bytes));
  return 0;
}
