// clean_hindsight_url on any text: it answers one of its two refusals or
// an http(s) address with a host, no credentials, query, fragment or
// trailing "/", and cleaning a clean address gives it back unchanged.
#include "fuzz_support.h"
#include "support/url.h"
#include "vund/memory/hindsight.h"

namespace {

using tarvo::fuzz::shown;
namespace memory = tarvo::vund::memory;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto clean = memory::clean_hindsight_url(text);
  if (!clean) {
    FUZZ_CHECK(clean.error() == memory::kUrlInvalid || clean.error() == memory::kUrlNotAllowed,
               "refusal " << shown(clean.error()));
    return 0;
  }
  const auto parsed = tarvo::url::parse(*clean);
  FUZZ_CHECK(parsed.has_value(), shown(text) << " cleaned to " << shown(*clean) << ", which does not read");
  FUZZ_CHECK(parsed->scheme == "http" || parsed->scheme == "https", "scheme of " << shown(*clean));
  FUZZ_CHECK(parsed->host && !parsed->host->empty(), "host of " << shown(*clean));
  FUZZ_CHECK(parsed->username.empty() && parsed->password.empty() && !parsed->query && !parsed->fragment,
             "credentials, query or fragment in " << shown(*clean));
  FUZZ_CHECK(!clean->ends_with('/'), "trailing slash in " << shown(*clean));
  const auto again = memory::clean_hindsight_url(*clean);
  FUZZ_CHECK(again && *again == *clean,
             shown(*clean) << " cleans to " << (again ? shown(*again) : shown(again.error())) << " (from " << shown(text)
                           << ")");
  // The readiness address is the clean one with a fixed path after it.
  FUZZ_CHECK(tarvo::url::parse(*clean + "/health/ready").has_value(), "readiness address of " << shown(*clean));
  return 0;
}
