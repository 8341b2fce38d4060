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

// The space's projects and sessions become exactly the given ones. With
// `loaded_*` (the members as the caller read them, a session following a
// project of the space counted in it) a space whose members are others by
// now is left alone and the answer is kMembershipsChangedSinceRead.
struct SpaceMembershipsRequest {
  std::string space_id;
  std::vector<std::string> project_ids;
  std::vector<std::string> session_ids;
  std::optional<std::vector<std::string>> loaded_project_ids;
  std::optional<std::vector<std::string>> loaded_session_ids;
};

inline constexpr std::string_view kMembershipsChangedSinceRead =
    "Os membros deste espaço mudaram desde que foram abertos (em outra janela). Nada foi salvo; abra o espaço de novo "
    "para ver os membros atuais.";

// Operations on an open connection.
Result<ClientSpace> create_client_space_in(sqlite::Db& db, std::string_view name, int64_t now);
Result<ClientSpace> rename_client_space_in(sqlite::Db& db, std::string_view space_id, std::string_view name);
Status delete_client_space_in(sqlite::Db& db, std::string_view space_id);
Status set_project_client_space_in(sqlite::Db& db, std::string_view project_id,
                                   const std::optional<std::string>& space_id);
Status set_session_client_space_in(sqlite::Db& db, std::string_view session_id,
                                   const std::optional<std::string>& space_id, bool inherit);
Status save_client_space_memberships_in(sqlite::Db& db, const SpaceMembershipsRequest& request);

// The command operations: open a connection and run the one above.
Result<ClientSpace> create_client_space_blocking(const CatalogState& state, SpaceNameRequest request);
Result<ClientSpace> rename_client_space_blocking(const CatalogState& state, SpaceNameRequest request);
Status delete_client_space_blocking(const CatalogState& state, std::string space_id);
Status set_project_client_space_blocking(const CatalogState& state, ProjectSpaceRequest request);
Status set_session_client_space_blocking(const CatalogState& state, SessionSpaceRequest request);
Status save_client_space_memberships_blocking(const CatalogState& state, SpaceMembershipsRequest request);

}  // namespace tarvo::catalog::spaces
