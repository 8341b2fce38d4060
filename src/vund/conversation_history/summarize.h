// summarize_conversation_history: one print-mode run of the Vund agent that
// turns a conversation history into a public summary, or an assistant
// response into up to three follow-up requests. The text is written to the
// agent's stdin, its JSON event stream is read within fixed bounds (8 MiB of
// output, 256 KiB of error output, 120 s), and parse_summary picks and
// screens the answer. The agent and its whole process group are killed and
// reaped before the call answers, whatever happened.
//
//   auto request = TRY(kHistorySummaryRequest.decode(args));
//   std::string summary = TRY(summarize(request));
#pragma once

#include <any>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/record.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::vund::conversation_history {

enum class HistoryPurpose { summary, suggestions };

struct HistorySummaryRequest {
  std::string cwd;
  std::optional<std::string> binary;
  std::string model;
  std::string prompt;
  HistoryPurpose purpose = HistoryPurpose::summary;
};

struct SummaryLimits {
  size_t max_prompt = 2 * 1024 * 1024;
  size_t max_stdout = 8 * 1024 * 1024;
  size_t max_stderr = 256 * 1024;
  std::chrono::milliseconds deadline{120000};  // tests shorten it
  std::chrono::milliseconds poll{20};
};

inline constexpr std::string_view kPromptInvalid = "O histórico para resumir está vazio ou excede 2 MiB.";
inline constexpr std::string_view kModelInvalid =
    "Selecione um modelo válido no formato provedor/modelo para resumir o histórico.";
inline constexpr std::string_view kCwdInvalid = "Informe uma pasta absoluta válida para resumir o histórico.";
inline constexpr std::string_view kCwdMissing = "A pasta do histórico não existe ou não pode ser acessada.";
inline constexpr std::string_view kBinaryInvalid = "Informe um executável Vund válido para resumir o histórico.";
inline constexpr std::string_view kAgentUnavailable =
    "Vund indisponível para resumir o histórico. Confira o executável configurado e tente novamente.";
inline constexpr std::string_view kStartFailed =
    "Não foi possível iniciar o Vund para resumir o histórico. Confira o executável configurado.";
inline constexpr std::string_view kWatchFailed =
    "Não foi possível acompanhar o Vund. Confira o executável configurado.";
inline constexpr std::string_view kTimedOut = "O resumo excedeu 120 segundos. Confira a conexão e tente novamente.";
inline constexpr std::string_view kOverflow =
    "A saída do Vund excedeu o limite permitido. Reduza o histórico e tente novamente.";
inline constexpr std::string_view kRunFailed =
    "O Vund não concluiu o resumo. Confira o acesso à conta, o modelo selecionado e a conexão.";
inline constexpr std::string_view kTransferFailed =
    "Não foi possível transferir o histórico para o Vund. Confira o executável configurado.";
inline constexpr std::string_view kReadFailed = "Falha ao ler o resumo do Vund.";
inline constexpr std::string_view kInvalidText = "O Vund devolveu texto inválido para o resumo.";

// The system prompt passed after "--system-prompt" for each purpose.
std::string_view system_prompt(HistoryPurpose purpose);

// `purpose`: "summary" or "suggestions".
Result<HistoryPurpose> read_history_purpose(const Json& value);

// The command's `request` argument.
inline constexpr auto kHistorySummaryRequest = record<HistorySummaryRequest>(
    "HistorySummaryRequest", field("cwd", &HistorySummaryRequest::cwd), field("binary", &HistorySummaryRequest::binary),
    field("model", &HistorySummaryRequest::model), field("prompt", &HistorySummaryRequest::prompt),
    defaulted("purpose", &HistorySummaryRequest::purpose, read_history_purpose));

// Validates the request and answers the canonical working folder and the
// resolved agent binary.
struct ValidatedRequest {
  std::string cwd;
  std::string binary;
};
Result<ValidatedRequest> validate_request(const HistorySummaryRequest& request, const SummaryLimits& limits = {});

// The agent's argument list (without the program) for a request.
std::vector<std::string> print_mode_args(const HistorySummaryRequest& request);

Result<std::string> summarize(const HistorySummaryRequest& request, const SummaryLimits& limits = {});

}  // namespace tarvo::vund::conversation_history
