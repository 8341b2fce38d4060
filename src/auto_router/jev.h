// The remote classifier: one request to the OpenRouter decisions API,
// answered by the hosted model "typesafe/jev-1.13" (Jev in the messages),
// authorised by the user's OpenRouter key. No text it answers carries the
// key.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "auto_router/decision.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::auto_router {

inline constexpr std::string_view kJevModel = "typesafe/jev-1.13";
inline constexpr std::string_view kDecisionsPath = "/api/alpha/decisions";
inline constexpr size_t kLongestPrompt = 7800;
inline constexpr double kDefaultThreshold = 0.62;
inline constexpr std::string_view kKeyMask = "[chave ocultada]";

inline constexpr std::string_view kEmptyPrompt = "o pedido está vazio; não há conteúdo para classificar";
inline constexpr std::string_view kLongPrompt = "este pedido é longo demais para o classificador automático";
inline constexpr std::string_view kNoJevClient = "não foi possível iniciar a conexão segura com o Jev";
inline constexpr std::string_view kJevTimedOut = "o Jev excedeu o limite de 12 segundos";
inline constexpr std::string_view kJevUnreachable = "não foi possível conectar ao Jev via OpenRouter";
inline constexpr std::string_view kJevBadAnswer = "o Jev devolveu uma resposta inválida";
inline constexpr std::string_view kJevBadTier = "o Jev devolveu uma classificação inválida";

// The decision request's body for a trimmed prompt: compact, every object's
// keys in byte order.
std::string decision_request_body(std::string_view trimmed_prompt);

// The answer's status and body read as a decision (or the failure text),
// the key masked out of any service message.
Result<RouterDecision> read_jev_answer(long status, std::string_view body, std::string_view key, double threshold,
                                       uint64_t duration_ms);

// One remote classification (12 s for the whole exchange).
Result<RouterDecision> classify(std::string_view prompt, std::string_view key, double threshold);

}  // namespace tarvo::auto_router
