// What makes a folder a skill: its instruction file ("SKILL.md" while the
// skill is enabled, "SKILL.md.vund-disabled" while it is disabled), the
// rule for skill folder names, and the tests on single files that every
// skill operation shares.
//
//   if (!skills::safe_skill_folder_name(name)) return fail(...);
//   const bool enabled = fs::is_file(folder / skills::kSkillFile);  // a link is not one
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace tarvo::skills {

inline constexpr std::string_view kSkillFile = "SKILL.md";
inline constexpr std::string_view kDisabledSkillFile = "SKILL.md.vund-disabled";
// The instruction file is read whole, so it is bounded (binary: 1 MiB).
inline constexpr uint64_t kMaxSkillFileBytes = 1024 * 1024;
inline constexpr std::string_view kSkillFileTooLarge = "SKILL.md ultrapassa o limite de 1 MB";

// One skill folder of a skills folder or of an import source: its name as
// text (invalid UTF-8 replaced by U+FFFD; "." for a source that is itself a
// skill) and its path.
struct SkillEntry {
  std::string folder_name;
  std::filesystem::path path;
  bool operator==(const SkillEntry&) const = default;
};

// 1 to 100 bytes of ASCII letters, digits, ".", "_" and "-", neither "."
// nor "..". Not trimmed: a name with a space around it fails.
bool safe_skill_folder_name(std::string_view name);

// Some path's last component is valid UTF-8 and, ASCII letters lowered,
// begins with "license" or "copying" (LICENSE, COPYING.LESSER; not NOTICE,
// LICENCE or UNLICENSE).
bool has_skill_license(std::span<const std::string> paths);

}  // namespace tarvo::skills
