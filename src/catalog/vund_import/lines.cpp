/*
 * Hands out lines from a fixed buffer that read(2) refills. open() vets the descriptor; next()
 * scans the bytes between begin_ and end_ and calls fill() only when they are used up, so a line
 * may be pieced together from several refills. failed_ is final: once set, each later next()
 * answers failure.
 */
#include "catalog/vund_import/lines.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "support/text.h"

namespace tarvo::catalog::vund_import {

std::optional<FileLines> FileLines::open(const std::filesystem::path& path, uint64_t limit, size_t max_line) {
  // Non-blocking and regular files only: a FIFO or a device among the
  // session files is passed over instead of waited on or read without end.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  return FileLines(fd, limit, max_line);
}

// The source is left with -1, so its destructor closes nothing and the descriptor keeps one owner.
FileLines::FileLines(FileLines&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      remaining_(other.remaining_),
      max_line_(other.max_line_),
      begin_(other.begin_),
      end_(other.end_),
      eof_(other.eof_),
      failed_(other.failed_) {
  // Only the first end_ bytes were ever filled. begin_ and end_ are offsets, so they hold for the
  // new buffer as well.
  std::memcpy(buffer_, other.buffer_, end_);
}

FileLines::~FileLines() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileLines::fill() {
  begin_ = 0;
  end_ = 0;
  if (remaining_ == 0) {
    eof_ = true;
    return false;
  }
  // With a limit of 10000 and a full first read, the requests are 8192 and then 1808 bytes.
  const size_t want = static_cast<size_t>(std::min<uint64_t>(kBufferSize, remaining_));
  while (true) {
    const ssize_t n = ::read(fd_, buffer_, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed_ = true;
      return false;
    }
    if (n == 0) {
      eof_ = true;
      return false;
    }
    end_ = static_cast<size_t>(n);
    remaining_ -= static_cast<uint64_t>(n);
    return true;
  }
}

FileLines::Next FileLines::next(std::string& line) {
  line.clear();
  if (failed_) return Next::failure;
  bool any = false;
  while (true) {
    if (begin_ == end_ && (eof_ || !fill())) {
      if (failed_) return Next::failure;
      // No byte came since the last line feed: "a\n" gives one line and then end, while "a\nb"
      // still gives "b".
      if (!any) return Next::end;
      break;
    }
    any = true;
    const char* start = buffer_ + begin_;
    const void* nl = std::memchr(start, '\n', end_ - begin_);
    const size_t len = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) : end_ - begin_;
    // One "\r" more is allowed: it is dropped with the line feed.
    if (line.size() + len > max_line_ + 1) {
      failed_ = true;
      line.clear();
      return Next::failure;
    }
    if (nl) {
      line.append(start, len);
      begin_ += len + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      break;
    }
    line.append(start, end_ - begin_);
    begin_ = end_;
  }
  // The spare byte may not have been a "\r", so the bound is tested again: with max_line_ 4,
  // "abcd\r\n" passes and "abcde\n" fails. UTF-8 is checked on the whole line because a refill can
  // split a character.
  if (line.size() > max_line_ || !text::is_valid_utf8(line)) {
    failed_ = true;
    line.clear();
    return Next::failure;
  }
  return Next::line;
}

}  // namespace tarvo::catalog::vund_import
