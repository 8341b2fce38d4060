/*
 * Reports how a project's Graphify set-up stands by combining the uv lookup, the graph snapshot,
 * the integration record and the check for a running set-up. status_for makes these checks one
 * after another with no lock around them all, so its answer is not a single atomic view. The set
 * of active projects is shared with the set-up code, which adds and removes folders.
 */
#include "graphify/status.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "graphify/constants.h"
#include "graphify/project.h"
#include "graphify/snapshot.h"
#include "graphify/uv.h"
#include "support/fd.h"

namespace tarvo::graphify {

namespace stdfs = std::filesystem;

namespace {

bool string_member_is(const Json& record, const char* key, std::string_view want) {
  if (!record.is_object()) return false;
  const auto it = record.find(key);
  // The type is tested before get_ref, which throws on a mismatch; a numeric 1 therefore never
  // equals "1".
  return it != record.end() && it->is_string() && it->get_ref<const std::string&>() == want;
}

std::optional<std::string> version_of(const std::optional<Json>& record) {
  // Only managedBy is required here, so a record with an outdated policy still shows its version.
  if (!record || !string_member_is(*record, "managedBy", kManagedBy)) return std::nullopt;
  const auto it = record->find("version");
  if (it == record->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

background::Guarded<ProjectSet>& active_projects() {
  static background::Guarded<ProjectSet> ACTIVE_PROJECTS;
  return ACTIVE_PROJECTS;
}

bool setup_in_progress(const stdfs::path& folder) {
  {
    // The inner scope releases the set before the folder is opened and probed below.
    auto held = active_projects().lock();
    if (!held.poisoned() && held->contains(folder)) return true;
  }
  // A set-up of another process holds the project folder's kernel lock.
  const Fd probe(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!probe) return false;
  // A shared request fails while a set-up holds the exclusive lock, yet two probes at once do not
  // mistake each other for one. Only EINTR is retried.
  while (::flock(probe.get(), LOCK_SH | LOCK_NB) != 0) {
    if (errno != EINTR) return errno == EWOULDBLOCK;
  }
  return false;
}

bool record_is_current(const Json& record) {
  return string_member_is(record, "managedBy", kManagedBy) && string_member_is(record, "package", kPackage) &&
         string_member_is(record, "policyVersion", kPolicyVersion);
}

GraphifyStatus status_for(const stdfs::path& folder) {
  const auto uv = uv_binary();
  const auto uv_version = uv ? command_version_path(*uv) : std::nullopt;
  const auto graph = graph_path(folder);
  const GraphSnapshot snapshot = graph_snapshot_for_project(folder, graph);
  // Verified needs both a ready graph and a current record; a record alone proves nothing about
  // the graph.
  bool verified = false;
  if (snapshot.ready) {
    const auto record = read_graphify_metadata(folder);
    verified = record && record_is_current(*record);
  }
  const bool running = setup_in_progress(folder);
  return {
      .project_path = path_text(folder),
      .uv_path = uv ? std::optional<std::string>(path_text(*uv)) : std::nullopt,
      .uv_available = uv_version.has_value(),
      .uv_version = uv_version,
      .package = std::string(kPackage),
      .version = version_of(read_graphify_metadata(folder)),
      .index_verified = verified,
      .graph_path = path_text(graph),
      .graph = snapshot,
      .setup_in_progress = running,
  };
}

}  // namespace tarvo::graphify
