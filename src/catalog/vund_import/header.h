// Reading one agent session file: its summary (session_header) and its
// link to a parent session (session_link).
//
//   auto header = session_header(path, modified_ms, created_ms);
//   if (!header) ...  // cannot be opened or read, or no "session" line with id and cwd
//
// Files are read one line at a time through an 8 KiB buffer; a line that
// is not a valid record only counts in `malformed_lines`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::catalog::vund_import {

inline constexpr const char* kImportedSessionTitle = "Sessão importada";
// session_link looks no further than this many lines.
inline constexpr int kLinkLines = 16;

struct VundSessionHeader {
  std::string session_id;
  std::string cwd;
  std::string title;
  std::vector<std::string> titles;  // every title the file has carried, once each
  int64_t created_at = 0;           // Unix ms
  int64_t updated_at = 0;           // Unix ms
  uint64_t malformed_lines = 0;
  uint64_t user_messages = 0;
};

// `modified_ms` and `created_ms` are the file's times as the caller read
// them; they stand in when the header line carries no time.
std::optional<VundSessionHeader> session_header(const std::filesystem::path& path, int64_t modified_ms,
                                                std::optional<int64_t> created_ms);

struct SessionLink {
  std::string session_id;
  std::optional<std::string> parent;  // `parentSession` as written; none when absent or blank
};

// The first "session" line among the file's first 16 lines.
std::optional<SessionLink> session_link(const std::filesystem::path& path);

}  // namespace tarvo::catalog::vund_import
