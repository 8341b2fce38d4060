/*
 * Builds one environment entry in a static buffer on first use; later calls from any thread get
 * the same bytes.
 */
#include "support/kept_mark.h"

#include <cstring>
#include <mutex>

#include "support/hash.h"

namespace tarvo::process::kept {

namespace {

constexpr std::string_view kKeptPrefix = "TARVO_KEPT=";
// The prefix, a uuid and the NUL.
char kept_entry[64];
std::once_flag made;

// A 36-character uuid makes 11 + 36 + 1 = 48 of the 64 bytes.
void make() {
  const std::string id = hash::uuid_v4();
  std::memcpy(kept_entry, kKeptPrefix.data(), kKeptPrefix.size());
  std::memcpy(kept_entry + kKeptPrefix.size(), id.data(), id.size());
  kept_entry[kKeptPrefix.size() + id.size()] = '\0';
}

}  // namespace

const char* entry() {
  std::call_once(made, make);
  return kept_entry;
}

std::string token() { return std::string(entry() + kKeptPrefix.size()); }

}  // namespace tarvo::process::kept
