// The project's template document, `.tarvo/commands.json`: read and
// normalised on every call, written whole (normalised, pretty JSON with
// byte-sorted keys and a final line feed) through a unique temporary file
// that is renamed over the old one, so a reader sees the old or the new
// document and two saves never mix their bytes.
//
//   Json doc = TRY(read_in("/home/u/proj"));           // exists: false when absent
//   Json saved = TRY(save_in("/home/u/proj", std::nullopt));  // the sample
#pragma once

#include <optional>
#include <string>

#include "support/json.h"
#include "support/result.h"

namespace tarvo::project_commands {

inline constexpr const char* kProjectMissing = "A pasta do projeto não existe.";
inline constexpr const char* kInvalidDocument = ".tarvo/commands.json não é um JSON válido.";

Result<Json> read_in(const std::string& project_path);

// `document`: what to store (normalised first); nullopt stores the sample.
Result<Json> save_in(const std::string& project_path, const std::optional<Json>& document);

}  // namespace tarvo::project_commands
