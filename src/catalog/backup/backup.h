// Catalog backup (a compacted, checked copy of the live database) and
// restore (a checked copy put in place of the live file, migrated, undone
// on failure; the earlier file kept as a pre-restore copy).
#pragma once

#include <filesystem>
#include <string>

#include "catalog/state.h"
#include "support/result.h"

namespace tarvo::catalog::backup {

// Whether the file is a catalog this version can use.
Status integrity_ok(const std::filesystem::path& path);

// Answers the backup file's path as display text.
Result<std::string> backup_catalog_blocking(const CatalogState& state, std::string destination);
// Answers the pre-restore copy's path as display text.
Result<std::string> restore_catalog_blocking(const CatalogState& state, std::string source);

}  // namespace tarvo::catalog::backup
