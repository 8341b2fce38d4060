// Where the Vund agent keeps its data, and the check that a folder there is
// a real directory reached from its root through real directories only (no
// symbolic link on the way). Used by the history pages (the blob folder) and
// the memory explorer (the database and memories folders).
//
//   auto blobs = TRY(vund::vund_blob_directory(profile_dir));
//   auto [db_path, db_root] = vund::vund_agent_subdir(profile, "agent.db", vund::AgentEntryKind::data);
//   auto folder = TRY(vund::validate_directory_chain(db_root, db_path.parent_path()));
//
// Every check reads file metadata at most, writes nothing, keeps no state,
// and answers one fixed text on failure: the operating system's own error
// text never reaches the caller.
#pragma once

#include <filesystem>
#include <string_view>

#include "support/result.h"

namespace tarvo::vund {

namespace stdfs = std::filesystem;

// The failure texts, each used by the check named beside it.
namespace dir_texts {
// validate_directory_chain
inline constexpr std::string_view kOutsideRoot = "O caminho de memória sai da raiz configurada pelo Vund.";
inline constexpr std::string_view kNotAccessible = "A pasta de memória do Vund não está acessível.";
inline constexpr std::string_view kRootNotDirectory = "A raiz de memória do Vund não é uma pasta regular.";
inline constexpr std::string_view kChainInvalidSegment = "O caminho de memória contém um segmento inválido.";
inline constexpr std::string_view kFolderMissing = "A pasta de memória deste projeto ainda não existe.";
inline constexpr std::string_view kSymlink = "Links simbólicos não são lidos pelo explorador de memória.";
inline constexpr std::string_view kComponentNotDirectory =
    "Um componente do caminho de memória não é uma pasta regular.";
// vund_blob_directory, for a profile folder that is not absolute
inline constexpr std::string_view kInvalidProfileFolder = "O Vund retornou um diretório de perfil inválido.";
}  // namespace dir_texts

// The canonical `folder` once every component from `root` down to it is
// proven to be a real directory (no symbolic link). A missing level answers
// dir_texts::kFolderMissing, which callers may treat as "not there yet".
Result<stdfs::path> validate_directory_chain(const stdfs::path& root, const stdfs::path& folder);

enum class AgentEntryKind { data, state };

struct AgentEntry {
  stdfs::path path;  // where the entry is expected
  stdfs::path root;  // the folder it must lie under, without links on the way
};

// Where the agent keeps `name` (e.g. "agent.db", "memories", "blobs") for
// the profile folder it reported: inside that folder, unless it is the
// standard agent folder (HOME, ZEVO_CONFIG_DIR or ".vund", the profile of
// VUND_PROFILE / ZEVO_PROFILE, "agent") and the XDG data or state folder
// ("vund", "profiles", profile) exists, in which case there. Never fails.
AgentEntry vund_agent_subdir(const stdfs::path& profile_dir, std::string_view name, AgentEntryKind kind);

// The canonical `blobs` folder of the agent's profile folder (absolute, as
// the agent's `config path` printed it), checked with
// validate_directory_chain from its root.
Result<stdfs::path> vund_blob_directory(const stdfs::path& profile_dir);

}  // namespace tarvo::vund
