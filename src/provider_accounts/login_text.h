// What a login's transcript becomes before the front end sees it: typed
// answers cut out, control characters dropped, and the transcript kept to
// its newest bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvo::provider_accounts {

inline constexpr std::string_view kRedactedAnswer = "[credencial ocultada]";
inline constexpr size_t kTranscriptBytes = 16'000;

// What the child printed on both streams, in arrival order.
struct Transcript {
  std::string text;
  bool cut = false;  // older bytes were dropped
  // Appends `chunk` (decoded on its own, invalid UTF-8 as U+FFFD) and keeps
  // the newest kTranscriptBytes at most, cut at a character boundary.
  void append(std::string_view chunk);
};

// Every occurrence of each answer, in the order typed, replaced by the
// marker; once the transcript was cut, a leading fragment that is the tail
// of an answer is replaced too. Then characters below U+0020 but TAB and
// LF, and U+007F to U+009F, are dropped.
std::string shown_output(const Transcript& transcript, const std::vector<std::string>& answers);

}  // namespace tarvo::provider_accounts
