// Readers of another coding agent's MCP file: the whole text as JSON (as
// Claude Code writes it) or as TOML (as Codex writes it), into one JSON
// value. Pure functions of the text, so each can be fuzzed on its own.
//
// A file picked by mistake may be full of secrets, so an error names only
// the kind of problem and where the reader stopped, never any of the text:
//   "JSON inválido: número inválido (linha 3, coluna 12)"
//   "TOML inválido: chave ou tabela repetida (linha 7, coluna 1)"
#pragma once

#include <string>
#include <string_view>

#include "support/json.h"
#include "support/result.h"

namespace tarvo::mcp::external_import {

inline constexpr std::string_view kJsonInvalid = "JSON inválido: ";
inline constexpr std::string_view kTomlInvalid = "TOML inválido: ";

// "<kind> (linha L, coluna C)" for an error of the shared JSON reader.
std::string json_error_text(std::string_view reader_error);

// Any JSON value; duplicate keys: the last one wins.
Result<Json> read_json_text(std::string_view text);

// The TOML document as a JSON object: tables as objects, arrays as arrays,
// integers as non-negative or negative integers, floats as floats (null
// when not finite), date-times as their TOML text; every TOML value has a
// JSON form, so only the parse can fail.
Result<Json> read_toml_text(std::string_view text);

}  // namespace tarvo::mcp::external_import
