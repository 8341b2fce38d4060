// The two helpers every quality command starts with: the project folder as
// the quality files know it, and the key that names those files.
//
//   auto folder = TRY(quality::project(request.project_path));   // canonical
//   auto key = quality::private_key(kProjectLabel, folder.native());
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tarvo::quality {

inline constexpr std::string_view kProjectLabel = "tarvo-quality-project-v2";
inline constexpr std::string_view kPythonLabel = "tarvo-quality-python-v1";
inline constexpr std::string_view kNoProject = "A pasta do projeto não existe.";

// The path as typed (not trimmed): absolute, an existing folder (links
// followed), then canonical; two spellings of one folder give one answer.
Result<std::filesystem::path> project(const std::string& path);

// SHA-256 of the label, one zero byte and the data, as 64 lowercase hex
// digits; the zero keeps "ab"+"c" and "a"+"bc" apart.
std::string private_key(std::string_view label, std::string_view data);

}  // namespace tarvo::quality
