// The agent events: "vund://status" (a VundStatus), "vund://frame" (one JSON
// value the agent printed, runtimeGeneration set on objects) and
// "vund://stderr" ({line, runtimeGeneration}).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "registry/event.h"

namespace tarvo::vund::session {

inline constexpr std::string_view kExitedMessage = "O processo Vund encerrou a saída RPC.";
// The 60 seconds are fixed text matching kStartupTimeout (60000 ms) in state.h: change both
// together. A timeout shortened by the test hook leaves this wording as it is.
inline constexpr std::string_view kWatchdogMessage =
    "O Vund não terminou de carregar as ferramentas e skills em 60 segundos. Consulte os detalhes da "
    "inicialização.";
// Sent with status "superseded", both when one generation is stopped and when all are.
inline constexpr std::string_view kStoppedMessage = "Sessão encerrada pelo usuário.";
inline constexpr std::string_view kStartupCancelledMessage = "A abertura desta sessão foi cancelada.";

// Keys in this order, all five always written.
struct VundStatus {
  std::string status;  // "starting", "ready", "exited", "error", "superseded"
  std::optional<std::string> message;
  // Empty in the "superseded" events of a stop or a cancelled start-up, so a listener must find
  // the agent by its generation.
  std::optional<std::string> cwd;
  // Also empty when RTK was detected but its extension module could not be written, since the
  // agent then runs without it.
  std::optional<std::string> rtk_version;
  // Starts count from 1 (the first gets 0 + 1), so the default 0 matches no started agent.
  uint64_t runtime_generation = 0;
};
inline constexpr auto kVundStatus = record<VundStatus>(
    "VundStatus", field("status", &VundStatus::status), field("message", &VundStatus::message),
    field("cwd", &VundStatus::cwd), field("rtkVersion", &VundStatus::rtk_version),
    field("runtimeGeneration", &VundStatus::runtime_generation));

struct VundStderr {
  std::string line;
  uint64_t runtime_generation = 0;
};
inline constexpr auto kVundStderr = record<VundStderr>("VundStderr", field("line", &VundStderr::line),
                                                       field("runtimeGeneration", &VundStderr::runtime_generation));

inline constexpr auto kStatusEvent = event<kVundStatus>("vund://status");
inline constexpr auto kFramePayload = open_value<Json>("whatever the agent printed: its own document, passed on");
inline constexpr auto kFrameEvent = event<kFramePayload>("vund://frame");
inline constexpr auto kStderrEvent = event<kVundStderr>("vund://stderr");

void emit_status(const AppHandle& app, const VundStatus& status);
// `line` is taken by value and moved into the payload, so a caller done with its string can move
// it in without a copy.
void emit_stderr(const AppHandle& app, uint64_t generation, std::string line);

}  // namespace tarvo::vund::session
