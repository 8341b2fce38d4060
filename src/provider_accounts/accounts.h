// The provider accounts the agent knows, as one flat list: accounts with
// usage, accounts without usage and disabled credentials, in that order,
// neither merged nor sorted.
#pragma once

#include <optional>
#include <string>

#include "support/json.h"
#include "support/result.h"

namespace tarvo::provider_accounts {

// The rows of a usage document read leniently: a missing key or one of
// another type counts as absent, an element that does not fit is skipped.
Json normalize_accounts(const Json& document);

// Runs `binary usage --json --redact` (20 s) and answers {accounts: [...]}.
Result<Json> get_provider_accounts_blocking(const std::optional<std::string>& binary);

}  // namespace tarvo::provider_accounts
