// The permission policy reader on any JSON value: the document it gives
// has its keys in byte order at every depth, the seven defaults and at
// most 500 rules, and normalising it again gives it back unchanged.
#include "fuzz_support.h"
#include "json_equal_kinds.h"
#include "permissions/policy.h"

namespace {

using tarvo::Json;
namespace perm = tarvo::permissions;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  const bool wrap = in.flag();
  auto value = tarvo::json::parse_json(in.rest());
  if (!value) return 0;
  // Wrapped, the value stands for one rule, so that rules are met often.
  const Json input = wrap ? Json{{"version", 1}, {"rules", Json::array({*value})}} : *value;
  const Json policy = perm::kPermissionPolicy.encode(perm::normalize_policy(input));
  FUZZ_CHECK(policy.is_object(), "policy is not an object");
  FUZZ_CHECK(tarvo::json::dump_compact(policy) == tarvo::json::dump_sorted(policy), "keys out of order: "
                                                                                        << policy.dump());
  FUZZ_CHECK(policy.contains("defaults") && policy["defaults"].size() == perm::kCapabilities.size(),
             "defaults of " << policy.dump());
  if (policy.contains("rules")) FUZZ_CHECK(policy["rules"].size() <= perm::kMaxRules, "rule count");
  const Json again = perm::kPermissionPolicy.encode(perm::normalize_policy(policy));
  FUZZ_CHECK(tarvo::fuzz::identical(again, policy), "normalising twice changes " << policy.dump() << "\n  into "
                                                                                  << again.dump());
  return 0;
}
