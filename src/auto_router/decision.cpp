#include "auto_router/decision.h"

namespace tarvo::auto_router {

Result<RouterDecision> read_router_decision(const Json& value) { return kRouterDecision.decode(value); }

Result<RouterDecision> read_router_decision(std::string_view text) {
  return read_router_decision(TRY(json::parse_json_strict(text)));
}

}  // namespace tarvo::auto_router
