// What a login's transcript becomes before the front end sees it: typed
// answers cut out, control characters dropped, and the transcript kept to
// its newest bytes.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::provider_accounts {

inline constexpr std::string_view kRedactedAnswer = "[credencial ocultada]";
inline constexpr size_t kTranscriptBytes = 16'000;
// How much of what the cut dropped is kept to look answers up in: as much
// as the longest answer the login takes (login.h checks it).
inline constexpr size_t kBeforeCutBytes = 8'192;

// The child's two output streams.
enum class Stream { out, err };

// What the child printed on both streams, in arrival order.
struct Transcript {
  std::string text;
  bool cut = false;  // older bytes were dropped
  // The newest bytes the cut dropped (at most kBeforeCutBytes), never shown.
  std::string before_cut;
  // Per stream, the start of a character its last read ended inside, held
  // (never shown) until the stream's next read completes it: an answer
  // echoed across two reads is then still found whole.
  std::array<std::string, 2> unfinished;
  // Per stream, whether it ended: till both did, more of an echoed answer
  // may still come.
  std::array<bool, 2> ended{};
  // Per stream, where in `text` the line it has not ended yet begins (npos
  // for none). Such a line is kept in one piece at the end of the text:
  // what the other stream writes meanwhile goes before it, so an answer
  // echoed on one stream is never split by the other's output.
  std::array<size_t, 2> open_line{std::string::npos, std::string::npos};
  // Appends `chunk` (invalid UTF-8 as U+FFFD) and keeps the newest
  // kTranscriptBytes at most, cut at a character boundary.
  void append(std::string_view chunk, Stream stream = Stream::out);
  // The stream ended: a character it left unfinished is appended as U+FFFD.
  void end(Stream stream);
};

// Every occurrence of each answer replaced by the marker, occurrences that
// overlap (of one answer or of several) by one marker for them all, looked
// for in what was printed (never in the markers) as if nothing had been
// cut: in the bytes cut last and the kept text together, so an answer
// that the cut split shows as a whole marker, while kept text that merely
// looks like an answer's tail stays.
// While a stream is still open, an end of the text that begins an answer
// (two bytes of it or more, not all of it) is held back: the rest of an
// echo a read split may follow. Then characters below U+0020 but TAB and
// LF, and U+007F to U+009F, are dropped.
std::string shown_output(const Transcript& transcript, const std::vector<std::string>& answers);

}  // namespace tarvo::provider_accounts
