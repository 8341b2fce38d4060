/*
 * Reads one folder into memory, separating a folder that is missing from one that fails to open.
 */
#include "catalog/vund_import/folder_listing.h"

#include <errno.h>

#include "support/folder.h"

namespace tarvo::catalog::vund_import {

FolderListing list_folder(const std::filesystem::path& folder) {
  FolderListing out;
  auto listing = fs::Folder::open(folder);
  if (!listing) {
    (listing.error() == ENOENT ? out.missing : out.failed) = true;
    return out;
  }
  while (true) {
    auto entry = listing->next();
    if (!entry) {
      // A failed read ends the listing: what was read so far is kept and one unreadable entry is
      // counted.
      ++out.unreadable;
      break;
    }
    if (!*entry) break;
    const auto kind = listing->kind(**entry);
    if (!kind) {
      // Only this entry is lost; the listing goes on.
      ++out.unreadable;
      continue;
    }
    const EntryKind own = *kind == fs::EntryKind::file     ? EntryKind::file
                          : *kind == fs::EntryKind::folder ? EntryKind::folder
                                                           : EntryKind::other;
    out.entries.push_back({std::move((*entry)->name), own});
  }
  return out;
}

}  // namespace tarvo::catalog::vund_import
