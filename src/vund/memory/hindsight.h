// The Hindsight memory server's address and its readiness test.
//
//   auto base = TRY(clean_hindsight_url(" HTTPS://Mem.Example/api/ "));  // "https://mem.example/api"
//   HindsightReadiness ready = TRY(test_vund_hindsight_blocking(binary, base));
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "registry/record.h"
#include "support/result.h"

namespace tarvo::vund::memory {

inline constexpr std::string_view kUrlInvalid = "Informe uma URL válida para o servidor Hindsight.";
inline constexpr std::string_view kUrlNotAllowed =
    "A URL do Hindsight deve usar HTTP/HTTPS e não pode conter credenciais, query ou fragmento.";
inline constexpr std::string_view kReadinessUrlInvalid = "URL de prontidão do Hindsight inválida.";
inline constexpr std::string_view kHttpSetupFailed = "não foi possível iniciar o teste HTTP do Hindsight: ";
inline constexpr std::string_view kReadinessTimedOut =
    "Tempo esgotado ao verificar o Hindsight (5 s). Confira URL e servidor.";
inline constexpr std::string_view kUnreachable = "Não foi possível alcançar o Hindsight: ";

inline constexpr std::chrono::milliseconds kReadinessTimeout{5000};

// The normal form of a Hindsight base URL: parsed as browsers do, http or
// https with a host, no credentials, query or fragment, and no trailing "/".
Result<std::string> clean_hindsight_url(std::string_view text);

struct HindsightReadiness {
  bool ok = false;
  int64_t status = 0;  // the HTTP status
  std::string url;     // the readiness endpoint asked
};
inline constexpr auto kHindsightReadiness =
    record<HindsightReadiness>("HindsightReadiness", field("ok", &HindsightReadiness::ok),
                               field("status", &HindsightReadiness::status), field("url", &HindsightReadiness::url));

// GET <base>/health/ready with the token of HINDSIGHT_API_TOKEN or of the
// agent's "hindsight.apiToken", no redirects followed, within `timeout`
// (the fixed 5 s; tests shorten it).
Result<HindsightReadiness> test_vund_hindsight_blocking(const std::optional<std::string>& binary, const std::string& url,
                                          std::chrono::milliseconds timeout = kReadinessTimeout);

}  // namespace tarvo::vund::memory
