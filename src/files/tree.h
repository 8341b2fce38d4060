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
#include <optional>
#include <string_view>

#include "support/json.h"
#include "support/result.h"

namespace tarvo::files {

inline constexpr size_t kMaxListedEntries = 500;

// True for a folder name that listings leave out (exact, case included).
bool is_skipped_folder(std::string_view name);

// `relative` missing lists the project folder itself.
Result<Json> list_project_files(std::string_view root, std::optional<std::string_view> relative);

}  // namespace tarvo::files
