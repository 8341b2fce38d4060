// Lines from a child's pipe, read through an 8 KiB buffer: the line feed
// and one carriage return before it are removed, and the last line may end
// at the end of the output.
//
//   process::PipeLines lines(fd, 1 << 20);
//   while (auto line = TRY(lines.next())) use(*line, lines.overlong());
//
// A line longer than `longest` bytes is not kept whole: next() answers its
// first bytes with overlong() true, and the rest up to the next line feed is
// read and dropped, so a child that never ends a line cannot grow our memory
// without bound.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "support/result.h"

namespace tarvo::process {

enum class Utf8 {
  strict,  // a line that is not valid UTF-8 is a read error
  lossy,   // invalid sequences become U+FFFD
};

class PipeLines {
 public:
  PipeLines(int fd, size_t longest, Utf8 utf8 = Utf8::strict) : fd_(fd), longest_(longest), utf8_(utf8) {}
  // A line, nullopt at the end of the output, or the read error's text.
  Result<std::optional<std::string>> next();
  // Whether the line last answered was cut at the limit.
  bool overlong() const { return overlong_; }

 private:
  Status fill();
  int fd_;
  size_t longest_;
  Utf8 utf8_;
  std::string buf_;
  size_t pos_ = 0;
  size_t scan_ = 0;
  bool eof_ = false;
  bool overlong_ = false;
  bool discarding_ = false;  // dropping the rest of an overlong line
};

}  // namespace tarvo::process
