// What a file is, judged by its name alone: the lower-cased extension, the
// preview kind (`file_kind`) and the editor's highlighting language
// (`language`). None of these touch the disk.
//
// The extension is the text after the last '.' of the final name; a name
// without '.' or whose only '.' is its first character (".env") has none,
// "archive.tar.gz" has "gz" and "notes." has the empty extension.
//
//   file_kind("docs/README.MD") == "markdown"
//   language("App.TSX") == "tsx";  language("Dockerfile") == nullopt
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo::files {

inline constexpr std::string_view kKindDirectory = "directory";
inline constexpr std::string_view kKindMarkdown = "markdown";
inline constexpr std::string_view kKindText = "text";

// The extension of a final name, lossy UTF-8 and Unicode lower-cased.
std::optional<std::string> lower_extension(std::string_view name);

// One of "markdown", "pdf", "image", "archive", "text", "unknown".
std::string_view file_kind(const std::filesystem::path& path);

// The editor's language for the path's extension; nullopt without one.
std::optional<std::string> language(const std::filesystem::path& path);

// True for the kinds that are previewed as text and may be edited.
bool is_text_kind(std::string_view kind);

}  // namespace tarvo::files
