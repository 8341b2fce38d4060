// The local Ollama tool: whether it is installed and serving, its models,
// and model downloads one at a time. Every run goes through run_limited.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "background/background.h"
#include "registry/record.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::provider_accounts {

inline background::OperationLock OLLAMA_PULLS{"OLLAMA_PULLS"};

inline constexpr std::string_view kBadModel = "Informe um nome de modelo do Ollama válido (ex.: qwen3:8b).";
inline constexpr std::string_view kNoOllama = "Instale o Ollama antes de baixar modelos.";
inline constexpr std::string_view kNotServing = "O Ollama está instalado, mas o serviço não respondeu.";

struct FoundOllama {
  std::string command;
  std::string version;  // possibly empty
};

// `ollama --version` (10 s): the version after "version is", or nothing
// when Ollama is not installed.
std::optional<FoundOllama> find_ollama();

// find_ollama's run, with the time-out told apart: `unanswered` holds the
// time-out text when the version query ran past its limit (Ollama may well
// be there, only slow), and is empty when Ollama was not found or failed.
struct OllamaProbe {
  std::optional<FoundOllama> found;
  std::optional<std::string> unanswered;
};
OllamaProbe probe_ollama();
// "O Ollama não respondeu a tempo à consulta da versão (<time-out text>)."
std::string unanswered_text(std::string_view timed_out);
// The version rule on the query's text (standard output, a line feed,
// standard error) and its exit status.
std::optional<std::string> version_of(std::string_view text, bool exited_zero);

struct OllamaModel {
  std::string name;
  std::optional<std::string> size;
  std::optional<std::string> modified;
};
inline constexpr auto kOllamaModel =
    record<OllamaModel>("OllamaModel", field("name", &OllamaModel::name), field("size", &OllamaModel::size),
                        field("modified", &OllamaModel::modified));

struct OllamaStatus {
  bool installed = false;
  bool running = false;
  std::optional<std::string> version;
  std::vector<OllamaModel> models;
  // Why the model list failed, when installed but not running; when not
  // installed, the time-out text of a version query that gave no answer in
  // time (a slow Ollama is not an absent one); null otherwise.
  std::optional<std::string> error;
};
inline constexpr auto kOllamaStatus =
    record<OllamaStatus>("OllamaStatus", field("installed", &OllamaStatus::installed),
                         field("running", &OllamaStatus::running), field("version", &OllamaStatus::version),
                         field("models", &OllamaStatus::models, kOllamaModel), field("error", &OllamaStatus::error));

struct OllamaPullResult {
  std::string model;
  bool success = false;
  std::string output;
};
inline constexpr auto kOllamaPullResult =
    record<OllamaPullResult>("OllamaPullResult", field("model", &OllamaPullResult::model),
                             field("success", &OllamaPullResult::success), field("output", &OllamaPullResult::output));

// The rows after the "NAME" header, columns split at two or more spaces.
std::vector<OllamaModel> parse_ollama_list(std::string_view text);
bool valid_ollama_model(std::string_view trimmed);
// The last 6 non-empty lines, carriage returns as line ends, controls dropped.
std::string tail(std::string_view bytes);

// Never fails.
OllamaStatus get_ollama_status_blocking();
// The name was checked; runs `ollama pull name` (3,600 s).
Result<OllamaPullResult> pull_ollama_model_blocking(const std::string& model);

}  // namespace tarvo::provider_accounts
