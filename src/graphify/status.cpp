#include "graphify/status.h"

#include "graphify/constants.h"
#include "graphify/project.h"
#include "graphify/snapshot.h"
#include "graphify/uv.h"

namespace tarvo::graphify {

namespace stdfs = std::filesystem;

namespace {

bool string_member_is(const Json& record, const char* key, std::string_view want) {
  if (!record.is_object()) return false;
  const auto it = record.find(key);
  return it != record.end() && it->is_string() && it->get_ref<const std::string&>() == want;
}

Json version_of(const std::optional<Json>& record) {
  if (!record || !string_member_is(*record, "managedBy", kManagedBy)) return nullptr;
  const auto it = record->find("version");
  if (it == record->end() || !it->is_string()) return nullptr;
  return *it;
}

}  // namespace

background::Guarded<ProjectSet>& active_projects() {
  static background::Guarded<ProjectSet> ACTIVE_PROJECTS;
  return ACTIVE_PROJECTS;
}

bool setup_in_progress(const stdfs::path& folder) {
  auto held = active_projects().lock();
  if (held.poisoned()) return false;
  return held->contains(folder);
}

bool record_is_current(const Json& record) {
  return string_member_is(record, "managedBy", kManagedBy) && string_member_is(record, "package", kPackage) &&
         string_member_is(record, "policyVersion", kPolicyVersion);
}

Json status_for(const stdfs::path& folder) {
  const auto uv = uv_binary();
  const auto uv_version = uv ? command_version_path(*uv) : std::nullopt;
  const auto graph = graph_path(folder);
  const GraphSnapshot snapshot = graph_snapshot_for_project(folder, graph);
  bool verified = false;
  if (snapshot.ready) {
    const auto record = read_graphify_metadata(folder);
    verified = record && record_is_current(*record);
  }
  const bool running = setup_in_progress(folder);
  const Json version = version_of(read_graphify_metadata(folder));

  Json status = Json::object();
  status["projectPath"] = path_text(folder);
  status["uvPath"] = uv ? Json(path_text(*uv)) : Json(nullptr);
  status["uvAvailable"] = uv_version.has_value();
  status["uvVersion"] = json::or_null(uv_version);
  status["package"] = kPackage;
  status["version"] = version;
  status["indexVerified"] = verified;
  status["graphPath"] = path_text(graph);
  status["graph"] = snapshot.to_json();
  status["setupInProgress"] = running;
  return status;
}

}  // namespace tarvo::graphify
