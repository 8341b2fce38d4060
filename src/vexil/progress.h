// What the generator's output becomes: each standard output line that is a
// JSON object with a text `type` is forwarded as a "tarvo://vexil-progress"
// event (its requestId set to ours); standard error is kept as a short tail
// for the final message when the script ends without saying "done".
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "registry/event.h"
#include "support/json.h"

namespace tarvo::vexil {

inline constexpr auto kProgressPayload = open_value<Json>(
    "the engine script's own object (any keys it wrote, a text `type`) with our requestId, or the final "
    "\"done\" the supervisor writes");
inline constexpr auto kProgressEvent = event<kProgressPayload>("tarvo://vexil-progress");
// How the engine's failed "done" texts begin where the panel names their
// cause, in the map's two languages (the engine's own test holds its English
// texts to these through --describe).
inline constexpr std::string_view kAgentStopped[] = {"O agente parou antes de terminar",
                                                     "The agent stopped before finishing"};
inline constexpr std::string_view kMapNotBuilt[] = {"O agente terminou, mas o mapa não foi",
                                                    "The agent finished but the map was not"};
inline constexpr std::string_view kEngineVundNotFound[] = {"Vund não encontrado", "Vund not found"};
inline constexpr size_t kProgressLineLimit = 1024 * 1024;
inline constexpr size_t kErrorTailLines = 20;
inline constexpr size_t kErrorTailChars = 240;

// The event for one standard output line, or nothing: trimmed, 1 byte to
// 1 MiB, a JSON object whose `type` is a text. Keys come out sorted.
std::optional<Json> progress_event(std::string_view line, std::string_view request_id);

// The newest standard error lines, trimmed and cut to 240 characters.
class ErrorTail {
 public:
  void add(std::string_view line);
  const std::deque<std::string>& lines() const { return lines_; }
  std::optional<std::string> newest() const;

 private:
  std::deque<std::string> lines_;
};

// How a generation's run came to its end.
enum class Ending { ended, cancelled, timed_out };

// The "done" event the supervisor writes when the script wrote none: the
// cancellation's or the deadline's text, else the newest error line, else
// the exit code's ("?" when a signal ended it), in pt-BR or English.
Json final_event(std::string_view request_id, Ending ending, bool english, const std::optional<std::string>& newest_error,
                 std::optional<int> exit_code);

}  // namespace tarvo::vexil
