// The folder a command is given as its project: one reading of the text for
// every command, with the steps each one answers in its own words.
//
//   const auto root = TRY(fs::project_folder(project_path, {.empty = kNoProject,
//                                                           .missing = kProjectMissing,
//                                                           .not_a_folder = kProjectNotFolder}));
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "support/result.h"

namespace tarvo::fs {

// The answer when a project's own `.tarvo` folder (or a folder of ours in
// it) is a link that a cloned repository may carry, leading elsewhere.
inline constexpr const char* kTarvoOutside = "A pasta .tarvo do projeto aponta para fora do projeto.";

// How the text is read. A text that holds a NUL is always missing: the
// system would read only up to it and find another folder.
struct FolderRule {
  bool trim = true;        // white space around the text is no part of the name
  bool absolute = false;   // a relative text is missing, never resolved from the working folder
  bool canonical = true;   // answered with links and "." / ".." resolved, not as given
};

// What the command answers at each step that fails.
struct FolderTexts {
  std::string_view empty;         // nothing given (after trimming)
  std::string_view missing;       // nothing reachable there (or a relative text, under `absolute`)
  std::string_view not_a_folder;  // something other than a folder there
  bool missing_says_why = false;  // the OS's words follow `missing` (not for a relative text)
  // The folder was there, but its canonical path could not be found: this
  // prefix and the OS's words; without it, as `missing`.
  std::optional<std::string_view> unresolved{};
};

// The folder named by `text` (links followed), canonical unless the rule
// says otherwise.
Result<std::filesystem::path> project_folder(std::string_view text, const FolderTexts& texts, FolderRule rule = {});

}  // namespace tarvo::fs
