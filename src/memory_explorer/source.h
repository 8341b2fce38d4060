// Where the Vund agent keeps its local memory, asked of the agent itself.
//
// Every explorer command resolves the source afresh: the agent's `config`
// sub-command names the memory backend and the profile folder, and the
// database and memories folder are placed from there (inside the profile
// folder, or in the XDG data/state folders for the standard agent folder).
//
//   auto source = TRY(memory_explorer::active_source(binary));
//   auto db = TRY(memory_explorer::open_memory_db(source));
//
// Nothing is cached and nothing is written; the agent's own error output is
// never shown, only the fixed texts below.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"
#include "vund/agent_dirs.h"

namespace tarvo::memory_explorer {

namespace stdfs = std::filesystem;

namespace texts {
inline constexpr std::string_view kConfigQueryFailed = "Não foi possível consultar a configuração local do Vund.";
inline constexpr std::string_view kNoBackend = "O Vund não informou a configuração de memória.";
inline constexpr std::string_view kInvalidBackend = "O Vund informou um identificador de backend inválido.";
inline constexpr std::string_view kNotLocalBackend = "O explorador só lê a memória local do Vund. Backend ativo: ";
inline constexpr std::string_view kInvalidProfile = vund::dir_texts::kInvalidProfileFolder;
inline constexpr std::string_view kProfileNotAccessible = "O diretório do perfil Vund não está acessível.";
inline constexpr std::string_view kProfileNotDirectory = "O diretório do perfil Vund não é uma pasta regular.";
}  // namespace texts

// The one backend the explorer reads.
inline constexpr std::string_view kLocalBackend = "local";

inline constexpr std::chrono::milliseconds kMemoryQueryDeadline{15000};

struct VundMemorySource {
  stdfs::path profile_dir;    // canonical profile folder the agent reported
  stdfs::path database_path;  // where agent.db is expected
  stdfs::path database_root;  // the database's folder lies under it, without links
  stdfs::path memories_dir;   // where the memories folder is expected
  stdfs::path memories_root;  // the memories folder lies under it, without links
  // How long the statements of one connection to the database may run in
  // all; past it they fail, so a command still answers.
  std::chrono::milliseconds query_deadline = kMemoryQueryDeadline;
};

// The agent's trimmed output for `args` (run through vund's run_config);
// any failure of the run is texts::kConfigQueryFailed.
Result<std::string> query_vund_value(const std::optional<std::string>& binary, const std::vector<std::string>& args);

// The backend name in the output of `config get memory.backend --json`: the
// "value" string of a JSON object, else the last line trimmed; 1 to 64 of
// a-z, 0-9, "_" and "-".
Result<std::string> parse_memory_backend(std::string_view output);

// Asks the agent for its backend (which must be "local"), then for its
// profile folder, and places the database and memories folder from there.
Result<VundMemorySource> active_source(const std::optional<std::string>& binary);

// The source for a profile folder already known (absolute), checked as
// active_source checks the agent's answer.
Result<VundMemorySource> source_for_profile(std::string_view profile_text);

}  // namespace tarvo::memory_explorer
