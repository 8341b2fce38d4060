// The provider accounts the agent knows, as one flat list: accounts with
// usage, accounts without usage and disabled credentials, in that order,
// neither merged nor sorted.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "registry/record.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::provider_accounts {

struct ProviderAccount {
  std::string provider;
  std::optional<std::string> credential_type;
  bool disabled = false;
  std::optional<std::string> label;
};
inline constexpr auto kProviderAccount =
    record<ProviderAccount>("ProviderAccount", field("provider", &ProviderAccount::provider),
                            field("credentialType", &ProviderAccount::credential_type),
                            field("disabled", &ProviderAccount::disabled), field("label", &ProviderAccount::label));

struct ProviderAccounts {
  std::vector<ProviderAccount> accounts;
};
inline constexpr auto kProviderAccounts =
    record<ProviderAccounts>("ProviderAccounts", field("accounts", &ProviderAccounts::accounts, kProviderAccount));

// The rows of a usage document read leniently: a missing key or one of
// another type counts as absent, an element that does not fit is skipped.
std::vector<ProviderAccount> normalize_accounts(const Json& document);

// Runs `binary usage --json --redact` (20 s).
Result<ProviderAccounts> get_provider_accounts_blocking(const std::optional<std::string>& binary);

}  // namespace tarvo::provider_accounts
