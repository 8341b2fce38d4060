// Checkpoint inspection: listing, what changed since a checkpoint, and one
// file as a checkpoint holds it. The caller holds CHECKPOINT_OPERATIONS;
// each operation has kInspectionLimit.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "checkpoints/store.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::checkpoints {

inline constexpr uint64_t kMaxReadBytes = 2 * 1024 * 1024;
inline constexpr size_t kBinarySniffBytes = 8000;

struct CheckpointFileChange {
  std::string path;    // display text: invalid UTF-8 replaced
  std::string status;  // "added", "deleted" or "modified"
  std::string raw;     // the name's bytes as on disk, for a restore
};
// Answered without its raw bytes.
inline constexpr auto kCheckpointFileChange = record<CheckpointFileChange>(
    "CheckpointFileChange", field("path", &CheckpointFileChange::path), field("status", &CheckpointFileChange::status));

struct CheckpointDiff {
  TurnCheckpoint checkpoint;
  std::vector<CheckpointFileChange> files;
};
inline constexpr auto kCheckpointDiff =
    record<CheckpointDiff>("CheckpointDiff", field("checkpoint", &CheckpointDiff::checkpoint, kTurnCheckpoint),
                           field("files", &CheckpointDiff::files, kCheckpointFileChange));

struct CheckpointFile {
  std::string path;
  bool exists = false;
  bool binary = false;
  std::optional<std::string> text;
  bool too_large = false;
};
inline constexpr auto kCheckpointFile = record<CheckpointFile>(
    "CheckpointFile", field("path", &CheckpointFile::path), field("exists", &CheckpointFile::exists),
    field("binary", &CheckpointFile::binary), field("text", &CheckpointFile::text),
    field("tooLarge", &CheckpointFile::too_large));

// Newest first; with a session id only the entries stored with exactly it.
Result<std::vector<TurnCheckpoint>> list_in(const std::filesystem::path& data_dir, const std::string& project_path,
                                            const std::optional<std::string>& session_id);
// Stages the work tree and compares the checkpoint's commit with it; the
// data folder, when the project holds it, is never listed.
Result<CheckpointDiff> diff_in(const std::filesystem::path& data_dir, const std::string& project_path,
                               const std::string& checkpoint_id);
// diff_in over a store the caller has opened (and holds locked).
Result<CheckpointDiff> diff_store(const Store& store, const std::string& checkpoint_id);
Result<CheckpointFile> read_file_in(const std::filesystem::path& data_dir, const std::string& project_path,
                                    const std::string& checkpoint_id, const std::string& relative_path);

// The listed checkpoint with `id` taken from the store's own project path,
// or "Checkpoint não encontrado para este projeto.".
Result<TurnCheckpoint> find_checkpoint(const Store& store, const std::string& id);

}  // namespace tarvo::checkpoints
