// Writing one RPC frame to a running agent's stdin as one line of compact
// JSON with byte-sorted keys. Every failure after which the frame certainly
// did not reach the agent begins with "VUND_NOT_SENT:"; only a failed pipe
// write lacks it (part of the line may have gone out).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/json.h"
#include "support/result.h"
#include "vund/session/state.h"

namespace tarvo::vund::session {

inline constexpr size_t kPromptFrameLimit = 167772160;  // 160 MiB
inline constexpr size_t kFrameLimit = 1048576;          // 1 MiB
inline constexpr std::string_view kNotSent = "VUND_NOT_SENT: ";
inline constexpr std::string_view kRuntimeGone =
    "VUND_NOT_SENT: o runtime desta sessão não está mais ativo; reconecte para continuar";

struct FrameLimits {
  size_t prompt = kPromptFrameLimit;  // frames of type "prompt"
  size_t other = kFrameLimit;         // every other type
};

// The size rule on a frame's serialised length (without its newline): the
// refusal for a frame over its type's limit.
Status check_frame_length(std::string_view type, size_t length, const FrameLimits& limits = {});

Status write_vund_frame_blocking(VundProcessInner& inner, const Json& frame, uint64_t generation);

}  // namespace tarvo::vund::session
