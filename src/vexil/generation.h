// Drawing, updating or planning a project's code map in the background: the
// engine's generate script runs the agent and reports progress as JSON
// lines. One generation per project at a time; each is supervised on a
// thread of its own that feeds the prompt, forwards progress events, carries
// out a cancel or the deadline (SIGTERM to the script's group, where the
// agent it runs is too, SIGKILL after the grace), ends what is left in that
// group when the script ends and makes sure the last event of every
// generation is a "done".
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "background/guarded.h"
#include "registry/app.h"
#include "support/fd.h"
#include "support/process.h"
#include "support/result.h"

namespace tarvo::vexil {

struct GenerationArgs {
  std::string project_path;
  std::string mode;
  std::string language;
  std::string prompt;
  std::string request_id;
  std::optional<std::string> binary;
  std::optional<std::string> model;
};

struct GenerationRequest {
  std::filesystem::path root;
  std::string agent;
  // The words that start the agent (vund::agent_command), when more than
  // `agent`: a JSON list the script takes as --vund-command.
  std::optional<std::string> agent_command;
  std::optional<std::string> model;
  std::string mode;      // "map", "update" or "blueprint"
  std::string language;  // "pt-BR" or "en"
  std::string prompt;    // as given, untrimmed
  std::string request_id;  // canonical lower-case UUID
};

struct GenerationJob {
  std::filesystem::path root;
  std::shared_ptr<std::atomic<bool>> cancel;
};

using GenerationTable = std::map<std::string, GenerationJob>;

// The running generations by request id, for the whole application.
background::Guarded<GenerationTable>& generations();

// The checks, in order; the first failure is the answer.
Result<GenerationRequest> generation_request(const GenerationArgs& args);

inline constexpr const char* kGenerationRunning = "Já existe uma geração do Orvix em andamento para este projeto.";
inline constexpr const char* kGenerationCancelled = "A geração do Orvix foi cancelada.";

// One generation of a project at a time across Tarvo's processes too: an
// flock on a file named after the project in the cache root, which the
// kernel drops when its holder dies. The open file holds it; kGenerationRunning
// when another holds it.
Result<Fd> lock_generation(const std::filesystem::path& root);

// Registers, takes the project's lock, spawns and hands the child (and the
// lock) to its supervisor; answers the request id at once.
Result<std::string> start_generation_blocking(const AppHandle& app, const GenerationRequest& request);

// Sets the generation's cancel flag; false when no such generation runs.
bool cancel_generation(std::string_view request_id);

// Sets every running generation's cancel flag, as cancel_generation does
// one, those of a poisoned table too (then failing); each supervisor then
// ends its own within the cancel's grace.
Status cancel_every_generation();

}  // namespace tarvo::vexil
