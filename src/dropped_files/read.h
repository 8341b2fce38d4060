// Reading a dropped file for a prompt attachment: one read per live grant,
// at most 12 MiB, answered as a DroppedPromptFile
// {name, mimeType, data (base64), size}.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "dropped_files/grants.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::dropped_files {

inline constexpr uint64_t kMaxDroppedFileBytes = 12ull * 1024 * 1024;

Result<Json> read_dropped_prompt_file_blocking(std::string_view path, const DroppedFileGrants& grants);

// The last component of the path (lossy UTF-8), or "arquivo" for the root.
std::string file_name(const std::filesystem::path& path);
// The MIME type by extension (ASCII case-insensitive), or "".
std::string mime_type(const std::filesystem::path& path);

}  // namespace tarvo::dropped_files
