// Project commands: register a folder as a project (with its first
// session), add sessions, rename, move, archive and delete project records.
// Only the catalog changes, except that create_project may create the
// project's folder.
#pragma once

#include <optional>
#include <string>

#include "catalog/records.h"
#include "catalog/state.h"
#include "support/result.h"

namespace tarvo::catalog::projects {

struct CreateProjectRequest {
  std::string name;
  std::string folder_path;
  std::optional<bool> create_folder;
};

struct CreateSessionRequest {
  std::string project_id;
  std::optional<std::string> title;
};

struct RenameProjectRequest {
  std::string project_id;
  std::string name;
};

struct MoveProjectRequest {
  std::string project_id;
  std::string folder_path;
};

Result<ProjectRecord> create_project_blocking(const CatalogState& state, CreateProjectRequest request);
Result<SessionRecord> create_session_blocking(const CatalogState& state, CreateSessionRequest request);
Result<ProjectRecord> rename_project_blocking(const CatalogState& state, RenameProjectRequest request);
Result<ProjectRecord> move_project_folder_blocking(const CatalogState& state, MoveProjectRequest request);
Result<ProjectRecord> set_project_archived_blocking(const CatalogState& state, std::string project_id, bool archived);
Status delete_project_record_blocking(const CatalogState& state, std::string project_id);

}  // namespace tarvo::catalog::projects
