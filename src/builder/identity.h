// The identity of a Builder batch (goal id and request time) and the batch
// id that names its files in the `parallel-host` folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/clock.h"
#include "support/result.h"

namespace tarvo::builder {

inline constexpr std::string_view kInvalidIdentity = "Identidade da rodada do Builder inválida.";

// 1 to 64 bytes, the first an ASCII letter or digit, the others ASCII
// letters, digits, "_" or "-": the rule of goal and task ids.
bool valid_builder_id(std::string_view id);

// SHA-256 of "{goalId}:{requestedAt}" as 64 lowercase hex digits, or
// kInvalidIdentity.
Result<std::string> run_identity(std::string_view goal_id, uint64_t requested_at);

// Unix milliseconds of `clock`; 0 before the epoch.
uint64_t unix_time_ms(const Clock& clock = system_clock());

}  // namespace tarvo::builder
