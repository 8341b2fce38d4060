// read_vund_history_page: the running agent's durable session file and the
// images it references, as pages of raw bytes in base64.
//
//   cursor  blob   request
//   null    null   begin a new read of the session file, first page
//   null    ref    switch the read to that image, first page
//   cursor  null   next page of the session file
//   cursor  ref    next page of that image
//
// The sessions lock is held briefly to copy what a new read needs (the
// file is scanned without it) and then for the rest of the request, page
// read included, so calls for one session are serialised.
//
// It sits beside the module's commands rather than in history/ because it
// joins a session's state to the history reader that state holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "registry/record.h"
#include "support/result.h"
#include "vund/session/state.h"

namespace tarvo::vund::history {

// The command's result; JSON keys in this order, nextCursor written as null.
struct VundHistoryPage {
  std::string data;
  std::optional<std::string> next_cursor;
  std::string session_id;
};
inline constexpr auto kVundHistoryPage = record<VundHistoryPage>(
    "VundHistoryPage", field("data", &VundHistoryPage::data), field("nextCursor", &VundHistoryPage::next_cursor),
    field("sessionId", &VundHistoryPage::session_id));

Result<VundHistoryPage> read_vund_history_page_blocking(session::VundProcessInner& inner, uint64_t runtime_generation,
                                                        const std::optional<std::string>& cursor,
                                                        const std::optional<std::string>& blob);

}  // namespace tarvo::vund::history
