// The one way an import writes a skill: copy a source skill folder into a
// destination that does not exist yet, under the import limits, hashing
// each file's bytes as they are copied; prove that the source held still
// while it was copied (its stamps, or else a second reading) and that what
// was copied is what the preview fingerprinted; add the licence and notice
// documents the skill inherits, and write its provenance record last, with
// the installed tree's hash taken from the same pass. On any failure the
// destination is removed again, so a caller sees a complete, recorded skill
// or nothing. Every file of the copy is synced, and its folders: all of them
// together once all are written, before the record is; or, where the caller
// puts many copies in place at once, by the caller's one barrier over them
// all (CopySync::caller).
//
//   TRYV(skills::copy_and_record_skill(entry.path, source, {place.backups.get(), staging},
//                                      source_name, expected_sha256, pack));
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "skills/pack_details.h"
#include "skills/source_documents.h"
#include "skills/tree.h"
#include "support/result.h"

namespace tarvo::skills {

inline constexpr std::string_view kCopyChangedSincePreview =
    "a skill mudou desde a prévia; escaneie novamente antes de importar";
inline constexpr std::string_view kCopyChangedDuringCopy =
    "a skill mudou durante a cópia; nenhuma alteração foi mantida";
inline constexpr std::string_view kCopyDocumentsOverLimits =
    "a skill e os avisos de origem excedem os limites seguros de importação (20 MB e 256 arquivos)";
inline constexpr std::string_view kCopyDocumentUncreated = "não foi possível copiar a licença ou aviso da origem: ";
inline constexpr std::string_view kCopyDocumentUnwritten = "não foi possível gravar a licença ou aviso: ";
inline constexpr std::string_view kCopyDocumentUnverified = "não foi possível verificar a licença ou aviso: ";
inline constexpr std::string_view kCopyDocumentChanged = "a licença ou aviso da origem mudou durante a cópia";
inline constexpr std::string_view kCopyFolderUncreated = "não foi possível criar a pasta da skill no Vund: ";
inline constexpr std::string_view kCopyFileUncopied = "não foi possível copiar um arquivo da skill: ";

// Bytes (saturating) and files counted for one skill; the tree and the
// inherited documents count against the same pair.
struct CopyCounters {
  uint64_t bytes = 0;
  uint64_t files = 0;
};

// Copies `source` into `destination` (created with its parents) at `depth`
// below the skill root, the counters already holding what counts against
// the limits. Links and special files are refused; limits are tested before
// each file is copied; files keep only their permission bits (mode & 0777).
// The counters grow by what was copied when all of it was; what was copied
// before a failure stays for the caller.
Status copy_skill_tree(const std::filesystem::path& source, const std::filesystem::path& destination, int depth,
                       CopyCounters& counters);

// Who makes a copy durable. The copy itself: its files and folders synced
// together once all are written, then its record written and synced. Or
// its caller, who opened an fs::FileSystemBarrier on the destination's file
// system before the copy began and syncs it before putting the copy in
// place (one journal commit for many copies): the copy, its record
// included, is then written unsynced, and must not be used before that.
enum class CopySync { own, caller };

// What the copies of one request share: its source's inherited documents
// (read once for all its skills), when it keeps them, and who syncs them.
struct CopyContext {
  InheritedDocuments* documents = nullptr;
  CopySync syncs = CopySync::own;
};

// Where a copy goes: the new folder `name` (one name) in the folder open as
// `folder_fd` (O_PATH will do). Every entry of the copy is made through
// descriptors below it, never following a link.
struct CopyDestination {
  int folder_fd = -1;
  std::string name;
};

// `source_root` is the canonical folder the import reads (where inherited
// documents are found). Without `expected_sha256` the payload is not
// compared (ASCII case is ignored when it is).
Status copy_and_record_skill(const std::filesystem::path& source_skill, const std::filesystem::path& source_root,
                             const CopyDestination& destination, std::string_view source_name,
                             const std::optional<std::string>& expected_sha256,
                             const std::optional<SkillPackDetails>& pack, const CopyContext& context = {});
// The same into the folder at the path `destination` (its parents made
// when missing), for folders outside any project.
Status copy_and_record_skill(const std::filesystem::path& source_skill, const std::filesystem::path& source_root,
                             const std::filesystem::path& destination, std::string_view source_name,
                             const std::optional<std::string>& expected_sha256,
                             const std::optional<SkillPackDetails>& pack, const CopyContext& context = {});

}  // namespace tarvo::skills
