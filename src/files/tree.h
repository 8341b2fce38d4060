// The project panel's file tree: one folder level per call, with a fixed cap,
// a fixed set of skipped folders and a fixed order.
//
//   Json listing = TRY(list_project_files(root_text, "src/app"));
//   // {"path":"src/app","entries":[{"name":..,"relative_path":..,"kind":..,
//   //   "size":..,"extension":..},...],"truncated":false}
//
// The cap applies in the order the system returns entries, before sorting:
// the kept entries are the first kMaxListedEntries that are not skipped
// folders; the rest are still inspected (and can fail the listing) and only
// set `truncated`. Kept entries are sorted folders first, then by their
// lower-cased names byte by byte, ties in the system's order. An entry's
// type is its own (a link to a folder is not a "directory" and has no size).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/record.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::files {

inline constexpr size_t kMaxListedEntries = 500;

// True for a folder name that listings leave out (exact, case included).
bool is_skipped_folder(std::string_view name);

// `relative` missing lists the project folder itself.
struct ProjectFileEntry {
  std::string name;
  std::string relative_path;
  std::string kind;
  std::optional<uint64_t> size;  // regular files only
  std::optional<std::string> extension;
};

struct ProjectFileListing {
  std::string path;
  std::vector<ProjectFileEntry> entries;
  bool truncated = false;
};

constexpr auto kProjectFileEntry = record<ProjectFileEntry>(
    "ProjectFileEntry", field("name", &ProjectFileEntry::name),
    field("relative_path", &ProjectFileEntry::relative_path), field("kind", &ProjectFileEntry::kind),
    field("size", &ProjectFileEntry::size), field("extension", &ProjectFileEntry::extension));
constexpr auto kProjectFileListing = record<ProjectFileListing>(
    "ProjectFileListing", field("path", &ProjectFileListing::path),
    field("entries", &ProjectFileListing::entries, kProjectFileEntry),
    field("truncated", &ProjectFileListing::truncated));

Result<ProjectFileListing> list_project_files(std::string_view root, std::optional<std::string_view> relative);

}  // namespace tarvo::files
