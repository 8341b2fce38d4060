// Turn capture: a snapshot of the project's work tree as one commit of its
// private repository, named by a ref and appended to the list file.
//
//   auto checkpoint = create_turn_checkpoint(data, project, session, label, expires_at);
//
// The capture has a 15 s budget (less when the front end's expiresAt is
// closer, keeping a one-second margin) and never waits behind another
// checkpoint operation: it answers the busy text instead.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "checkpoints/store.h"
#include "support/clock.h"
#include "support/result.h"

namespace tarvo::checkpoints {

inline constexpr size_t kMaxLabelChars = 200;
inline constexpr std::string_view kDefaultLabel = "Checkpoint";

struct CaptureOptions {
  std::chrono::milliseconds budget{15000};  // shortened by tests
  const Clock* clock = nullptr;             // wall clock; the system clock when null
};

struct CaptureRequest {
  std::string project_path;
  std::optional<std::string> session_id;
  std::string label;
  std::optional<int64_t> expires_at;  // Unix ms
};

Result<TurnCheckpoint> create_in_with_expiry(const std::filesystem::path& data_dir, const CaptureRequest& request,
                                             const CaptureOptions& options = {});

// create_in_with_expiry under CHECKPOINT_OPERATIONS, taken without waiting:
// held or poisoned answers the busy text.
Result<TurnCheckpoint> create_turn_checkpoint(const std::filesystem::path& data_dir, const CaptureRequest& request,
                                              const CaptureOptions& options = {});

}  // namespace tarvo::checkpoints
