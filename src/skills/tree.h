// The walk that every previewed, imported or rolled-back skill folder goes
// through: it checks the folder against the import limits and fingerprints
// it. The tree hash is a SHA-256 over one record per entry, in raw-byte
// name order, a folder's entries straight after its own record:
//
//   folder:  "directory" 0x00 <relative path> 0x00
//   file:    "file" 0x00 <relative path> 0x00 <length: u64 big-endian> <content>
//
// Relative paths are joined by "/", invalid UTF-8 replaced by U+FFFD, and
// every "\" written as "/". The root's own provenance record is skipped.
// Links, devices, sockets and pipes fail the walk; so do more than 20
// folder levels, more than 256 files, more than 20 MiB in all or a
// "SKILL.md" over 1 MiB. The stream is hashed as it is produced.
//
//   auto inspection = TRY(skills::inspect_skill_tree_with_size(folder));
//   if (inspection.tree_sha256 != record.installed_tree_sha256) ...
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "skills/tree_stamps.h"
#include "support/result.h"

namespace tarvo::skills {

inline constexpr int kMaxTreeDepth = 20;
inline constexpr uint64_t kMaxTreeFiles = 256;
inline constexpr uint64_t kMaxTreeBytes = 20 * 1024 * 1024;

inline constexpr std::string_view kTreeTooDeep = "a skill ultrapassa a profundidade máxima de pastas";
inline constexpr std::string_view kTreeFolderUnreadable = "não foi possível ler uma pasta da skill: ";
inline constexpr std::string_view kTreeFileUnreadable = "não foi possível ler um arquivo da skill: ";
inline constexpr std::string_view kTreeEntryUninspectable = "não foi possível inspecionar um arquivo da skill: ";
inline constexpr std::string_view kTreeHasLink = "skills com links simbólicos precisam ser revisadas manualmente";
inline constexpr std::string_view kTreeOverLimits =
    "a skill excede os limites seguros de importação (20 MB e 256 arquivos)";
inline constexpr std::string_view kTreeUnsupportedEntry = "a skill contém um item de sistema de arquivos não suportado";

struct SkillTreeInspection {
  std::string tree_sha256;                          // 64 lowercase hex digits
  std::vector<std::string> license_files;           // relative paths, byte order
  uint64_t total_size = 0;                          // sizes as listed, saturating
  std::map<std::string, std::string> file_digests;  // relative path -> lowercase hex SHA-256
};

struct SkillTreeSummary {
  std::string tree_sha256;
  std::vector<std::string> license_files;
};

// Walks `folder` (the folder itself may be reached through a link; nothing
// below it may be). Writes nothing. Without `file_digests` the map stays
// empty, each file is hashed once instead of twice, and the answer may come
// from a remembered walk (below).
enum class FileDigests : bool { skip, keep };
Result<SkillTreeInspection> inspect_skill_tree_with_size(const std::filesystem::path& folder,
                                                         FileDigests file_digests = FileDigests::keep);

// The same walk, answering only the tree hash and the licence files.
Result<SkillTreeSummary> inspect_skill_tree(const std::filesystem::path& folder);

// inspect_skill_tree of a folder already open as `folder_fd` (O_PATH will
// do), which a command holds so that what it checks is what it then moves.
// `remembered_as` is the path the folder is known by: a walk remembered
// under it counts only when its stamps hold for this very folder.
Result<SkillTreeSummary> inspect_skill_tree_at(int folder_fd, const std::filesystem::path& remembered_as);

// Inspections without per-file digests are remembered for the rest of the
// process with the stamps of what their walk read (see tree_stamps.h): a
// folder inspected again is confirmed by its stamps instead of being read,
// and walked anew when any entry moved, or when its entries had changed too
// recently to be vouched for. So an import confirms what its preview read,
// and the check after a copy what the copy read.
//
// What a walk of `folder` found, with the stamps it took while reading.
void remember_skill_tree(const std::filesystem::path& folder, const SkillTreeInspection& inspection,
                         TreeStamps stamps);

// The remembered inspection of `folder` when its stamps still hold.
std::optional<SkillTreeInspection> remembered_skill_tree(const std::filesystem::path& folder);

// Forgets every remembered folder (benchmarks that time a first reading).
void forget_skill_trees();

// The walk's licence rule on a file's own name: ASCII letters lowered, at
// least 7 bytes beginning with "license", "copying" or "notice.", or
// exactly "notice" (LICENSES and NOTICE count; NOTICES and LICENCE do not).
bool is_license_file_name(std::string_view name);

}  // namespace tarvo::skills
