// Fork copies and session-file keys.
//
// A forked chat starts from a copy of the agent's session file cut after the
// chosen entry; the copy lies in the system temporary folder and belongs to
// the session started from it. Session files are compared through their key:
// the canonical path of the trimmed text, or the trimmed text itself when
// the file cannot be resolved.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tarvo::vund::session {

inline constexpr std::string_view kSessionFileGone = "O arquivo da sessão Vund não existe mais.";
inline constexpr std::string_view kForkEntryGone = "A mensagem escolhida não existe mais na sessão Vund.";

// Writes "vund-studio-fork-<uuid>.jsonl" into the system temporary folder
// (created exclusively, owner-only) with the lines of `source` up to and
// including the entry whose "id" is exactly `entry_id`.
Result<std::filesystem::path> prepare_fork_source(const std::string& source, const std::string& entry_id);

// The key of a session file text; nullopt for a blank text or one holding a NUL.
std::optional<std::filesystem::path> session_file_key(std::string_view text);

}  // namespace tarvo::vund::session
