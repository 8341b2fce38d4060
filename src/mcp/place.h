// Where an edit cycle finds a managed document: its folder, held open from
// the lock to the write, and its name there. For the project scope every
// folder is opened beneath the project one name at a time without following
// a link (fs::make_folders_beneath), so `.vund` swapped for a link while an
// edit runs fails the edit instead of moving it outside the project.
//
//   const DocumentFile document = TRY(open_document(target, kPrepareFailed));
//   const auto lock = TRY(acquire_config_lock_at(document.folder.get(), document.name));
//   const DocumentFile file = TRY(write_destination(document, target));
#pragma once

#include <string>
#include <string_view>

#include "mcp/config_lock.h"
#include "mcp/scope.h"
#include "support/fd.h"
#include "support/fs.h"
#include "support/result.h"

namespace tarvo::mcp {

struct DocumentFile {
  Fd folder;         // O_PATH
  std::string name;  // one name in it
  // How the file itself is opened: a project's document never through a
  // link (write_destination has already resolved the one it may follow).
  fs::Links links = fs::Links::follow;
};

// The document's folder, created when missing: for the user scope with its
// ancestors at their paths, those it makes 0700; for the project scope `.vund` beneath the
// project (a `.vund` link to a folder inside the project is resolved once,
// here). Failure: `prefix` and the OS text, or kVundOutsideProject when a
// link stands in the way.
Result<DocumentFile> open_document(const ConfigTarget& target, std::string_view prefix);

// The file a write replaces and a read reads: the document, or, when it is
// a link to a regular file this user owns (inside the project for that
// scope), the file the link leads to, so the link stays.
Result<DocumentFile> write_destination(const DocumentFile& document, const ConfigTarget& target);

}  // namespace tarvo::mcp
