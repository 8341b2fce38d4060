#include "support/lossy_lines.h"

#include <unistd.h>

#include <cerrno>

#include "support/text.h"

namespace tarvo::lossy_lines {

namespace {

constexpr size_t kReadSize = 8192;

}  // namespace

std::string line_text(std::string_view bytes) {
  // Only the one carriage return that ends the line goes.
  if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
  return text::lossy_utf8(bytes);
}

LossyLines::LossyLines(int fd) : fd_(fd) {}

std::optional<std::string> LossyLines::next() {
  size_t searched = pos_;
  while (true) {
    const size_t nl = buf_.find('\n', searched);
    if (nl != std::string::npos) {
      std::string line = line_text(std::string_view(buf_).substr(pos_, nl - pos_));
      pos_ = nl + 1;
      return line;
    }
    searched = buf_.size();
    if (done_) {
      if (pos_ >= buf_.size()) return std::nullopt;
      std::string line = line_text(std::string_view(buf_).substr(pos_));
      pos_ = buf_.size();
      return line;
    }
    // Keep only the unfinished line before reading more.
    if (pos_ > 0) {
      buf_.erase(0, pos_);
      searched -= pos_;
      pos_ = 0;
    }
    fill();
  }
}

bool LossyLines::fill() {
  char chunk[kReadSize];
  while (true) {
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n > 0) {
      buf_.append(chunk, static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    done_ = true;
    if (n < 0) {
      // A failed read ends the sequence and takes the unfinished line with it.
      buf_.erase(pos_);
    }
    return false;
  }
}

}  // namespace tarvo::lossy_lines
