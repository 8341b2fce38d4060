// Path checks of the memory explorer. The explorer never follows a symbolic
// link and never leaves the agent's folders: every folder it reads is proven
// to be a real directory reached from a root through real directories only
// (vund::validate_directory_chain).
//
//   auto project = TRY(memory_explorer::safe_memory_root(root, memories_dir, project_folder));
//   auto relative = TRY(memory_explorer::validate_relative_memory_path(text));
//
// Every check reads file metadata at most, writes nothing, keeps no state,
// and answers one fixed text on failure: the operating system's own error
// text never reaches the caller.
#pragma once

#include <filesystem>
#include <string_view>

#include "support/path_steps.h"
#include "support/plain_path.h"
#include "support/result.h"
#include "vund/agent_dirs.h"

namespace tarvo::memory_explorer {

namespace stdfs = std::filesystem;

// The failure texts, each used by the check named beside it.
namespace texts {
// project_memory_root
inline constexpr std::string_view kInvalidProjectFolder = "O Vund registrou uma pasta de projeto inválida.";
// validate_directory_chain's, answered by the explorer's checks too
using vund::dir_texts::kFolderMissing;
using vund::dir_texts::kSymlink;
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
}  // namespace texts

// The longest user-supplied relative memory path, in bytes.
inline constexpr size_t kMaxRelativeMemoryPath = kMaxTypedRelativePath;

// The project memory folder "--<encoded working folder>--" inside
// `memories_dir` (not looked up): the working folder's first "/" or "\" is
// dropped and every "/", ":" and "\" becomes "-". The working folder text
// must be absolute and not blank.
Result<stdfs::path> project_memory_root(const stdfs::path& memories_dir, std::string_view working_folder);

// The canonical project memory folder once `memories_dir` and
// `project_folder` pass vund::validate_directory_chain under `memories_root` and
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

}  // namespace tarvo::memory_explorer
