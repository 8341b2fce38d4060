// The agent's memory settings: which memory backend it uses and where its
// Hindsight server lives. Values live in the agent's own configuration and
// are read and written only through its `config` sub-command (run_config);
// two empty marker files in the agent's configuration folder remember this
// application's own decisions:
//
//   vund-studio-memory-explicit-off  the user chose "off" here
//   vund-studio-memory-initialized   the one-time "off" -> "local" default
//                                    has had its chance
//
// Every function blocks on agent runs; the commands run them through
// background::run. Error texts pass through unchanged.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "registry/record.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::vund::memory {

namespace stdfs = std::filesystem;

using Binary = std::optional<std::string>;

inline constexpr std::string_view kExplicitOffMarker = "vund-studio-memory-explicit-off";
inline constexpr std::string_view kInitializedMarker = "vund-studio-memory-initialized";

inline constexpr std::string_view kBackendNames[] = {"off", "local", "mnemozevo", "hindsight", "vadarezorori"};

inline constexpr std::string_view kNoValue = "o Vund não informou o valor solicitado";
inline constexpr std::string_view kNoBackend = "o Vund não informou o backend de memória";
inline constexpr std::string_view kUnknownBackend = "backend de memória desconhecido: ";
inline constexpr std::string_view kInvalidBackend = "backend de memória inválido";
inline constexpr std::string_view kInvalidConfigFolder = "O Vund retornou um diretório de configuração inválido.";
inline constexpr std::string_view kUrlFixedByEnv =
    "HINDSIGHT_API_URL está definida e tem precedência; altere essa variável para mudar o endpoint efetivo.";
inline constexpr std::string_view kUrlNotConfirmed = "O Vund não confirmou a URL informada para o Hindsight.";

// The result of get_vund_memory_settings; JSON keys in this order.
struct VundMemorySettings {
  std::string backend;
  std::string hindsight_api_url;
};
inline constexpr auto kVundMemorySettings =
    record<VundMemorySettings>("VundMemorySettings", field("backend", &VundMemorySettings::backend),
                               field("hindsightApiUrl", &VundMemorySettings::hindsight_api_url));

// The value a `config get KEY --json` run printed: the JSON object's text
// member "value", else the last line trimmed (a final line feed ends it);
// none when that line is blank, as the memory explorer reads it.
Result<std::string> parse_config_value(std::string_view text);
// The same for "memory.backend", checked against the five names.
Result<std::string> parse_memory_backend(std::string_view text);

// The path of a marker file in the folder that `config path` prints.
Result<stdfs::path> memory_preference_path(const Binary& binary, std::string_view file_name);
// Creates the marker (and its folder) unless something is at its name.
Status touch_memory_marker(const Binary& binary, std::string_view file_name);
// Whether something is at the marker's name, a link not followed (one that
// leads nowhere counts); false only when the name or its folder is missing.
Result<bool> memory_marker_exists(const Binary& binary, std::string_view file_name);
// Sets "memory.backend" and answers the name the agent then reports, which
// must be the one asked for.
Result<std::string> set_memory_backend_value(const Binary& binary, const std::string& name);

// A variable that holds valid Unicode text, not blank once trimmed; its
// untrimmed text.
std::optional<std::string> env_setting(const char* name);

Result<VundMemorySettings> get_vund_memory_settings_blocking(const Binary& binary, bool legacy_explicit_choice);
Result<std::string> set_vund_memory_backend_blocking(const Binary& binary, const std::string& backend);
Result<std::string> set_vund_hindsight_url_blocking(const Binary& binary, const std::string& url);

}  // namespace tarvo::vund::memory
