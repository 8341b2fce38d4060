// The parts of a JSON reader error ("expected value at line 1 column 5"):
// the kind of error and the position where the reader stopped (line from 1,
// column in bytes from 1, column 0 before the first byte). Callers that must
// not echo a reader's wording can show the position alone.
//
//   auto e = json::split_reader_error(parse_json(text).error());
//   "(linha " + std::to_string(e.line) + ", coluna " + std::to_string(e.column) + ")"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvo::json {

struct ReaderError {
  std::string kind;  // the text before " at line"
  size_t line = 0;   // 0 when the text carries no position
  size_t column = 0;
};

ReaderError split_reader_error(std::string_view error);

}  // namespace tarvo::json
