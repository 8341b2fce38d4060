/*
 * Derives a session title from a raw message line in two steps. first_prompt_text takes the text
 * out of the JSON and gives nothing for a shape it does not know. prompt_title then picks the
 * first usable line, drops its label, folds the white space and cuts by characters, not bytes.
 */
#include "catalog/vund_import/prompt.h"

#include <unicode/utf8.h>

#include "support/json.h"
#include "support/text.h"

namespace tarvo::catalog::vund_import {

namespace {

constexpr std::string_view kBrief = "Brief:";
constexpr std::string_view kEllipsis = "\u2026";

// Both halves must match: "Projeto: /srv/x" is a note, while "projeto: novo site" has no slash or
// backslash after the colon and can become the title.
bool is_folder_note(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string key = text::to_lower(text::trim(line.substr(0, colon)));
  if (key != "cwd" && key != "pasta" && key != "projeto" && key != "project") return false;
  return line.substr(colon + 1).find_first_of("/\\") != std::string_view::npos;
}

// Runs of white space become one space; none is left at either end.
std::string fold_white_space(std::string_view s) {
  std::string out;
  bool pending_space = false;
  int32_t i = 0;
  const auto n = static_cast<int32_t>(s.size());
  while (i < n) {
    const int32_t start = i;
    UChar32 c;
    // U8_NEXT moves i past one code point and makes c negative for ill-formed bytes, which are
    // then copied unchanged.
    U8_NEXT(s.data(), i, n, c);
    if (c >= 0 && text::is_white_space(static_cast<char32_t>(c))) {
      // The space is only remembered here and written before the next visible character, so "  a
      // \t b " becomes "a b" with nothing at either end.
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.append(s.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
  }
  return out;
}

}  // namespace

std::optional<std::string> first_prompt_text(std::string_view line) {
  auto value = json::parse_json(line);
  if (!value || !value->is_object()) return std::nullopt;
  auto message = value->find("message");
  if (message == value->end() || !message->is_object()) return std::nullopt;
  auto content = message->find("content");
  if (content == message->end()) return std::nullopt;
  if (content->is_string()) return content->get<std::string>();
  if (!content->is_array()) return std::nullopt;
  // Elements of another shape are passed over: [{"type":"image"},{"type":"text","text":"Oi"}]
  // gives "Oi".
  for (const auto& element : *content) {
    if (!element.is_object()) continue;
    auto type = element.find("type");
    auto text = element.find("text");
    if (type != element.end() && *type == "text" && text != element.end() && text->is_string()) {
      return text->get<std::string>();
    }
  }
  return std::nullopt;
}

std::optional<std::string> prompt_title(std::string_view text_in) {
  std::optional<std::string> title_line;
  size_t start = 0;
  // At start == size() one last empty line is looked at; start then becomes size() + 1, which ends
  // the loop.
  while (start <= text_in.size()) {
    size_t end = text_in.find('\n', start);
    if (end == std::string_view::npos) end = text_in.size();
    std::string_view raw = text_in.substr(start, end - start);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    start = end + 1;
    const std::string line = text::trim(raw);
    if (line.empty() || is_folder_note(line)) continue;
    title_line = line;
    break;
  }
  if (!title_line) return std::nullopt;
  std::string_view line = *title_line;
  // Declared out here because line becomes a view into it and is read after the if block.
  std::string rest;
  if (line.starts_with(kBrief)) {
    rest = text::trim(line.substr(kBrief.size()));
    line = rest;
  }
  const std::string folded = fold_white_space(line);
  // A line of just "Brief:" ends up empty and gives no title; the lines after it are not tried.
  if (folded.empty()) return std::nullopt;
  // 72 characters stay whole; 73 become 71 plus the ellipsis, or fewer when the cut falls just
  // after a space.
  if (text::char_count(folded) <= kPromptTitleMax) return folded;
  // The folded text starts with no white space, so trimming only drops it
  // at the cut.
  return text::trim(text::take_chars(folded, kPromptTitleMax - 1)) + std::string(kEllipsis);
}

}  // namespace tarvo::catalog::vund_import
