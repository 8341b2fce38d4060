/*
 * Asks the installed rtk for its version and answers the version text only when it is new enough.
 * detect_rtk_version runs the program under a deadline and an output cap, makes valid text of what
 * it printed and passes that to parse_rtk_version, which reads the first piece with exactly two
 * dots. A failure anywhere on that path ends as nullopt, so the caller cannot tell the reasons
 * apart. No result is kept between calls.
 */
#include "vund/rtk.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "support/env.h"
#include "support/process.h"
#include "support/text.h"

namespace tarvo::vund {

namespace {

constexpr size_t kVersionOutputCap = 64 * 1024;

// Decodes one UTF-8 sequence at `i` (advancing it); U+FFFD for a bad byte.
char32_t next_code_point(std::string_view s, size_t& i) {
  // Expects i to be inside s. The high bits of the first byte give the length; a stray
  // continuation byte gives 0 and, like a sequence cut off by the end of s, moves i by one byte,
  // so the caller's loop still ends.
  const auto b0 = static_cast<unsigned char>(s[i]);
  size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return c;
}

// The pieces are views into `s`, which must outlive them. A run of several spaces yields no empty
// piece.
std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> pieces;
  size_t i = 0;
  size_t start = std::string_view::npos;
  while (i < s.size()) {
    // Decoding moves i past the code point, so its first byte is kept here: a piece must end
    // before a multi-byte space, not inside it.
    const size_t at = i;
    if (text::is_white_space(next_code_point(s, i))) {
      if (start != std::string_view::npos) pieces.push_back(s.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) pieces.push_back(s.substr(start));
  return pieces;
}

std::string_view strip_vs(std::string_view piece) {
  while (!piece.empty() && piece.front() == 'v') piece.remove_prefix(1);
  return piece;
}

// An empty part, as in "1..2", and a number past 64 bits both answer nullopt.
std::optional<uint64_t> parse_u64(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<RtkVersion> parse_rtk_version(std::string_view output) {
  for (std::string_view piece : split_white_space(output)) {
    piece = strip_vs(piece);
    // In "rtk v0.23.1" the piece "rtk" has no dot and is passed over; "0.23.1-beta.2" has three
    // and is passed over too.
    if (std::count(piece.begin(), piece.end(), '.') != 2) continue;
    const size_t first = piece.find('.');
    const size_t second = piece.find('.', first + 1);
    auto major = parse_u64(piece.substr(0, first));
    auto minor = parse_u64(piece.substr(first + 1, second - first - 1));
    std::string_view third = piece.substr(second + 1);
    size_t digits = 0;
    while (digits < third.size() && third[digits] >= '0' && third[digits] <= '9') ++digits;
    auto patch = parse_u64(third.substr(0, digits));
    // Only the first two-dot piece counts, readable or not.
    if (!major || !minor || !patch) return std::nullopt;
    // Rebuilt from the numbers, so "v0.023.1-beta" becomes "0.23.1".
    return RtkVersion{std::to_string(*major) + "." + std::to_string(*minor) + "." + std::to_string(*patch), *major,
                      *minor, *patch};
  }
  return std::nullopt;
}

std::optional<std::string> detect_rtk_version(const RtkDetectOptions& options) {
  if (env::value("RTK_DISABLED") == "1") {
    return std::nullopt;
  }
  process::RunOptions run;
  run.spawn.argv = {"rtk", "--version"};
  run.spawn.stdin_mode = process::Stdio::inherit;
  run.spawn.stderr_mode = process::Stdio::null;
  // Its own group, so a wrapper script's children go with it at the
  // deadline, and what it left running after its end.
  run.spawn.new_process_group = true;
  run.end_group = true;
  run.poll_interval = options.poll_interval;
  // A version is a line; an RTK that writes on and on answers none.
  run.stdout_cap = kVersionOutputCap;
  run.past_cap = process::PastCap::kill;
  auto ran = process::run_bounded(run, process::deadline_in(options.deadline));
  if (!ran || ran->timed_out || ran->out_truncated || ran->read_error() || !ran->status.success()) return std::nullopt;
  auto version = parse_rtk_version(text::lossy_utf8(ran->out));
  // The minor number counts only under major 0: 0.22.9 is refused, while 0.23.0 and 1.0.0 pass.
  if (!version || (version->major == 0 && version->minor < 23)) return std::nullopt;
  return version->text;
}

}  // namespace tarvo::vund
