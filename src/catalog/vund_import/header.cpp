/*
 * Streams a session file line by line and boils it down to a summary or to its parent link.
 * session_header feeds every line to a Scan, which gathers titles, activity times and counts, and
 * settles the fields only at the end, because a later line can still change the title or the last
 * activity. session_link needs just the first "session" line and stops there.
 */
#include "catalog/vund_import/header.h"

#include <algorithm>
#include <unordered_set>

#include "catalog/vund_import/line_records.h"
#include "catalog/vund_import/lines.h"
#include "catalog/vund_import/prompt.h"
#include "catalog/vund_import/timestamp.h"
#include "support/text.h"

namespace tarvo::catalog::vund_import {

namespace {

void add_once(std::vector<std::string>& list, const std::string& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

bool counts_for_activity(const std::string& role) {
  return role == "user" || role == "assistant" || role == "toolResult";
}

struct Scan {
  std::optional<VundJsonlEvent> header;
  std::optional<std::string> latest_title;
  std::vector<std::string> titles;
  // Answers whether a title is kept already: a file may carry any number.
  std::unordered_set<std::string> kept_titles;
  std::optional<std::string> prompt_title;
  std::optional<int64_t> latest_activity;
  uint64_t malformed = 0;
  uint64_t user_messages = 0;

  void raise(const std::optional<Json>& value) {
    if (!value) return;
    // Keeps the maximum, so records out of order cannot move the activity back; times of 0 or less
    // are ignored.
    if (auto ms = parse_vund_timestamp(*value); ms && *ms > 0) latest_activity = std::max(latest_activity.value_or(*ms), *ms);
  }

  void take(const std::string& line) {
    auto event = read_vund_event(line);
    if (!event) {
      ++malformed;
      return;
    }
    // A valid record without a type is passed over and not counted as malformed.
    if (!event->type) return;
    const std::string& type = *event->type;
    if (type == "title") {
      if (!event->title) return;
      std::string title = text::trim(*event->title);
      if (title.empty()) return;
      if (kept_titles.insert(title).second) titles.push_back(title);
      latest_title = std::move(title);
    } else if (type == "message") {
      if (!event->message || !event->message->role) return;
      const std::string& role = *event->message->role;
      if (!counts_for_activity(role)) return;
      raise(event->timestamp);
      raise(event->message->timestamp);
      // Assistant messages and tool results move the activity time but do not count as user
      // messages.
      if (role != "user") return;
      ++user_messages;
      // An earlier user message without prompt text leaves this open for the next one.
      if (!prompt_title) {
        if (auto text = first_prompt_text(line)) prompt_title = vund_import::prompt_title(*text);
      }
    } else if (type == "session") {
      // The first line with both id and cwd is taken; later ones change nothing.
      if (!header && event->id && event->cwd) header = std::move(*event);
    }
  }
};

}  // namespace

std::optional<VundSessionHeader> session_header(const std::filesystem::path& path, int64_t modified_ms,
                                                std::optional<int64_t> created_ms) {
  auto lines = FileLines::open(path);
  if (!lines) return std::nullopt;
  Scan scan;
  std::string line;
  while (true) {
    const auto next = lines->next(line);
    if (next == FileLines::Next::failure) return std::nullopt;
    if (next == FileLines::Next::end) break;
    scan.take(line);
  }
  if (!scan.header) return std::nullopt;

  VundSessionHeader out;
  out.session_id = *scan.header->id;
  out.cwd = *scan.header->cwd;
  std::string base = scan.header->title ? text::trim(*scan.header->title) : std::string();
  if (base.empty()) base = scan.prompt_title.value_or(kImportedSessionTitle);
  out.titles = std::move(scan.titles);
  // For title lines B, C, B under a header titled A, the list is B, C, A and the import's own
  // title, while the title shown is B.
  add_once(out.titles, base);
  add_once(out.titles, kImportedSessionTitle);
  out.title = scan.latest_title.value_or(base);
  std::optional<int64_t> header_time;
  if (scan.header->timestamp) header_time = parse_vund_timestamp(*scan.header->timestamp);
  out.created_at = header_time.value_or(created_ms.value_or(modified_ms));
  // Without activity the creation time stands in, not the file's modification time, unless
  // created_at itself fell back to that.
  out.updated_at = scan.latest_activity.value_or(out.created_at);
  out.malformed_lines = scan.malformed;
  out.user_messages = scan.user_messages;
  return out;
}

std::optional<SessionLink> session_link(const std::filesystem::path& path) {
  auto lines = FileLines::open(path);
  if (!lines) return std::nullopt;
  std::string line;
  for (int n = 0; n < kLinkLines; ++n) {
    const auto next = lines->next(line);
    if (next != FileLines::Next::line) return std::nullopt;
    auto event = read_vund_event(line);
    // Unreadable lines and other types are passed over, but each uses up one of the 16 lines.
    if (!event || event->type != "session") continue;
    // Unlike session_header, this gives up at a session line without an id instead of looking for
    // the next.
    if (!event->id) return std::nullopt;
    SessionLink link{std::move(*event->id), std::nullopt};
    if (event->parent_session && !text::trim(*event->parent_session).empty()) link.parent = std::move(event->parent_session);
    return link;
  }
  return std::nullopt;
}

}  // namespace tarvo::catalog::vund_import
