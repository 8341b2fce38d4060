// File checks shared by the ownership records: reading a regular file whole
// (a link is never followed), whether an entry exists at a path (links not
// followed), hashes, and the reading of strict state documents.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"

namespace tarvo::optional_integrations {

namespace stdfs = std::filesystem;

// The bytes of a regular file that is not a symbolic link, read whole;
// nothing for anything else (missing, a link, a folder, unreadable).
std::optional<std::string> read_regular_bytes(const stdfs::path& path);

// `path` with `suffix` appended to its last component.
stdfs::path append_path_suffix(const stdfs::path& path, std::string_view suffix);

// Asking for its own metadata fails with "not found". Other failures count
// as neither present nor absent.
bool entry_absent(const stdfs::path& path);

std::string sha256_hex(std::string_view bytes);

// The file is readable and its hash equals `expected` (null never equals).
bool hash_matches(const stdfs::path& path, const std::optional<std::string>& expected);

// Typed reads of one member of a strict document. A required member that
// is absent, or any member of the wrong type, makes the document unreadable
// (false); an absent optional member reads as null.
bool read_version(const Json& doc, const char* key, uint8_t& out);
bool read_text(const Json& doc, const char* key, std::string& out);
bool read_flag(const Json& doc, const char* key, bool& out);
bool read_optional_text(const Json& doc, const char* key, std::optional<std::string>& out);
bool read_optional_flag(const Json& doc, const char* key, std::optional<bool>& out);

// An ownership record's status is one of these three, exactly.
bool known_status(std::string_view status);

}  // namespace tarvo::optional_integrations
