// Families of continued sessions: files linked by the `parentSession` of
// their "session" line, found with a union-find over the files' positions.
//
//   std::vector<std::optional<SessionLink>> links = ...;   // one per file
//   auto groups = family_groups(path_texts, links);        // positions, grouped
//
// Pure: the caller reads the links and orders each group by time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/vund_import/header.h"

namespace tarvo::catalog::vund_import {

// The key under which a file is found by a parent reference written as a
// path: surrounding white space removed, every "/" turned into "\".
std::string path_reference_key(std::string_view text);

// The positions of the files grouped by family: groups in ascending order
// of their root's position, each group in the files' order. A parent
// reference is looked up first as a session id (the first file carrying
// it), then as a path; an unknown reference leaves the file alone.
std::vector<std::vector<size_t>> family_groups(const std::vector<std::string>& path_texts,
                                               const std::vector<std::optional<SessionLink>>& links);

}  // namespace tarvo::catalog::vund_import
