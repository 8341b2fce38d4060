#include "provider_accounts/login_text.h"

#include "provider_accounts/controls.h"
#include "support/text.h"

namespace tarvo::provider_accounts {

namespace {

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string replace_all(std::string_view text, std::string_view what) {
  std::string out;
  size_t at = 0;
  for (size_t found = text.find(what); found != std::string_view::npos; found = text.find(what, at)) {
    out.append(text.substr(at, found - at)).append(kRedactedAnswer);
    at = found + what.size();
  }
  out.append(text.substr(at));
  return out;
}

// The longest proper tail of `answer` that starts the text: what is left of
// an answer whose head the cut took away.
size_t leading_tail(std::string_view text, std::string_view answer) {
  for (size_t start = 1; start < answer.size(); ++start) {
    const std::string_view tail = answer.substr(start);
    if (text.starts_with(tail)) return tail.size();
  }
  return 0;
}

}  // namespace

void Transcript::append(std::string_view chunk) {
  text += text::lossy_utf8(chunk);
  if (text.size() <= kTranscriptBytes) return;
  size_t cut_at = text.size() - kTranscriptBytes;
  while (cut_at < text.size() && continuation_byte(text[cut_at])) ++cut_at;
  text.erase(0, cut_at);
  cut = true;
}

std::string shown_output(const Transcript& transcript, const std::vector<std::string>& answers) {
  std::string shown = transcript.text;
  if (transcript.cut) {
    size_t longest = 0;
    for (const auto& answer : answers) longest = std::max(longest, leading_tail(shown, answer));
    if (longest > 0) shown = std::string(kRedactedAnswer) + shown.substr(longest);
  }
  for (const auto& answer : answers) {
    if (!answer.empty()) shown = replace_all(shown, answer);
  }
  return without_controls(shown, /*keep_tab=*/true);
}

}  // namespace tarvo::provider_accounts
