// The one way the catalog itself inserts a session row, and the default
// project that every fresh catalog gets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "catalog/state.h"
#include "support/result.h"
#include "support/sqlite.h"

namespace tarvo::catalog {

inline constexpr const char* kNewSessionTitle = "Nova sessão";

struct StudioSession {
  std::string_view id;
  std::string_view project_id;
  std::string_view title;
  std::optional<std::string> vund_session_id = {};
  std::optional<std::string> vund_session_file = {};
  std::optional<std::string> forked_from_id = {};
  int64_t time = 0;  // created_at, updated_at and last_opened_at
};

// Inserts one session created in the application (vund_origin 'studio').
// Checks nothing; runs inside the caller's transaction, if any.
Status insert_studio_session(sqlite::Db& db, const StudioSession& session);

// Makes sure the default project "Ambiente local" exists for the Workspace
// folder; answers that folder's text.
Result<std::string> ensure_default_project_blocking(const CatalogState& state);

}  // namespace tarvo::catalog
