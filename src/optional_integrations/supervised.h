// The supervised run of a long child (RTK's set-up, background/supervised.h):
// every non-blank line of either stream becomes a redacted progress event;
// the run stops at its time limit or as soon as the cancel marker of its
// kind and request id appears, and its whole process group goes with it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "registry/app.h"
#include "registry/event.h"
#include "registry/record.h"
#include "support/result.h"

namespace tarvo::optional_integrations {

struct RtkProgress {
  int64_t at = 0;  // Unix ms
  std::string message;
  std::string request_id;
  std::string stage;
  std::string status;
};
inline constexpr auto kRtkProgress =
    record<RtkProgress>("RtkProgress", field("at", &RtkProgress::at), field("message", &RtkProgress::message),
                        field("requestId", &RtkProgress::request_id), field("stage", &RtkProgress::stage),
                        field("status", &RtkProgress::status));
inline constexpr auto kProgressEvent = event<kRtkProgress>("tarvo://rtk-progress");
inline constexpr std::string_view kStartFailed = "Não consegui iniciar a operação: ";
inline constexpr std::string_view kCancelled = "A operação foi cancelada.";
inline constexpr std::string_view kTimedOut = "A operação excedeu o prazo e foi interrompida.";
inline constexpr size_t kRecentLines = 80;

// Emits one "tarvo://rtk-progress" event with the redacted message.
void progress(const AppHandle& app, std::string_view request_id, std::string_view message);

struct SupervisedRun {
  std::string_view kind;  // names the cancel marker
  std::string request_id;
  std::vector<std::string> argv;
  std::chrono::milliseconds limit;
};

// The child's non-blank lines on success (exit code 0); otherwise the
// cancel or time-limit text, the redacted last line, or "A operação
// terminou com código Some(N)." ("None." when a signal ended it). What the
// child started in its group ends with it: a helper left running could
// rewrite the agent's extension after the restore.
Result<std::vector<std::string>> run_process(const AppHandle& app, const SupervisedRun& run);

}  // namespace tarvo::optional_integrations
