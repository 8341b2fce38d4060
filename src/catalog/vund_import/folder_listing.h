// One folder's entries in the order the file system lists them, with each
// entry's own kind (a symbolic link is neither a file nor a folder). The
// whole listing is read and the folder closed before the caller descends,
// so a deep walk holds one folder open at a time.
//
//   auto listing = list_folder(dir);
//   if (listing.missing) ...           // no such folder: nothing to count
//   else if (listing.failed) ...       // could not be listed
//   for (const auto& e : listing.entries) if (e.kind == EntryKind::folder) ...
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvo::catalog::vund_import {

enum class EntryKind { file, folder, other };

struct FolderEntry {
  std::string name;
  EntryKind kind;
};

struct FolderListing {
  bool missing = false;     // the folder does not exist
  bool failed = false;      // it exists (or may) but could not be listed
  uint64_t unreadable = 0;  // entries that could not be read or whose kind is unknown
  std::vector<FolderEntry> entries;
};

FolderListing list_folder(const std::filesystem::path& folder);

}  // namespace tarvo::catalog::vund_import
