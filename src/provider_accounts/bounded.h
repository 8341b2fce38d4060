// The bounded run of the account list and the Ollama commands: no input,
// both streams read while the child runs, the exit polled every 50 ms, the
// child's whole process group killed at the limit or after its end, and the
// child reaped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.h"
#include "support/result.h"

namespace tarvo::provider_accounts {

// What each stream of a run read whole keeps: a document, a version, a
// list of models. Past it the run is ended with its group.
inline constexpr size_t kWholeOutputCap = 16 * 1024 * 1024;
inline constexpr std::string_view kOutputTooLarge = "a saída do comando passou de 16 MB";

// Completes with the exit status and both streams, or fails with the OS
// error text (spawn), exceeded_text(seconds) or kOutputTooLarge. With
// `keep_last`, each stream keeps only its last that many bytes
// (out_truncated/err_truncated tell that its start is gone), for a run read
// only for how it ended.
Result<process::RunOutput> run_limited(std::vector<std::string> argv, int seconds,
                                       std::optional<size_t> keep_last = std::nullopt);

// "o comando excedeu {seconds} segundos": a run that ran past its limit.
std::string exceeded_text(int seconds);

}  // namespace tarvo::provider_accounts
