#include "provider_accounts/login_text.h"

#include <optional>

#include "provider_accounts/controls.h"
#include "support/text.h"

namespace tarvo::provider_accounts {

namespace {

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Every occurrence of `what` replaced by the marker; `shown_from`, where the
// shown part of `text` begins, moves with the text before it, and to the
// start of the marker that replaces an occurrence it falls inside.
std::string replace_all(std::string_view text, std::string_view what, size_t& shown_from) {
  std::string out;
  std::optional<size_t> moved;
  size_t at = 0;
  const auto plain = [&](size_t end) {
    if (!moved && shown_from >= at && shown_from <= end) moved = out.size() + (shown_from - at);
    out.append(text.substr(at, end - at));
  };
  for (size_t found = text.find(what); found != std::string_view::npos; found = text.find(what, at)) {
    plain(found);
    if (!moved && shown_from < found + what.size()) moved = out.size();
    out.append(kRedactedAnswer);
    at = found + what.size();
  }
  plain(text.size());
  shown_from = moved.value_or(out.size());
  return out;
}

}  // namespace

void Transcript::append(std::string_view chunk) {
  text += text::lossy_utf8(chunk);
  if (text.size() <= kTranscriptBytes) return;
  size_t cut_at = text.size() - kTranscriptBytes;
  while (cut_at < text.size() && continuation_byte(text[cut_at])) ++cut_at;
  before_cut.append(text, 0, cut_at);
  if (before_cut.size() > kBeforeCutBytes) before_cut.erase(0, before_cut.size() - kBeforeCutBytes);
  text.erase(0, cut_at);
  cut = true;
}

std::string shown_output(const Transcript& transcript, const std::vector<std::string>& answers) {
  std::string whole = transcript.before_cut + transcript.text;
  size_t shown_from = transcript.before_cut.size();
  for (const auto& answer : answers) {
    if (!answer.empty()) whole = replace_all(whole, answer, shown_from);
  }
  return without_controls(std::string_view(whole).substr(shown_from), /*keep_tab=*/true);
}

}  // namespace tarvo::provider_accounts
