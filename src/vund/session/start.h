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

#include "background/executor.h"
#include "registry/app.h"
#include "registry/record.h"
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
inline constexpr auto kStartSessionRequest = record<StartSessionRequest>(
    "StartSessionRequest", field("cwd", &StartSessionRequest::cwd), field("binary", &StartSessionRequest::binary),
    field("resumeSessionFile", &StartSessionRequest::resume_session_file),
    field("forkSessionFile", &StartSessionRequest::fork_session_file),
    field("forkEntryId", &StartSessionRequest::fork_entry_id),
    field("requestId", &StartSessionRequest::request_id));

// The whole start after the lease: answers the runtime generation.
Result<uint64_t> start_vund_session_blocking(const AppHandle& app, std::shared_ptr<VundProcessInner> inner,
                                             StartSessionRequest request, const runtime_startup::StartupLease& lease);

// "--mode rpc-ui", the goal (and RTK) extension, "--resume" or "--fork",
// "--cwd"; the permission extension is inserted after the goal by the start.
Result<std::vector<std::string>> build_vund_args(const StartSessionRequest& request, const std::string& cwd,
                                                 const std::string& goal_extension,
                                                 const std::optional<std::string>& rtk_extension);

// Takes the lease, then runs the blocking part through `executor`.
Result<uint64_t> start_vund_session(const AppHandle& app, VundProcessState& state, const StartSessionRequest& request,
                                    const background::Executor& executor);

}  // namespace tarvo::vund::session
