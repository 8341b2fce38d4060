// The store of imported pipeline programs: one plain folder per scope, one
// program folder per program (named by its id, holding `program.json` and
// `manifest.json`), listed and removed here and filled by the import.
//
//   user scope:    <the agent's user configuration folder>/pipelines
//   project scope: <canonical project folder>/.vund/pipelines
//
// Every command of the family runs under PIPELINE_OPERATIONS, so within the
// process a listing, removal, preview or import never interleave; between
// Tarvo's own processes a removal or an import holds the store folder's
// kernel lock (hold_store). The goal extension inside each agent reads
// `manifest.json` and `program.json` without any lock (a program folder
// appears whole by one rename and is never rewritten), and counts a folder
// as a program exactly where the listing here does.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "background/background.h"
#include "registry/record.h"
#include "support/fd.h"
#include "support/json.h"
#include "support/own_folder.h"
#include "support/result.h"

namespace tarvo::pipelines {

inline background::OperationLock PIPELINE_OPERATIONS{"PIPELINE_OPERATIONS"};

inline constexpr std::string_view kNoProject = "selecione um projeto para usar pipelines nesse escopo";
inline constexpr std::string_view kProjectUnresolved = "não foi possível validar a pasta do projeto: ";
inline constexpr std::string_view kProjectMissing = "a pasta do projeto não existe";
inline constexpr std::string_view kInvalidScope = "escopo de pipelines inválido";
inline constexpr std::string_view kInvalidProgramId = "id de programa inválido";
inline constexpr std::string_view kProgramNotFound = "programa não encontrado";
inline constexpr std::string_view kRemoveFailed = "não foi possível remover o programa: ";

// The scope members every request of the family carries.
struct PipelineScopedRequest {
  std::optional<std::string> binary;
  std::optional<std::string> scope;
  std::optional<std::string> project_path;
};

struct RemovePipelineProgramRequest {
  PipelineScopedRequest target;
  std::string program_id;
};

struct PipelineProgramEntry {
  std::string id;
  std::string scope;
  std::string path;
  std::string name;
  std::string description;
  uint64_t steps = 0;
  std::optional<std::string> imported_at;
  std::optional<std::string> source_path;
  std::string compatibility = "unknown";
  // Why the agent cannot run this copy (its manifest unreadable or no JSON,
  // its program file unreadable, too large or refused by the check); none
  // for a sound one. A damaged copy is listed all the same: it is the one
  // the agent finds first.
  std::optional<std::string> error;
};
inline constexpr auto kPipelineProgramEntry = record<PipelineProgramEntry>(
    "PipelineProgramEntry", field("id", &PipelineProgramEntry::id), field("scope", &PipelineProgramEntry::scope),
    field("path", &PipelineProgramEntry::path), field("name", &PipelineProgramEntry::name),
    field("description", &PipelineProgramEntry::description), field("steps", &PipelineProgramEntry::steps),
    field("importedAt", &PipelineProgramEntry::imported_at), field("sourcePath", &PipelineProgramEntry::source_path),
    field("compatibility", &PipelineProgramEntry::compatibility), field("error", &PipelineProgramEntry::error));

// The scope folder of a request, which need not exist. A project's `.vund`
// or `.vund/pipelines` that leads out of the project (a link a cloned
// repository may carry) is refused, so no write lands elsewhere.
Result<std::filesystem::path> pipelines_target(const PipelineScopedRequest& request);
// The same with the canonical project it lies in (none for the user
// scope), for the commands that write there: they open it once through
// fs::open_scope_folder and act through that descriptor.
Result<fs::ScopeFolder> pipelines_target_of(const PipelineScopedRequest& request);

// The programs installed in one scope folder, in directory-listing order;
// hidden and linked folders are left out, and those without a manifest or
// a program file. A copy with a damaged one (in the project scope, a link
// too) is listed with its error. Never fails.
std::vector<PipelineProgramEntry> managed_pipelines_at(const std::filesystem::path& folder, std::string_view scope);

// Both scopes, sorted stably by lower-cased name compared byte-wise.
Result<std::vector<PipelineProgramEntry>> list_pipeline_programs_blocking(const PipelineScopedRequest& request);
// The removed program folder's path.
Result<std::string> remove_pipeline_program_blocking(const RemovePipelineProgramRequest& request);

// The hidden names a program's folder has while it is written or removed:
// ".<id>.importing-<8 hex digits>" and ".<id>.removing-<UUID>".
inline constexpr std::string_view kImportingMark = ".importing-";
inline constexpr std::string_view kRemovingMark = ".removing-";

// How long an import or a removal waits for the store's lock. Its holders
// write two small files or move one folder aside, and sync them: well
// under a second, a few on a disk under heavy load. A holder still there
// after half a minute is taken for stuck.
inline constexpr std::chrono::seconds kStoreLockWait{30};
inline constexpr std::string_view kStoreBusy =
    "outra janela ou operação está usando a pasta de pipelines; tente novamente em instantes";

// Takes the kernel lock (flock) on the store folder open as `folder` (O_PATH
// will do), waiting while another process holds it, at most kStoreLockWait:
// an import and a removal hold it while they change the store, so that
// between Tarvo's own processes (two windows, tarvo-invoke) one at a time
// does; the kernel drops it when its holder dies. Held, it says that no
// operation of ours is using a hidden name of the store: the folders there
// (whose names are exactly those, links unlinked) were left by one cut
// short, and are removed. The descriptor holding it, released when it
// closes; none where the file system knows no such lock, and then nothing
// is removed. A holder that keeps it past the wait (alive but stuck) fails
// the operation with kStoreBusy before it changes anything.
Result<Fd> hold_store(int folder);

// Path text with every invalid UTF-8 sequence replaced.
std::string path_text(const std::filesystem::path& path);

}  // namespace tarvo::pipelines
