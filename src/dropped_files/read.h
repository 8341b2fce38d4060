// Reading a dropped file for a prompt attachment: one read per live grant,
// at most 12 MiB, answered as a DroppedPromptFile.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "dropped_files/grants.h"
#include "registry/record.h"
#include "support/result.h"

namespace tarvo::dropped_files {

inline constexpr uint64_t kMaxDroppedFileBytes = 12ull * 1024 * 1024;

struct DroppedPromptFile {
  std::string name;
  std::string mime_type;
  std::string data;  // base64
  uint64_t size = 0;
};
inline constexpr auto kDroppedPromptFile = record<DroppedPromptFile>(
    "DroppedPromptFile", field("name", &DroppedPromptFile::name), field("mimeType", &DroppedPromptFile::mime_type),
    field("data", &DroppedPromptFile::data), field("size", &DroppedPromptFile::size));

Result<DroppedPromptFile> read_dropped_prompt_file_blocking(std::string_view path, const DroppedFileGrants& grants);

// The last component of the path (lossy UTF-8), or "arquivo" for the root.
std::string file_name(const std::filesystem::path& path);
// The MIME type by extension (ASCII case-insensitive), or "".
std::string mime_type(const std::filesystem::path& path);

}  // namespace tarvo::dropped_files
