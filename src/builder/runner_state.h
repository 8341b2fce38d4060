// The batches this application process is running: batch id to the path of
// that batch's cancel flag. An entry exists exactly while this process runs
// the batch's host. A run's blocking work holds its own reference, so the
// map outlives the command call that started it.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "background/guarded.h"
#include "registry/app.h"

namespace tarvo::builder {

inline constexpr std::string_view kRunnerUnavailable = "O estado do executor do Builder ficou indisponível.";

struct ParallelRunnerState {
  static constexpr StateId kStateId = StateId::parallel_runner;
  background::Guarded<std::map<std::string, std::filesystem::path>> runners;
};

}  // namespace tarvo::builder
