/*
 * Splits an error text into its kind and position, or returns the whole text as the kind when no
 * position can be read.
 */
#include "support/json_error.h"

#include <charconv>

namespace tarvo::json {

namespace {

bool read_number(std::string_view text, size_t& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

ReaderError split_reader_error(std::string_view error) {
  constexpr std::string_view kLine = " at line ";
  constexpr std::string_view kColumn = " column ";
  // The last match counts, so an earlier " at line " stays in the kind.
  const size_t at = error.rfind(kLine);
  if (at == std::string_view::npos) return {std::string(error)};
  const std::string_view position = error.substr(at + kLine.size());
  const size_t gap = position.find(kColumn);
  ReaderError out{std::string(error.substr(0, at))};
  if (gap == std::string_view::npos || !read_number(position.substr(0, gap), out.line) ||
      !read_number(position.substr(gap + kColumn.size()), out.column)) {
    // A fresh result drops a line number already stored in `out`.
    return {std::string(error)};
  }
  return out;
}

}  // namespace tarvo::json
