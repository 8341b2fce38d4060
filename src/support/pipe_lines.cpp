/*
 * Turns raw reads from a descriptor into lines of bounded length. next() looks for a line feed in
 * the buffer and calls fill() when it finds none; pos_ marks where the pending line starts and
 * scan_ how far it has been searched. An overlong line switches next() into a discarding state
 * that lasts across calls until its line feed or the end of the output.
 */
#include "support/pipe_lines.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "support/process.h"
#include "support/text.h"

namespace tarvo::process {

namespace {

constexpr size_t kPipeReadChunk = 8192;
// What an overlong line shows of itself.
constexpr size_t kOverlongShown = 240;
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

}  // namespace

Status PipeLines::fill() {
  if (pos_ > 0) {
    buf_.erase(0, pos_);
    // scan_ is an offset into the same buffer, so it moves back with the erased bytes; the min
    // keeps it from wrapping below zero.
    scan_ -= std::min(scan_, pos_);
    pos_ = 0;
  }
  const size_t old = buf_.size();
  buf_.resize(old + kPipeReadChunk);
  for (;;) {
    const ssize_t n = ::read(fd_, buf_.data() + old, kPipeReadChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Takes back the room added for the read, so that no filler bytes are left in the buffer as
      // data.
      buf_.resize(old);
      return fail(os_error(errno));
    }
    buf_.resize(old + static_cast<size_t>(n));
    if (n == 0) eof_ = true;
    return {};
  }
}

Result<std::optional<std::string>> PipeLines::next() {
  overlong_ = false;
  for (;;) {
    // scan_ marks how far the pending line is known to hold no line feed,
    // so a very long line is searched once, not once per read.
    const size_t newline = buf_.find('\n', std::max(pos_, scan_));
    if (discarding_) {
      if (newline != std::string::npos) {
        pos_ = scan_ = newline + 1;
        discarding_ = false;
        continue;
      }
      // Nothing buffered is wanted, so all of it is marked consumed and the next fill() erases it.
      pos_ = scan_ = buf_.size();
      if (eof_) return std::optional<std::string>();
      TRYV(fill());
      continue;
    }
    const size_t end = newline == std::string::npos ? buf_.size() : newline;
    if (end - pos_ > longest_) {
      // The cut at a byte count may split a character, so the head is made valid UTF-8 even in
      // strict mode.
      std::string head = text::lossy_utf8(std::string_view(buf_).substr(pos_, kOverlongShown));
      // The skipped bytes hold no line feed, since the line is longer than that. With a limit of
      // 10 and a line feed at 25, pos_ becomes 10 now and 26 on the next call.
      pos_ = scan_ = pos_ + longest_;
      discarding_ = true;
      overlong_ = true;
      return std::optional<std::string>(std::move(head));
    }
    if (newline != std::string::npos || (eof_ && pos_ < buf_.size())) {
      std::string line = buf_.substr(pos_, end - pos_);
      pos_ = newline == std::string::npos ? buf_.size() : newline + 1;
      scan_ = pos_;
      // A carriage return at the very end of the output, with no line feed after it, stays in the
      // line.
      if (newline != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
      if (utf8_ == Utf8::lossy) return std::optional<std::string>(text::lossy_utf8(line));
      if (!text::is_valid_utf8(line)) return fail(kNotUtf8);
      return std::optional<std::string>(std::move(line));
    }
    if (eof_) return std::optional<std::string>();
    scan_ = buf_.size();
    TRYV(fill());
  }
}

}  // namespace tarvo::process
