// Line reader over a child's output pipe: splits on line feed, drops one
// trailing carriage return, replaces invalid UTF-8 with U+FFFD and ends
// silently at end of stream or at the first read error (the partial line of a
// failed read is dropped). Reads through an 8 KiB buffer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvo::lossy_lines {

class LossyLines {
 public:
  explicit LossyLines(int fd);  // does not take ownership of fd
  std::optional<std::string> next();

 private:
  bool fill();
  int fd_;
  std::string buf_;
  size_t pos_ = 0;
  bool done_ = false;
};

inline LossyLines lossy_lines(int fd) { return LossyLines(fd); }

// One line's text as next() gives it: the bytes before a line feed with one
// trailing carriage return dropped, invalid UTF-8 replaced.
std::string line_text(std::string_view bytes);

}  // namespace tarvo::lossy_lines
