// Session commands: rename, archive, delete, clone, record the agent's link
// and title, and stamp the moment a session was opened.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalog/records.h"
#include "catalog/state.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::catalog::sessions {

struct RenameSessionRequest {
  std::string session_id;
  std::string title;
};

// The messages to store are given here in full; those of the source session are not copied.
struct CloneSessionRequest {
  std::string source_session_id;
  std::string title;
  std::optional<std::string> vund_session_id;
  std::optional<std::string> vund_session_file;
  // When false, the clone keeps no reference to its source.
  bool preserve_lineage = false;
  std::vector<Json> messages;
};

// An absent link field leaves the stored one alone, so this request can replace a link but not
// reset it to null.
struct SaveRuntimeRequest {
  std::string session_id;
  std::optional<std::string> vund_session_id;
  std::optional<std::string> vund_session_file;
  // Blank text is treated like an absent title, unlike in a rename, where it is an error.
  std::optional<std::string> title;
};

struct MarkSessionOpenedRequest {
  std::string session_id;
};

Result<SessionRecord> rename_session_blocking(const CatalogState& state, RenameSessionRequest request);
// With archived false the archive time is removed.
Result<SessionRecord> set_session_archived_blocking(const CatalogState& state, std::string session_id, bool archived);
Status delete_session_record_blocking(const CatalogState& state, std::string session_id);
Result<SessionRecord> clone_session_record_blocking(const CatalogState& state, CloneSessionRequest request);
Status save_session_runtime_blocking(const CatalogState& state, SaveRuntimeRequest request);
// Stamps the session's project with the same moment as well.
Status mark_session_opened_blocking(const CatalogState& state, MarkSessionOpenedRequest request);

}  // namespace tarvo::catalog::sessions
