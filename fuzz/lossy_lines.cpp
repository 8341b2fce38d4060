// lossy_lines over a stream that delivers the input in pieces of fuzzed
// sizes (each at least 1/64 of the input, which is cut at 16 KiB), against
// a straightforward oracle: split the whole input at line feeds, drop one
// carriage return before each, keep a last line without a feed, and repair
// each line's UTF-8 through ICU.
//
// Input: a count byte, that many piece-size bytes (used in turn), then the
// stream.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "fuzz_support.h"
#include "support/lossy_lines.h"
#include "support/text.h"

namespace {

using tarvo::fuzz::shown;

// Past twice the reader's buffer a longer stream shows nothing new.
constexpr size_t kLongestStream = 16384;
constexpr size_t kMostPieces = 64;

std::string line_oracle(std::string_view bytes) {
  if (bytes.ends_with('\r')) bytes.remove_suffix(1);
  return tarvo::fuzz::icu_lossy_utf8(bytes);
}

std::vector<std::string> lines_oracle(std::string_view stream) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t nl = stream.find('\n'); nl != std::string_view::npos; nl = stream.find('\n', start)) {
    out.push_back(line_oracle(stream.substr(start, nl - start)));
    start = nl + 1;
  }
  if (start < stream.size()) out.push_back(line_oracle(stream.substr(start)));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  std::vector<size_t> pieces;
  for (size_t n = in.below(8); n > 0; --n) pieces.push_back(static_cast<size_t>(in.byte()) + 1);
  if (pieces.empty()) pieces.push_back(8192);
  const std::string stream(in.rest().substr(0, kLongestStream));

  // A packet socket hands each piece (at most the reader's 8 KiB) to one
  // read, as a pipe does when the writer is slow, without a thread and a
  // wake-up per piece; all pieces are written before reading, at most
  // kMostPieces of them, so that the socket's buffer holds them.
  const size_t least = (stream.size() + kMostPieces - 1) / kMostPieces;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  size_t at = 0;
  for (size_t k = 0; at < stream.size(); ++k) {
    const size_t n = std::min(std::max(pieces[k % pieces.size()], least), stream.size() - at);
    FUZZ_CHECK(::write(fds[1], stream.data() + at, n) == static_cast<ssize_t>(n), "cannot write a piece");
    at += n;
  }
  ::close(fds[1]);
  std::vector<std::string> got;
  auto lines = tarvo::lossy_lines::lossy_lines(fds[0]);
  while (auto line = lines.next()) got.push_back(std::move(*line));
  FUZZ_CHECK(!lines.next(), "a line after the end");
  ::close(fds[0]);

  const auto want = lines_oracle(stream);
  FUZZ_CHECK(got.size() == want.size(), got.size() << " lines, oracle " << want.size() << " in " << shown(stream));
  for (size_t i = 0; i < got.size(); ++i) {
    FUZZ_CHECK(got[i] == want[i], "line " << i << ": " << shown(got[i]) << " vs " << shown(want[i]));
  }
  FUZZ_CHECK(tarvo::lossy_lines::line_text(stream) == line_oracle(stream), "line_text of the whole input");
  FUZZ_CHECK(tarvo::text::lossy_utf8(stream) == tarvo::fuzz::icu_lossy_utf8(stream), "lossy_utf8 differs from ICU");
  return 0;
}
