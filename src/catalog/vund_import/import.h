// Import of the agent's session files into the catalog.
//
// Each file becomes a catalog session of origin "vund" under the project of
// its working folder. Families of continued sessions show only their newest
// usable file; rows imported from older members are removed. Chats the
// application created (origin "studio") are never touched through a
// family that holds their file. An import cache keyed on path, size and
// modification time (nanoseconds) keeps unchanged files from being read
// again.
//
// Both entry points run under the catalog lock (the catalog runner) and the
// import lock shared with other processes (run_lock.h), and commit
// statement by statement: a database error ends the run with its
// text and leaves earlier statements in place.
//
//   auto result = import_vund_sessions_blocking(state, project_id, extra_roots);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalog/state.h"
#include "registry/record.h"
#include "support/result.h"
#include "support/sqlite.h"

namespace tarvo::catalog::vund_import {

inline constexpr const char* kProjectNotFound = "Projeto não encontrado.";
inline constexpr const char* kProjectFolderGone = "A pasta do projeto não está mais acessível.";
inline constexpr const char* kNoHomeFolder = "Não foi possível localizar a pasta do usuário.";

struct ImportResult {
  uint64_t imported = 0;
  uint64_t matched = 0;
  uint64_t skipped = 0;
  uint64_t malformed = 0;
  // Files whose session id a row already has with another file that still
  // exists: nothing is written for them.
  uint64_t duplicates = 0;

  friend bool operator==(const ImportResult&, const ImportResult&) = default;
};

inline constexpr auto kImportResult = record<ImportResult>(
    "ImportResult", field("imported", &ImportResult::imported), field("matched", &ImportResult::matched),
    field("skipped", &ImportResult::skipped), field("malformed", &ImportResult::malformed),
    field("duplicates", &ImportResult::duplicates));

// The one project an import is limited to.
struct ImportScope {
  std::string project_id;
  std::string folder;  // the project's folder after normalized_path
};

Result<ImportResult> import_vund_sessions_blocking(const CatalogState& state, const std::string& project_id,
                                                   const std::vector<std::string>& extra_roots);

Result<ImportResult> sync_all_vund_sessions_blocking(const CatalogState& state,
                                                     const std::vector<std::string>& extra_roots);

// The core over collected files; `skipped` starts at the collection's
// count of unreadable entries.
Result<ImportResult> import_session_files(sqlite::Db& db, const CatalogState& state,
                                          const std::vector<std::filesystem::path>& files, uint64_t skipped,
                                          const std::optional<ImportScope>& scope);

}  // namespace tarvo::catalog::vund_import
