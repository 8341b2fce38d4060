// The bounded run of the account list and the Ollama commands: no input,
// both streams read while the child runs, the exit polled every 50 ms, and
// at the limit the child's whole process group killed and the child reaped.
#pragma once

#include <string>
#include <vector>

#include "support/process.h"
#include "support/result.h"

namespace tarvo::provider_accounts {

// Completes with the exit status and both streams, or fails with the OS
// error text (spawn) or exceeded_text(seconds).
Result<process::RunOutput> run_limited(std::vector<std::string> argv, int seconds);

// "o comando excedeu {seconds} segundos": a run that ran past its limit.
std::string exceeded_text(int seconds);

}  // namespace tarvo::provider_accounts
