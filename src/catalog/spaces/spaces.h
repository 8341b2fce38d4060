// Client spaces: named groups of projects and sessions, and the membership
// rule (a session follows its project's space, or carries its own
// assignment, possibly to no space).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/records.h"
#include "catalog/state.h"
#include "support/result.h"
#include "support/sqlite.h"

namespace tarvo::catalog::spaces {

struct SpaceNameRequest {
  std::string name;
  std::optional<std::string> space_id;
};

struct ProjectSpaceRequest {
  std::string project_id;
  std::optional<std::string> space_id;
};

struct SessionSpaceRequest {
  std::string session_id;
  std::optional<std::string> space_id;
  bool inherit_project_space = false;
};

struct SpaceMembershipsRequest {
  std::string space_id;
  std::vector<std::string> project_ids;
  std::vector<std::string> session_ids;
};

// Operations on an open connection.
Result<ClientSpace> create_client_space_in(sqlite::Db& db, std::string_view name, int64_t now);
Result<ClientSpace> rename_client_space_in(sqlite::Db& db, std::string_view space_id, std::string_view name);
Status delete_client_space_in(sqlite::Db& db, std::string_view space_id);
Status set_project_client_space_in(sqlite::Db& db, std::string_view project_id,
                                   const std::optional<std::string>& space_id);
Status set_session_client_space_in(sqlite::Db& db, std::string_view session_id,
                                   const std::optional<std::string>& space_id, bool inherit);
Status save_client_space_memberships_in(sqlite::Db& db, std::string_view space_id,
                                        const std::vector<std::string>& project_ids,
                                        const std::vector<std::string>& session_ids);

// The command operations: open a connection and run the one above.
Result<ClientSpace> create_client_space_blocking(const CatalogState& state, SpaceNameRequest request);
Result<ClientSpace> rename_client_space_blocking(const CatalogState& state, SpaceNameRequest request);
Status delete_client_space_blocking(const CatalogState& state, std::string space_id);
Status set_project_client_space_blocking(const CatalogState& state, ProjectSpaceRequest request);
Status set_session_client_space_blocking(const CatalogState& state, SessionSpaceRequest request);
Status save_client_space_memberships_blocking(const CatalogState& state, SpaceMembershipsRequest request);

}  // namespace tarvo::catalog::spaces
