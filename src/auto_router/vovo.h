// The local classifier's runner: writes the carried classifier script into
// the local-data directory, runs it under `node` once per request (status,
// prepare or classify) with the request on standard input, relays its
// progress lines as "tarvo://vovo-progress" events and into a progress log,
// and answers the script's last result line.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "registry/app.h"
#include "registry/event.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::auto_router {

inline constexpr auto kVovoProgress = open_value<Json>("the classifier script's own progress records, relayed as it wrote them");
inline constexpr auto kVovoEvent = event<kVovoProgress>("tarvo://vovo-progress");
inline constexpr std::string_view kVovoMarker = "__TARVO_VOVO_EVENT__";
inline constexpr std::string_view kScriptName = "vovoClassifier.mjs";
inline constexpr std::string_view kWorkFolder = "vovo-router";
inline constexpr std::string_view kProgressLog = "progress.events.jsonl";
inline constexpr size_t kStderrKept = 1u << 20;
inline constexpr size_t kStderrShown = 700;

inline constexpr std::string_view kNeedsNode =
    "O Vovo precisa do Node.js 20 ou superior. Instale Node.js com npm e reabra o Tarvo.";
inline constexpr std::string_view kVovoBadAnswer = "O executor local do Vovo devolveu uma resposta inválida.";
inline constexpr std::string_view kVovoUnfinished = "O processo do Vovo encerrou sem concluir.";
inline constexpr std::string_view kVovoPrepareFailed = "não foi possível preparar o Vovo: ";
inline constexpr std::string_view kVovoStatusFailed = "não foi possível consultar o Vovo: ";

// The carried script's bytes.
std::string_view vovo_script();

// Reads the script's standard output line by line: a marked line is a
// progress event (handed to `on_event` when its remainder is JSON), any other
// non-blank line replaces the result candidate.
class VovoOutput {
 public:
  explicit VovoOutput(std::function<void(const Json&)> on_event) : on_event_(std::move(on_event)) {}
  void line(const std::string& text);
  const std::string& result() const { return result_; }

 private:
  std::function<void(const Json&)> on_event_;
  std::string result_;
};

// The answer of a run from its exit and its collected standard error: the
// result text when it exited with 0 and the text is JSON, else the failure.
Result<std::string> vovo_answer(bool exited_zero, const std::string& result, std::string_view stderr_bytes);

// The classify request: {"confidenceThreshold":…,"prompt":…}, compact.
std::string classify_request(std::string_view prompt, double threshold);

// One run of the script; answers the result line's text (valid JSON).
Result<std::string> run_vovo_cli_text(const AppHandle& app, std::string_view action, const std::string& request);
Result<Json> run_vovo_cli(const AppHandle& app, std::string_view action, const Json& request);
// The script's decision for the prompt, as the text it printed.
Result<std::string> classify_vovo_prompt(const AppHandle& app, std::string_view prompt, double threshold);

// How long a run may take: hours for `prepare` (a model download), minutes
// otherwise.
std::chrono::milliseconds vovo_limit(std::string_view action);

}  // namespace tarvo::auto_router
