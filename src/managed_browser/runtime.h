// Talking to a project's browser host through its runtime record
// (`runtime.json`: pid, url, token). Nothing is sent unless the record
// names an http URL on 127.0.0.1 with the path /action and a token of 64
// lower-case hex digits, so a planted record cannot send the token, or an
// action, anywhere else.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "support/http.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::managed_browser {

inline constexpr std::string_view kBadRuntime = "Runtime do browser inválido.";
inline constexpr std::string_view kBadReply = "Resposta do browser inválida.";
inline constexpr std::string_view kActionFailed = "A interação com o browser falhou.";

inline constexpr std::chrono::seconds kConnectLimit{2};
inline constexpr std::chrono::seconds kActionLimit{35};

struct RuntimeTarget {
  std::string url;
  std::string token;
};

// The record's endpoint and token when both pass the rule above, in the one
// form the host writes them (the URL exactly "http://127.0.0.1:<port>/action",
// the token lower-case hex); nothing otherwise. The MCP server's reader keeps
// the same rule.
std::optional<RuntimeTarget> runtime_target(const Json& record);

// One action's outcome: the host's reply, an error text for the user, or
// unreachable (nothing delivered or no reply), which lets a new host start.
struct CallOutcome {
  enum class Kind { reply, error, unreachable };
  Kind kind = Kind::unreachable;
  Json reply{};
  std::string error{};
};

// What a reply of the host with HTTP `status` and `body` (read whole)
// means: an object from a 2xx reply is the reply; the "error" text of
// another reply, else kActionFailed; anything else kBadReply.
CallOutcome reply_outcome(long status, std::string_view body);

// The client every call of one command uses: 2 s to connect, 35 s in all,
// plain http only.
Result<http::Client> browser_client();

// POSTs {"action", "args"} with the record's token as bearer credential.
CallOutcome call_runtime(http::Client& client, const Json& record, std::string_view action, const Json& args);

}  // namespace tarvo::managed_browser
