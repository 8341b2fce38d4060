// The agent's configuration folder, as the agent itself reports it: one run
// of "config path", its output trimmed and stripped of the quotes the agent
// may print around it. The skills, MCP documents, memory settings, memory
// explorer and history pages all ask through here.
//
//   auto folder = TRY(vund::user_agent_dir(binary));  // MCP and skills
//   auto printed = TRY(vund::agent_config_folder(binary, vund::Quotes::single_and_double));
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tarvo::vund {

inline constexpr std::string_view kNoUserFolder = "o Vund não informou a pasta de configuração do usuário";

// Which quote characters are stripped from both ends of the printed folder:
// the MCP and skills callers strip only double quotes, the memory and
// history callers single ones too.
enum class Quotes { double_only, single_and_double };

// The printed text trimmed of white space, then every quote of `quotes` at
// either end cut off (nothing trimmed after that).
std::string unquote_folder(std::string_view printed, Quotes quotes);

// Runs the agent (`binary`, or the runtime's own search) once with "config",
// "path" and answers its folder as unquote_folder gives it, unchecked; the
// run's own failure text passes on.
Result<std::string> agent_config_folder(const std::optional<std::string>& binary, Quotes quotes);

// The agent's user configuration folder for the MCP documents and the
// skills: agent_config_folder with double quotes stripped; kNoUserFolder
// when nothing is left. Whether the folder exists is not checked.
Result<std::filesystem::path> user_agent_dir(const std::optional<std::string>& binary);

}  // namespace tarvo::vund
