// Path checks of the memory explorer and the places where the Vund agent
// keeps its data. The explorer never follows a symbolic link and never
// leaves the agent's folders: every folder it reads is proven to be a real
// directory reached from a root through real directories only.
//
//   auto blobs = TRY(memory_explorer::vund_blob_directory(profile_dir));
//   auto [db_path, db_root] = memory_explorer::vund_agent_subdir(profile, "agent.db", AgentEntryKind::data);
//   auto folder = TRY(memory_explorer::validate_directory_chain(db_root, db_path.parent_path()));
//
// Every check reads file metadata at most, writes nothing, keeps no state,
// and answers one fixed text on failure: the operating system's own error
// text never reaches the caller.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string_view>

#include "support/result.h"

namespace tarvo::memory_explorer {

namespace stdfs = std::filesystem;

// The failure texts, each used by the check named beside it.
namespace texts {
// project_memory_root
inline constexpr std::string_view kInvalidProjectFolder = "O Vund registrou uma pasta de projeto inválida.";
// validate_directory_chain
inline constexpr std::string_view kOutsideRoot = "O caminho de memória sai da raiz configurada pelo Vund.";
inline constexpr std::string_view kNotAccessible = "A pasta de memória do Vund não está acessível.";
inline constexpr std::string_view kRootNotDirectory = "A raiz de memória do Vund não é uma pasta regular.";
inline constexpr std::string_view kChainInvalidSegment = "O caminho de memória contém um segmento inválido.";
inline constexpr std::string_view kFolderMissing = "A pasta de memória deste projeto ainda não existe.";
inline constexpr std::string_view kSymlink = "Links simbólicos não são lidos pelo explorador de memória.";
inline constexpr std::string_view kComponentNotDirectory =
    "Um componente do caminho de memória não é uma pasta regular.";
// safe_memory_root
inline constexpr std::string_view kProjectOutsideMemories =
    "A pasta de memória do projeto sai da raiz mantida pelo Vund.";
// validate_relative_memory_path
inline constexpr std::string_view kMustBeRelative = "O caminho da memória precisa ser relativo ao projeto.";
inline constexpr std::string_view kRelativeInvalidSegment = "O caminho da memória contém um segmento inválido.";
inline constexpr std::string_view kNotSafeRelative = "O caminho da memória precisa ser um caminho relativo seguro.";
// validate_no_symlink_path
inline constexpr std::string_view kOutsideProjectMemory = "O caminho selecionado sai da pasta de memória do projeto.";
inline constexpr std::string_view kNotRelativeToMemory = "O caminho selecionado não é relativo à pasta de memória.";
inline constexpr std::string_view kMemoryFileMissing = "O arquivo de memória selecionado não existe.";
// vund_blob_directory, for a profile folder that is not absolute
inline constexpr std::string_view kInvalidProfileFolder = "O Vund retornou um diretório de perfil inválido.";
}  // namespace texts

// The longest user-supplied relative memory path, in bytes.
inline constexpr size_t kMaxRelativeMemoryPath = 1024;

// lstat of exactly this name: a name holding NUL fails with EINVAL instead
// of naming the file before the NUL, as the system call would read it.
int lstat_exact(const stdfs::path& path, struct stat& info);

// True when `path` begins with `prefix`, component by component, without
// touching the disk (equal paths begin with each other; "a/./b" is "a/b",
// a trailing separator is ignored, ".." is kept as a component).
bool path_begins_with(const stdfs::path& path, const stdfs::path& prefix);

// The project memory folder "--<encoded working folder>--" inside
// `memories_dir` (not looked up): the working folder's first "/" or "\" is
// dropped and every "/", ":" and "\" becomes "-". The working folder text
// must be absolute and not blank.
Result<stdfs::path> project_memory_root(const stdfs::path& memories_dir, std::string_view working_folder);

// The canonical `folder` once every component from `root` down to it is
// proven to be a real directory (no symbolic link). A missing level answers
// texts::kFolderMissing, which callers may treat as "not there yet".
Result<stdfs::path> validate_directory_chain(const stdfs::path& root, const stdfs::path& folder);

// The canonical project memory folder once `memories_dir` and
// `project_folder` pass validate_directory_chain under `memories_root` and
// the project folder lies inside the memories folder.
Result<stdfs::path> safe_memory_root(const stdfs::path& memories_root, const stdfs::path& memories_dir,
                                     const stdfs::path& project_folder);

// The relative path of plain segments that a user-supplied text names
// ("\" taken as "/"); used exactly as received, never trimmed.
Result<stdfs::path> validate_relative_memory_path(std::string_view text);

// Succeeds when `target` lies lexically under `base`, is made of plain
// names below it, and each step from `base` down to it exists and is not a
// symbolic link.
Status validate_no_symlink_path(const stdfs::path& base, const stdfs::path& target);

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

}  // namespace tarvo::memory_explorer
