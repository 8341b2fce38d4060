// The strict reader of RTK's ownership record: what it accepts is version
// 1 with a known status, is the same record when written back and read
// again, and the written form is pretty JSON without a final line end.
#include "fuzz_support.h"
#include "optional_integrations/rtk_state.h"
#include "support/json.h"

namespace {

bool same(const tarvo::optional_integrations::RtkVundState& a, const tarvo::optional_integrations::RtkVundState& b) {
  return a.version == b.version && a.status == b.status && a.original_present == b.original_present &&
         a.original_sha256 == b.original_sha256 && a.managed_sha256 == b.managed_sha256 &&
         a.partial_present == b.partial_present && a.partial_sha256 == b.partial_sha256;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarvo::optional_integrations;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto state = parse_rtk_vund_state(bytes);
  if (!state) return 0;
  FUZZ_CHECK(state->version == 1, "accepted version " << int(state->version));
  FUZZ_CHECK(state->status == "preparing" || state->status == "partial" || state->status == "managed",
             "accepted status " << tarvo::fuzz::shown(state->status));
  const std::string written = tarvo::json::dump_pretty(kRtkVundState.encode(*state));
  FUZZ_CHECK(!written.ends_with('\n') && written.starts_with("{\n  \"version\": 1,\n"), "written as " << written);
  const auto again = parse_rtk_vund_state(written);
  FUZZ_CHECK(again && same(*state, *again), "does not read back: " << written);
  return 0;
}
