// One import of session files at a time across processes: two windows, or a
// window and `tarvo-invoke`, that import together would each insert the
// same files. The lock is an flock on a file in the data folder, so the
// kernel lets it go when its holder dies; a run that finds it held waits a
// while and then answers kImportBusy.
//
//   auto held = TRY(lock_imports(state.database_path.parent_path(), kImportLockWait));
#pragma once

#include <chrono>
#include <filesystem>

#include "support/fd.h"
#include "support/result.h"

namespace tarvo::catalog::vund_import {

inline constexpr const char* kImportBusy =
    "Outra importação de sessões está em andamento. Tente novamente em instantes.";
inline constexpr const char* kImportLockName = "vund-import.lock";
inline constexpr std::chrono::seconds kImportLockWait{30};

// The open lock file, held until it is closed. Fails with kImportBusy when
// another holder keeps it past `wait`, or with the OS text when the file
// cannot be opened.
Result<Fd> lock_imports(const std::filesystem::path& data_dir, std::chrono::milliseconds wait);

}  // namespace tarvo::catalog::vund_import
