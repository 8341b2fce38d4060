// Line-by-line reading of a JSON-lines file through an 8 KiB buffer, as
// every reader of session files does: a line ends at "\n" and loses one
// "\r" before it, the last line needs no "\n", and a line that is not
// UTF-8 or longer than its bound is a read failure. Only the line in hand is
// held in memory, and never more than the bound of it.
//
//   auto lines = FileLines::open(path);              // nullopt: cannot open
//   std::string line;
//   while (true) {
//     auto got = lines->next(line);
//     if (got != FileLines::Next::line) break;       // end, or a read failure
//     ...
//   }
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

namespace tarvo::catalog::vund_import {

class FileLines {
 public:
  static constexpr size_t kBufferSize = 8192;
  // Far beyond any record the agent writes (an attached image included); a
  // longer line makes the file unusable instead of exhausting memory.
  static constexpr size_t kMaxLineBytes = 64 * 1024 * 1024;

  enum class Next { line, end, failure };

  // Opens `path` for reading, a regular file only (never waiting on a FIFO);
  // at most `limit` bytes of it are ever read (a line cut by the limit ends
  // there), and a line of more than `max_line` bytes is a read failure.
  static std::optional<FileLines> open(const std::filesystem::path& path,
                                       uint64_t limit = std::numeric_limits<uint64_t>::max(),
                                       size_t max_line = kMaxLineBytes);

  FileLines(FileLines&& other) noexcept;
  FileLines& operator=(FileLines&&) = delete;
  FileLines(const FileLines&) = delete;
  ~FileLines();

  // Puts the next line into `line` (its storage is reused).
  Next next(std::string& line);

 private:
  FileLines(int fd, uint64_t limit, size_t max_line) : fd_(fd), remaining_(limit), max_line_(max_line) {}
  bool fill();

  int fd_;
  uint64_t remaining_;
  size_t max_line_;
  char buffer_[kBufferSize];
  size_t begin_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
  bool failed_ = false;
};

}  // namespace tarvo::catalog::vund_import
