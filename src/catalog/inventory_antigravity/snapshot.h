// Antigravity's conversation summaries: which workspace folder each
// conversation belongs to, read from the IDE's state database.
//
//   auto snapshot = read_snapshot("/home/u/.config/Antigravity/User/globalStorage/state.vscdb");
//   if (snapshot) for (const auto& [id, folder] : snapshot->pairs) ...
//
// The database is opened read-only as an unchangeable file (no locks taken,
// its write-ahead log not read); nothing is ever written. A summary that
// cannot be read is only counted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"

namespace tarvo::catalog::inventory_antigravity {

inline constexpr const char* kSummariesKey = "antigravityUnifiedStateSync.trajectorySummaries";
// No value, trimmed text or inner base64 text larger than this is read.
inline constexpr uint64_t kMaxSummaryBytes = 16 * 1024 * 1024;

inline constexpr const char* kInvalidSnapshotPath = "caminho de snapshot inválido";
inline constexpr const char* kSnapshotUnavailable = "snapshot SQLite indisponível";
inline constexpr const char* kSummariesMissing = "chave de resumos ausente";
inline constexpr const char* kSummariesUnreadable = "chave de resumos indisponível";
inline constexpr const char* kInvalidBase64 = "resumo base64 inválido ou grande demais";
inline constexpr const char* kUnknownFormat = "formato de resumo não reconhecido";

struct Snapshot {
  // (conversation id as written, workspace folder path) in summary order;
  // the path's bytes are as the file URL decodes them.
  std::vector<std::pair<std::string, std::string>> pairs;
  uint64_t unreadable = 0;
};

Result<Snapshot> read_snapshot(const std::filesystem::path& path);

// Base64 with canonical padding, else without padding; nothing when neither
// reads the text.
std::optional<std::string> decode_base64_either(std::string_view text);

// The (conversation id, folder path) of one summary's bytes, or nothing
// when any step of the layout does not hold.
std::optional<std::pair<std::string, std::string>> read_summary(std::string_view summary);

// The summary list's pairs (decoded list bytes in), or nothing when the
// list itself is not a well-formed message.
std::optional<Snapshot> read_summary_list(std::string_view list);

}  // namespace tarvo::catalog::inventory_antigravity
