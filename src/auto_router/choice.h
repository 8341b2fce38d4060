// The classifier choice: "vovo-local" classifies on this machine, anything
// else remotely with the stored key; and the remote connection test.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "auto_router/decision.h"
#include "registry/app.h"
#include "support/result.h"

namespace tarvo::auto_router {

inline constexpr std::string_view kVovoBadDecision = "O executor do Vovo devolveu uma classificação inválida.";
inline constexpr std::string_view kRemoteNeedsKey =
    "cadastre a chave do OpenRouter ou escolha o Vovo local como decisor";
inline constexpr std::string_view kTestNeedsKey = "cadastre uma chave do OpenRouter antes de testar o Jev";
inline constexpr std::string_view kTestPrompt = "Teste de conexão do roteador: classifique este pedido curto.";

struct ClassifyRequest {
  std::string prompt;
  std::optional<double> confidence_threshold;
  std::optional<std::string> classifier_mode;
};

Result<RouterDecision> classify_auto_prompt_blocking(const AppHandle& app, const ClassifyRequest& request);
Result<RouterDecision> test_auto_router_blocking(const AppHandle& app);

}  // namespace tarvo::auto_router
