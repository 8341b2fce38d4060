#include "builder/runtime_dir.h"

#include <cerrno>

#include "builder/host_files.h"
#include "support/fs.h"
#include "support/os_error.h"
#include "support/process.h"

namespace tarvo::builder {

namespace {

constexpr std::string_view kPrepare = "não foi possível preparar o executor do Builder: ";
constexpr std::string_view kUpdate = "não foi possível atualizar o executor do Builder: ";
constexpr std::string_view kActivate = "não foi possível ativar o executor do Builder: ";

// Imported modules before their importers; the integrator, the worktree and
// validator modules and the host entry script in their fixed order last.
constexpr std::string_view kModules[] = {
    "boundedRead.mjs",  "beneath.mjs",          "gitProcess.mjs",        "workerReply.mjs",
    "workerPrompt.mjs", "workerProcess.mjs",    "taskGraph.mjs",         "reviewGate.mjs",
    "batchRecords.mjs", "integrationPhase.mjs", "graphifyWorkerMcp.mjs", "parallelIntegrator.mjs",
    "goalWorktree.mjs", "goalValidation.mjs",   kHostScript,
};

}  // namespace

std::span<const std::string_view> host_module_names() { return kModules; }

std::optional<std::string_view> host_module(std::string_view name) {
  for (const auto& file : host_files()) {
    if (file.path == name) return file.bytes;
  }
  return std::nullopt;
}

Status materialize(const std::filesystem::path& path, std::string_view bytes) {
  // Only a regular file holding our bytes counts as written; a link or a
  // FIFO at the name is replaced by the rename, never followed.
  if (auto current = fs::read_bounded(path, bytes.size(), fs::Links::refuse);
      current && !current->truncated && current->bytes == bytes) {
    return {};
  }
  auto written = fs::write_atomic(path, bytes, {.create_mode = 0666});
  if (written) return {};
  const auto& error = written.error();
  if (error.step == fs::WriteStep::replace && error.err == EISDIR) return fail(std::string(kUpdate) + error.text());
  return fail(std::string(error.step == fs::WriteStep::replace ? kActivate : kPrepare) + error.text());
}

Result<std::filesystem::path> parallel_host_folder(const AppPaths& paths, std::string_view prefix) {
  auto local = paths.local_data();
  if (!local) return fail(std::string(prefix) + local.error());
  return *local / "parallel-host";
}

Result<std::filesystem::path> parallel_runtime_dir(const AppPaths& paths) {
  const auto folder = TRY(parallel_host_folder(paths, "não foi possível acessar os dados locais do Tarvo: "));
  TRYV_CONTEXT(fs::make_dirs(folder), kPrepare);
  for (auto name : kModules) {
    if (auto bytes = host_module(name)) TRYV(materialize(folder / name, *bytes));
  }
  return folder;
}

}  // namespace tarvo::builder
