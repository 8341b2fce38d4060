// Problems found by a project's own checkers (the TypeScript compiler and
// cargo check), parsed from their text output with project-relative paths.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/record.h"

namespace tarvo::diagnostics {

struct ProjectDiagnostic {
  std::string file;  // relative to the project root, "/"-separated
  uint32_t line = 0;
  uint32_t column = 0;
  std::string severity;  // "error" or "warning"
  std::optional<std::string> code;
  std::string message;
  std::string source;  // "tsc" or "cargo"
};

inline constexpr auto kProjectDiagnostic = record<ProjectDiagnostic>(
    "ProjectDiagnostic", field("file", &ProjectDiagnostic::file), field("line", &ProjectDiagnostic::line),
    field("column", &ProjectDiagnostic::column), field("severity", &ProjectDiagnostic::severity),
    field("code", &ProjectDiagnostic::code), field("message", &ProjectDiagnostic::message),
    field("source", &ProjectDiagnostic::source));

// A file name as a tool printed it, made relative to the project root: a
// relative name is taken from the checker's folder, ".." drops the name
// before it, and a file outside the project keeps its folders without the
// leading "/".
std::string to_project_path(std::string_view file, const std::filesystem::path& checker_folder,
                            const std::filesystem::path& project_root);

// tsc --pretty false lines: "file(line,col): error TS1234: message", with
// indented continuation lines appended to the message.
std::vector<ProjectDiagnostic> parse_tsc_output(std::string_view output, const std::filesystem::path& project_root);

// cargo check --message-format short lines:
// "file:line:col: error[E0425]: message"; everything else is skipped.
std::vector<ProjectDiagnostic> parse_cargo_short_output(std::string_view output,
                                                        const std::filesystem::path& checker_folder,
                                                        const std::filesystem::path& project_root);

}  // namespace tarvo::diagnostics
