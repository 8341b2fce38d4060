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
#include <optional>
#include <string>
#include <string_view>

#include "registry/record.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::files {

inline constexpr uint64_t kTextPreviewLimit = 4ull * 1024 * 1024;
inline constexpr uint64_t kBinaryPreviewLimit = 50ull * 1024 * 1024;

// A text file's preview carries `text`, any other file's `content_base64`.
struct ProjectFileData {
  std::string name;
  std::string relative_path;
  std::string kind;
  std::optional<std::string> language;
  uint64_t size = 0;
  std::optional<std::string> text;
  std::optional<std::string> content_base64;
};

constexpr auto kProjectFileData = record<ProjectFileData>(
    "ProjectFileData", field("name", &ProjectFileData::name), field("relative_path", &ProjectFileData::relative_path),
    field("kind", &ProjectFileData::kind), field("language", &ProjectFileData::language),
    field("size", &ProjectFileData::size), field("text", &ProjectFileData::text),
    field("content_base64", &ProjectFileData::content_base64));

Result<ProjectFileData> read_project_file(std::string_view root, std::string_view relative);

}  // namespace tarvo::files
