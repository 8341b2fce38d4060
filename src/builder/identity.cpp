/*
 * Turns a goal id and request time into a repeatable batch id, hashing the pair only after both
 * pass validation.
 */
#include "builder/identity.h"

#include "support/hash.h"

namespace tarvo::builder {

namespace {

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

bool valid_builder_id(std::string_view id) {
  // The empty test must come first, as front() on an empty view is undefined.
  if (id.empty() || id.size() > 64 || !ascii_alnum(id.front())) return false;
  for (char c : id.substr(1)) {
    if (!ascii_alnum(c) && c != '_' && c != '-') return false;
  }
  return true;
}

Result<std::string> run_identity(std::string_view goal_id, uint64_t requested_at) {
  if (!valid_builder_id(goal_id) || requested_at == 0) return fail(kInvalidIdentity);
  // A valid id holds no ":", so different pairs never join into the same text; "a1" and 5 give
  // "a1:5".
  return hash::sha256_hex(std::string(goal_id) + ":" + std::to_string(requested_at));
}

uint64_t unix_time_ms(const Clock& clock) {
  return static_cast<uint64_t>(now_ms(clock));
}

}  // namespace tarvo::builder
