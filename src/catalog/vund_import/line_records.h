// The line records of JSON-lines session files: VundJsonlEvent (one line
// of an agent session file) and Metadata (the first lines of the agent's,
// Claude Code's and Codex's files, read by the inventory).
//
// A line holds one JSON value followed by nothing but white space. Keys a
// record does not define are ignored; a key given twice anywhere in the
// line, or a defined key holding the wrong JSON type, makes the line
// invalid; null counts as an absent key. Pure functions of the line text:
//
//   if (auto event = read_vund_event(line); event && event->type == "session") ...
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"

namespace tarvo::catalog::vund_import {

// The `message` object of a "message" line.
struct VundMessageRole {
  std::optional<std::string> role;
  std::optional<Json> timestamp;  // any JSON value but null
};

struct VundJsonlEvent {
  std::optional<std::string> type;
  std::optional<std::string> id;
  std::optional<std::string> cwd;
  std::optional<std::string> title;
  std::optional<std::string> parent_session;  // `parentSession`
  std::optional<VundMessageRole> message;
  std::optional<Json> timestamp;  // any JSON value but null
};

struct Metadata {
  std::optional<std::string> type;
  std::optional<std::string> id;
  std::optional<std::string> session_id;  // `sessionId`
  std::optional<std::string> cwd;
  std::shared_ptr<const Metadata> payload;  // nested header (Codex)
};

// The record of one line, or nothing when the line is not a valid one.
std::optional<VundJsonlEvent> read_vund_event(std::string_view line);
std::optional<Metadata> read_metadata(std::string_view line);

}  // namespace tarvo::catalog::vund_import
