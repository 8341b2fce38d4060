// How the explorer names and shows a memory project: the opaque identifier
// handed to the front end, the key that compares a memory folder with a
// catalog folder, the short label and the fallback name of a folder, and
// the two text cuts the pages use.
//
//   opaque_project_id("/home/ana/app")   -> 64 lowercase hex digits
//   path_key("/home/ana/app/")           -> "\home\ana\app"
//   short_location_label("/srv/git/team/app") -> "team/app"
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarvo::memory_explorer {

// The length of a project identifier, in hexadecimal digits.
inline constexpr size_t kProjectIdLength = 64;

// SHA-256 of the working-folder text exactly as the agent stored it.
std::string opaque_project_id(std::string_view cwd);

// True for 64 digits 0-9, a-f or A-F (upper case is well-formed, though no
// identifier handed out ever has it).
bool is_project_id_form(std::string_view id);

// The folder key: trimmed, "/" as "\", the verbatim prefixes "\\?\UNC\" (to
// "\\") and "\\?\" (removed) undone, trailing "\" removed while longer than
// three bytes. Letter case is kept.
std::string path_key(std::string_view path);

// The last two pieces of the folder, below HOME when it lies there.
std::string short_location_label(std::string_view path);

// The folder's last component, or none for "/", a trailing ".." or an empty
// text.
std::optional<std::string> folder_name(std::string_view path);

// The first n characters, followed by "…" when the text had more.
std::string truncate_chars(std::string_view text, size_t n);

// The longest prefix of at most n bytes ending on a character boundary, and
// whether anything was cut.
std::pair<std::string, bool> truncate_utf8_bytes(std::string_view text, size_t n);

}  // namespace tarvo::memory_explorer
