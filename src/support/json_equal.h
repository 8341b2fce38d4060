// Equality of JSON values as a document's reader sees them: members of an
// object compare by key whatever their order, and numbers compare only
// within one kind (a non-negative integer, a negative integer, a float), so
// 30 and 30.0 differ. nlohmann's own operator== mixes number kinds.
//
//   if (!json::same_value(changed, as_read)) TRYV(write(changed));
#pragma once

#include "support/json.h"

namespace tarvo::json {

bool same_value(const Json& a, const Json& b);

}  // namespace tarvo::json
