// The user's quotas per provider account, as the agent's usage sub-command
// reports them, kept in memory for 60 s. Refreshes run one at a time; a
// request that waited for another's refresh takes its snapshot; a failed
// refresh answers the last good snapshot marked stale with the failure.
//
//   VendorUsageSnapshot snapshot = TRY(get_vendor_usage_blocking(state, binary, /*force=*/false));
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "background/guarded.h"
#include "provider_accounts/usage_document.h"
#include "registry/app.h"
#include "support/clock.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::provider_accounts {

inline constexpr std::string_view kUsageJoinFailure = "não foi possível concluir a consulta de cotas: ";
inline constexpr std::string_view kCacheUnavailable = "o cache de uso ficou indisponível";
inline constexpr std::string_view kRefreshUnavailable = "o bloqueio de atualização de uso ficou indisponível";
inline constexpr int64_t kFreshForMs = 60'000;

struct UsageState {
  static constexpr StateId kStateId = StateId::usage;

  explicit UsageState(const Clock& wall = system_clock()) : clock(&wall) {}

  // The last snapshot of a successful refresh (stale false, error null).
  std::shared_ptr<background::Guarded<std::optional<VendorUsageSnapshot>>> cache =
      std::make_shared<background::Guarded<std::optional<VendorUsageSnapshot>>>();
  // Held for the whole of a refresh.
  std::shared_ptr<background::Guarded<std::monostate>> refresh_lock =
      std::make_shared<background::Guarded<std::monostate>>();
  const Clock* clock;
};

// One run of `binary usage --json --redact` (10 s), read and normalised.
Result<VendorUsageSnapshot> fetch_usage(const std::optional<std::string>& binary, const Clock& clock);

Result<VendorUsageSnapshot> get_vendor_usage_blocking(const UsageState& state, const std::optional<std::string>& binary,
                                                      bool force);

}  // namespace tarvo::provider_accounts
