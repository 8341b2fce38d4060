// Turning the agent's print-mode event stream (one JSON event per line) into
// the one public answer of a summary run, or one error text: the last
// finished assistant message on a public channel, after a terminal
// "agent_end", without any failure on the way, 1 to 131072 bytes once
// trimmed, and clear of anything that looks like a credential. A pure
// function of the text and of the application's environment.
#pragma once

#include <string>
#include <string_view>

#include "support/json.h"
#include "support/result.h"

namespace tarvo::vund::conversation_history {

inline constexpr size_t kMaxAnswer = 131072;

inline constexpr std::string_view kProtocolInvalid =
    "O Vund devolveu um protocolo inválido para o resumo. Atualize o Vund e tente novamente.";
inline constexpr std::string_view kModelFailed =
    "O modelo não concluiu o resumo. Confira o acesso à conta, a disponibilidade do modelo e tente novamente.";
inline constexpr std::string_view kNotConfirmed = "O Vund não confirmou um resumo público completo. Tente novamente.";
inline constexpr std::string_view kEmptyOrTooLarge =
    "O resumo público está vazio ou excede 128 KiB. Reduza o histórico e tente novamente.";
inline constexpr std::string_view kCredentialBlocked =
    "O resumo foi bloqueado por conter uma possível credencial. Remova segredos do histórico antes de tentar "
    "novamente.";

Result<std::string> parse_summary(std::string_view output);

// A message that reports a failure: a non-empty `errorMessage`, or a
// `stopReason` of "error", "length" or "aborted".
bool failed_message(const Json& value);
// `channel`, `metadata.channel` and `phase` each absent, null, "final" or
// "final_answer".
bool public_channels(const Json& value);
// True when the text looks as if it holds a credential.
bool looks_like_credential(std::string_view text);

}  // namespace tarvo::vund::conversation_history
