#include "provider_accounts/login_text.h"

#include <algorithm>
#include <utility>

#include "provider_accounts/controls.h"
#include "support/text.h"

namespace tarvo::provider_accounts {

namespace {

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

using Span = std::pair<size_t, size_t>;  // [begin, end) in the text

// Every place `answer` occurs in `text`, overlapping ones too, in one pass
// over the text (Knuth-Morris-Pratt): a long answer of one repeated byte
// echoed in a run of it costs no more than a short one.
void add_occurrences(std::string_view text, std::string_view answer, std::vector<Span>& found) {
  std::vector<size_t> border(answer.size(), 0);  // per prefix, its longest proper border
  for (size_t i = 1, k = 0; i < answer.size(); ++i) {
    while (k > 0 && answer[i] != answer[k]) k = border[k - 1];
    if (answer[i] == answer[k]) ++k;
    border[i] = k;
  }
  for (size_t i = 0, k = 0; i < text.size(); ++i) {
    while (k > 0 && text[i] != answer[k]) k = border[k - 1];
    if (text[i] == answer[k]) ++k;
    if (k == answer.size()) {
      found.emplace_back(i + 1 - k, i + 1);
      k = border[k - 1];
    }
  }
}

// Every place an answer occurs in `text`, overlapping ones too, in order,
// those that overlap joined into one: answers echoed across each other
// ("abc" and "cde" as "abcde") go under one marker, no byte of either left.
// Spans that only touch stay apart, a marker each.
std::vector<Span> answer_spans(std::string_view text, const std::vector<std::string>& answers) {
  std::vector<Span> found;
  for (const std::string_view answer : answers) {
    if (!answer.empty()) add_occurrences(text, answer, found);
  }
  std::sort(found.begin(), found.end());
  std::vector<Span> joined;
  for (const auto& [begin, end] : found) {
    if (!joined.empty() && begin < joined.back().second) {
      joined.back().second = std::max(joined.back().second, end);
    } else {
      joined.emplace_back(begin, end);
    }
  }
  return joined;
}

std::string masked(std::string_view text, const std::vector<Span>& spans) {
  std::string out;
  size_t at = 0;
  for (const auto& [begin, end] : spans) {
    out.append(text.substr(at, begin - at)).append(kRedactedAnswer);
    at = end;
  }
  out.append(text.substr(at));
  return out;
}

// Where `at` in the text lands once the spans are masked: with the text
// before it, and inside a span at its marker's start, or its end when
// `inside_to_end`.
size_t masked_position(size_t at, const std::vector<Span>& spans, bool inside_to_end) {
  size_t out = at;
  for (const auto& [begin, end] : spans) {
    if (at <= begin) break;
    if (at < end) return out - (at - begin) + (inside_to_end ? kRedactedAnswer.size() : 0);
    out = out - (end - begin) + kRedactedAnswer.size();
  }
  return out;
}

// How many bytes at the end of `bytes` begin a character that needs more.
size_t unfinished_tail(std::string_view bytes) {
  for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if (continuation_byte(static_cast<char>(c))) continue;
    const size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

// The length of the longest end of `text` that is the start of one of the
// answers, two bytes long or more but shorter than the answer.
size_t arriving_answer(std::string_view text, const std::vector<std::string>& answers) {
  constexpr size_t kShortest = 2;
  size_t longest = 0;
  for (const std::string_view answer : answers) {
    if (answer.size() <= kShortest || text.empty()) continue;
    for (size_t n = std::min(answer.size() - 1, text.size()); n >= kShortest && n > longest; --n) {
      if (answer[n - 1] == text.back() && text.ends_with(answer.substr(0, n))) {
        longest = n;
        break;
      }
    }
  }
  return longest;
}

// Where the stream's next text goes: after its own open line, which stays
// whole; before the other stream's open line when that one comes after.
size_t insertion_point(const Transcript& t, size_t own, size_t other) {
  if (other != std::string::npos && (own == std::string::npos || own < other)) return other;
  return t.text.size();
}

void append_decoded(Transcript& t, std::string_view bytes, Stream stream) {
  const std::string decoded = text::lossy_utf8(bytes);
  if (decoded.empty()) return;
  size_t& own = t.open_line[static_cast<size_t>(stream)];
  size_t& other = t.open_line[1 - static_cast<size_t>(stream)];
  const size_t at = insertion_point(t, own, other);
  t.text.insert(at, decoded);
  if (other != std::string::npos && other >= at) other += decoded.size();
  if (const size_t end = decoded.rfind('\n'); end != std::string::npos) {
    own = end + 1 == decoded.size() ? std::string::npos : at + end + 1;
  } else if (own == std::string::npos) {
    own = at;
  }
  if (t.text.size() <= kTranscriptBytes) return;
  size_t cut_at = t.text.size() - kTranscriptBytes;
  while (cut_at < t.text.size() && continuation_byte(t.text[cut_at])) ++cut_at;
  t.before_cut.append(t.text, 0, cut_at);
  if (t.before_cut.size() > kBeforeCutBytes) t.before_cut.erase(0, t.before_cut.size() - kBeforeCutBytes);
  t.text.erase(0, cut_at);
  t.cut = true;
  for (size_t& start : t.open_line) {
    if (start != std::string::npos) start = start > cut_at ? start - cut_at : 0;
  }
}

// The end of `whole` an open line that is not the last one holds back: the
// start of an answer its stream may still go on with.
void hold_back_inner_line(const Transcript& t, const std::vector<std::string>& answers, std::string& whole,
                          size_t& shown_from) {
  const auto [out, err] = t.open_line;
  if (out == std::string::npos || err == std::string::npos) return;
  const size_t end = t.before_cut.size() + std::max(out, err);
  const size_t held = arriving_answer(std::string_view(whole).substr(0, end), answers);
  if (held == 0) return;
  const size_t from = end - held;
  whole.erase(from, held);
  if (shown_from > from) shown_from = shown_from >= end ? shown_from - held : from;
}

}  // namespace

void Transcript::append(std::string_view chunk, Stream stream) {
  std::string& held = unfinished[static_cast<size_t>(stream)];
  std::string bytes = std::move(held);
  bytes.append(chunk);
  const size_t tail = unfinished_tail(bytes);
  held.assign(bytes, bytes.size() - tail, tail);
  bytes.resize(bytes.size() - tail);
  append_decoded(*this, bytes, stream);
}

void Transcript::end(Stream stream) {
  ended[static_cast<size_t>(stream)] = true;
  std::string& held = unfinished[static_cast<size_t>(stream)];
  if (!held.empty()) {
    const std::string bytes = std::move(held);
    held.clear();
    append_decoded(*this, bytes, stream);
  }
  // Nothing more comes to its line: the other stream's text may follow it.
  open_line[static_cast<size_t>(stream)] = std::string::npos;
}

std::string shown_output(const Transcript& transcript, const std::vector<std::string>& answers) {
  std::string whole = transcript.before_cut + transcript.text;
  size_t shown_from = transcript.before_cut.size();
  hold_back_inner_line(transcript, answers, whole, shown_from);
  // Looked for in what was printed, never in the markers; the start of an
  // answer still arriving is held back while a stream is open.
  const std::vector<Span> spans = answer_spans(whole, answers);
  const bool open = !transcript.ended[0] || !transcript.ended[1];
  const size_t held = open ? arriving_answer(whole, answers) : 0;
  const size_t shown_to = masked_position(whole.size() - held, spans, /*inside_to_end=*/true);
  shown_from = masked_position(shown_from, spans, /*inside_to_end=*/false);
  const std::string text = masked(whole, spans);
  const std::string_view shown(text.data() + std::min(shown_from, shown_to), text.data() + shown_to);
  return without_controls(shown, /*keep_tab=*/true);
}

}  // namespace tarvo::provider_accounts
