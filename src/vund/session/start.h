// Session start: one Vund agent in RPC mode for a project folder, optionally
// resuming or forking one of the agent's session files, registered under a
// new runtime generation. The command takes a start-up lease on its own
// task, then does everything else as one blocking job.
#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "registry/app.h"
#include "support/json.h"
#include "support/result.h"
#include "vund/runtime_startup/startup_requests.h"
#include "vund/session/state.h"

namespace tarvo::vund::session {

inline constexpr std::string_view kNoProjectFolder = "A pasta do projeto não existe ou não é um diretório.";
inline constexpr std::string_view kStartSuperseded = "A inicialização desta sessão foi substituída por outra solicitação.";
inline constexpr std::string_view kStartCancelled = "A inicialização desta sessão foi cancelada.";
inline constexpr std::string_view kUnreadAgent = "não foi possível acompanhar o Vund: ";

struct StartSessionRequest {
  std::string cwd;
  std::optional<std::string> binary;
  std::optional<std::string> resume_session_file;
  std::optional<std::string> fork_session_file;
  std::optional<std::string> fork_entry_id;
  std::optional<std::string> request_id;
};

// The `request` argument, from an object or a six-element array.
Result<StartSessionRequest> parse_start_session_request(const Json& value);
Result<std::any> decode_start_session_request(const Json& value);

// The whole start after the lease: answers the runtime generation.
Result<uint64_t> start_vund_session_blocking(const AppHandle& app, std::shared_ptr<VundProcessInner> inner,
                                             StartSessionRequest request, const runtime_startup::StartupLease& lease);

// "--mode rpc-ui", the goal (and RTK) extension, "--resume" or "--fork",
// "--cwd"; the permission extension is inserted after the goal by the start.
Result<std::vector<std::string>> build_vund_args(const StartSessionRequest& request, const std::string& cwd,
                                                 const std::string& goal_extension,
                                                 const std::optional<std::string>& rtk_extension);

// Takes the lease, then runs the blocking part through background::run.
Result<uint64_t> start_vund_session(const AppHandle& app, VundProcessState& state, const StartSessionRequest& request);

}  // namespace tarvo::vund::session
