// The preview of one project file: text and Markdown files as strict UTF-8
// text up to kTextPreviewLimit bytes, every other file as standard base64 up
// to kBinaryPreviewLimit bytes.
//
//   Json data = TRY(read_project_file(root_text, "docs/README.md"));
//   // {"name":"README.md","relative_path":"docs/README.md","kind":"markdown",
//   //  "language":"markdown","size":42,"text":"...","content_base64":null}
//
// The target is canonical, so a path through a symbolic link reports the
// name, kind and language of the file the link points to.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/json.h"
#include "support/result.h"

namespace tarvo::files {

inline constexpr uint64_t kTextPreviewLimit = 4ull * 1024 * 1024;
inline constexpr uint64_t kBinaryPreviewLimit = 50ull * 1024 * 1024;

Result<Json> read_project_file(std::string_view root, std::string_view relative);

}  // namespace tarvo::files
