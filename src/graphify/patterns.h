// The exclusions a set-up makes sure the project's ignore files hold, the
// record of what it appended, taking that back, and the one safe way the
// Graphify files are replaced.
//
//   auto git = TRY(graphify::append_patterns(folder, ".gitignore", graphify::kGitignorePatterns));
//   ...
//   graphify::roll_back({git, ignore});   // only files nobody changed since
//
// Only the missing patterns are appended, in one marked block at the end of
// the file; a line counts as present trimmed, with CRLF endings allowed.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tarvo::graphify {

inline constexpr std::string_view kGitignore = ".gitignore";
inline constexpr std::string_view kGraphifyignore = ".graphifyignore";

inline constexpr std::string_view kGitignorePatterns[] = {"graphify-out/"};
inline constexpr std::string_view kGraphifyignorePatterns[] = {
    "**/.env",
    "**/.env.*",
    "!**/.env.example",
    "**/*.pem",
    "**/*.key",
    "**/*.p12",
    "**/*.pfx",
    "**/.npmrc",
    "**/.pypirc",
    "**/.aws/credentials",
    "**/.ssh/**",
    "**/.kube/config",
    "**/.docker/config.json",
    "**/.config/gcloud/**",
    "**/.azure/**",
    "**/credentials.json",
    "**/*service-account*.json",
    "**/*service_account*.json",
    "**/firebase-adminsdk*.json",
    "**/terraform.tfstate*",
    "**/secrets/**",
    "**/node_modules/**",
    "**/dist/**",
    "**/build/**",
    "**/target/**",
    "**/.venv/**",
    "**/vendor/**",
    "**/graphify-out/**",
};

struct PatternChange {
  std::filesystem::path path;
  std::string written{};                // the whole text after the call
  std::vector<std::string> added;       // appended now, in table order
  std::optional<std::string> previous;  // the text before; none: no file
};

// The patterns of `table` that `text` does not hold as a line.
std::vector<std::string> missing_patterns(std::string_view text, std::span<const std::string_view> table);

// `text` with the marked block of `added` appended.
std::string with_block(std::string_view text, const std::vector<std::string>& added);

// The change the file `name` of `folder` needs, read now; nothing written.
Result<PatternChange> plan_patterns(const std::filesystem::path& folder, std::string_view name,
                                    std::span<const std::string_view> table);

// Writes a planned change (none when nothing is added).
Status apply_patterns(const PatternChange& change);

// plan_patterns, then apply_patterns.
Result<PatternChange> append_patterns(const std::filesystem::path& folder, std::string_view name,
                                      std::span<const std::string_view> table);

// Takes the changes back, last first; a file whose text is no longer what
// was written is left alone. Never fails.
void roll_back(const std::vector<PatternChange>& changes);

// Replaces `target` with `bytes` through a flushed temporary sibling renamed
// over it, keeping the old file's permission bits: the target holds the old
// content or the new, never neither. `target`'s folder is a canonical path
// that must exist; a link on the way to it fails the replacement.
Status atomic_replace(const std::filesystem::path& target, std::string_view bytes);

// The temporary sibling's name for `target` and `id`: the target's
// extension replaced by the id and ".tmp".
std::filesystem::path temporary_name(const std::filesystem::path& target, std::string_view id);

}  // namespace tarvo::graphify
