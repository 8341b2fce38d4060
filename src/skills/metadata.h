// A skill's name and description, read from the front matter of its
// instruction file by a small line reader (not a YAML parser):
//
//   ---
//   name: Code Review
//   description: "Checks diffs"
//   ---
//
// Only lines that begin exactly with "name:" or "description:" count; the
// value is trimmed and stripped of quotes at both ends; the last line of a
// key wins. The name falls back to the folder name; the description is cut
// to 500 bytes on a character boundary.
//
//   auto meta = TRY(skills::parse_skill_metadata(entry.folder_name, entry.path));
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tarvo::skills {

inline constexpr size_t kMaxDescriptionBytes = 500;
inline constexpr std::string_view kSkillFileUnreadable = "não foi possível ler SKILL.md: ";
inline constexpr std::string_view kSkillFileNotUtf8 = "SKILL.md não é texto UTF-8 válido: ";

struct SkillMetadata {
  std::string name;         // never blank
  std::string description;  // at most kMaxDescriptionBytes, possibly empty
  bool operator==(const SkillMetadata&) const = default;
};

// The metadata in `text` (already known to be UTF-8). Pure; never fails.
SkillMetadata parse_skill_front_matter(std::string_view text, std::string_view folder_name);

// The same from the file's bytes: fails with kSkillFileNotUtf8 and the
// decoder's description when they are not UTF-8. Pure.
Result<SkillMetadata> parse_skill_metadata_bytes(std::string_view bytes, std::string_view folder_name);

// Reads "SKILL.md" when it is itself a regular file, else
// "SKILL.md.vund-disabled", at most 1 MiB (kSkillFileTooLarge beyond). The
// file is opened once without blocking, so a FIFO or a file that grew after
// the size check is refused rather than waited on or read past the limit.
Result<SkillMetadata> parse_skill_metadata(std::string_view folder_name, const std::filesystem::path& folder);

}  // namespace tarvo::skills
