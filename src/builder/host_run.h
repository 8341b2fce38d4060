// One run of the Builder host for a claimed batch: the Node.js test, the
// agent modules the workers load, the host started in the project folder
// with the request on its standard input, its progress lines relayed as
// events and into the progress log, and its printed result taken.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "registry/app.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::builder {

inline constexpr std::string_view kNodeMissing =
    "O Builder precisa do Node.js 22 ou superior. Instale o Node.js e reabra o Tarvo.";
inline constexpr std::string_view kNodeQueryFailed = "Não foi possível consultar o Node.js para executar o Builder.";
inline constexpr std::string_view kNodeTooOld = "Atualize o Node.js para a versão 22 ou superior para executar o Builder.";
inline constexpr std::string_view kInvalidHostAnswer = "O executor do Builder devolveu uma resposta inválida.";
inline constexpr std::string_view kHostEndedWithout = "o executor do Builder encerrou sem resultado: ";
// The longest line taken from the host's output: its result is one line.
inline constexpr size_t kHostLongestLine = 64ull * 1024 * 1024;
inline constexpr std::string_view kHostLineTooLong =
    "o executor do Builder foi encerrado: uma linha da sua saída passou de 64 MiB";
// What the host's output may hold besides its progress lines (relayed as
// they come, never kept): its result, one line, so no more than the longest.
inline constexpr size_t kHostResultCap = kHostLongestLine;
inline constexpr std::string_view kHostOutputTooLong =
    "o executor do Builder foi encerrado: sua saída, fora as linhas de progresso, passou de 64 MiB";
// The host's standard error kept for the failure text.
inline constexpr size_t kHostStderrCap = 1024 * 1024;
// The version test is a short child; a node that hangs must not hold the batch.
inline constexpr std::chrono::seconds kNodeTestDeadline{30};

struct HostRun {
  AppHandle app;                    // events, and the data folder for the policy file
  std::filesystem::path folder;     // `parallel-host`
  std::filesystem::path project;    // canonical project folder, the host's working folder
  std::filesystem::path cancel_flag;
  std::filesystem::path log;        // the progress log
  std::string goal_id;
  uint64_t requested_at = 0;
  Json request;                     // with `binary` and `cwd` rewritten
  std::vector<std::string> agent_command;  // vund::agent_command of `binary`
};

// The path of a Node.js 22 or later found as `node` on PATH, or the
// Node.js message.
Result<std::string> find_node_22();

// The host's result value, or the failure text of the run.
Result<Json> run_host(const HostRun& run);

}  // namespace tarvo::builder
