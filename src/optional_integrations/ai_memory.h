// ai-memory's status: the tool on disk, whether the agent is wired to its
// local server, and what a managed set-up's ownership files say. The
// set-up, update and disconnect exist only for Windows x64; here they
// answer fixed texts and change nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "optional_integrations/probes.h"
#include "registry/record.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::optional_integrations {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kAiMemorySetupWindowsOnly =
    "A instalação gerenciada do ai-memory requer Windows x64. Consulte a documentação oficial para outros ambientes.";
inline constexpr std::string_view kAiMemoryDisconnectWindowsOnly =
    "A desconexão gerenciada do ai-memory requer Windows x64.";
inline constexpr std::string_view kUnknownIntegration = "Integração não reconhecida.";

struct AiMemoryVundPaths {
  stdfs::path mcp;               // agent/mcp.json
  stdfs::path extension;         // agent/extensions/ai-memory-vund.ts
  stdfs::path state;             // extension + ".tarvo-state.json"
  stdfs::path mcp_backup;        // extension + ".tarvo-mcp-original"
  stdfs::path extension_backup;  // extension + ".tarvo-original"
};
std::optional<AiMemoryVundPaths> ai_memory_vund_paths();

struct AiMemoryVundState {
  uint8_t version = 1;
  std::string status;
  bool original_mcp_present = false;
  std::optional<std::string> original_mcp_sha256{};
  bool original_extension_present = false;
  std::optional<std::string> original_extension_sha256{};
  std::optional<std::string> managed_mcp_sha256{};
  std::optional<std::string> managed_extension_sha256{};
  std::optional<bool> partial_mcp_present{};
  std::optional<std::string> partial_mcp_sha256{};
  std::optional<bool> partial_extension_present{};
  std::optional<std::string> partial_extension_sha256{};
};

// The accepted document in `bytes` (strict: twelve keys, repeated keys and
// wrong types unreadable; version 1; a known status).
std::optional<AiMemoryVundState> parse_ai_memory_vund_state(std::string_view bytes);

struct AiMemoryStatus {
  bool supported = false;
  bool installed = false;
  bool managed = false;
  std::optional<std::string> version{};
  std::optional<stdfs::path> binary_path{};
  bool server_reachable = false;
  bool vund_configured = false;
  bool vund_managed_by_tarvo = false;
  bool vund_setup_pending = false;
  bool vund_partial_recovery = false;
  bool vund_external_config = false;
  bool vund_state_conflict = false;
};
// The empty status is AiMemoryStatus{}.
inline constexpr auto kAiMemoryStatus = record<AiMemoryStatus>(
    "AiMemoryStatus", field("supported", &AiMemoryStatus::supported), field("installed", &AiMemoryStatus::installed),
    field("managed", &AiMemoryStatus::managed), field("version", &AiMemoryStatus::version),
    field("binaryPath", &AiMemoryStatus::binary_path, display_path),
    field("serverReachable", &AiMemoryStatus::server_reachable),
    field("vundConfigured", &AiMemoryStatus::vund_configured),
    field("vundManagedByTarvo", &AiMemoryStatus::vund_managed_by_tarvo),
    field("vundSetupPending", &AiMemoryStatus::vund_setup_pending),
    field("vundPartialRecovery", &AiMemoryStatus::vund_partial_recovery),
    field("vundExternalConfig", &AiMemoryStatus::vund_external_config),
    field("vundStateConflict", &AiMemoryStatus::vund_state_conflict));

// Never fails and writes nothing.
AiMemoryStatus ai_memory_status();

// Checks `kind` ("ai-memory", "rtk" or "uv", exactly) before the request
// id, then writes the cancel marker.
Result<void> cancel_optional_integration(std::string_view request_id, std::string_view kind);

}  // namespace tarvo::optional_integrations
