// A Builder batch from the front end's request: validated, claimed in the
// journal, run by the host, stored as a receipt and answered. A batch never
// runs twice: a repeated request answers from the receipt, a batch still
// running from this or another window answers "in progress", and one whose
// end was never recorded answers "uncertain".
#pragma once

#include <memory>
#include <string_view>

#include "builder/batch_records.h"
#include "builder/runner_state.h"
#include "registry/app.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::builder {

inline constexpr std::string_view kAlreadyRunning =
    "Esta rodada já está em execução em outra janela. A execução existente continua ativa.";
inline constexpr std::string_view kNoVerifiableReceipt = "A rodada terminou sem recibo verificável: ";

Result<Json> run_builder_blocking(const AppHandle& app, const std::shared_ptr<ParallelRunnerState>& state,
                                  const BuilderRequest& request);

}  // namespace tarvo::builder
