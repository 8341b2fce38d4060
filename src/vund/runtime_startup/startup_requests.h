// Start-up leases: the chat starts that are under way, and the request ids
// the front end cancelled. A start takes a lease (begin) before it does any
// work and checks it (is_current) before it spawns the agent and again while
// it registers it; cancel_vund_startup revokes every lease of one request id
// and remembers the id, so a start that arrives later with it is refused.
//
// The registry keeps one instance behind the start-up lock; every function
// here expects that lock to be held by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tarvo::vund::runtime_startup {

inline constexpr std::string_view kInvalidRequestId = "O identificador de abertura da sessão é inválido.";
inline constexpr std::string_view kShuttingDown = "O Tarvo está encerrando.";
inline constexpr std::string_view kStartupCancelled = "A abertura desta sessão foi cancelada.";
inline constexpr std::string_view kLeaseLimit = "O limite interno de aberturas foi atingido.";

// A UUID in its 36-character hyphenated form, any case, to lower case.
// Nothing is trimmed.
Result<std::string> normalize_request_id(std::string_view text);

struct StartupLease {
  std::optional<std::string> request_id;  // normalized; absent without one
  uint64_t id = 0;                        // from 1
};

struct RuntimeStartupRequests {
  static constexpr size_t kMaxCancelled = 256;

  std::deque<std::string> cancelled;        // oldest first
  std::map<uint64_t, StartupLease> active;  // by lease id
  uint64_t last_lease_id = 0;
  bool closed = false;

  Result<StartupLease> begin(const std::optional<std::string>& request_id);
  bool is_current(uint64_t lease_id) const;
  // `normalized` comes from normalize_request_id.
  void cancel(const std::string& normalized);
  void finish(uint64_t lease_id);
  // No lease handed out so far is current any more; new ones still are.
  void revoke_all();
  // At exit: no lease is current any more and no new one is handed out.
  void close();
};

}  // namespace tarvo::vund::runtime_startup
