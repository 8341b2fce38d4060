#include "builder/runtime_dir.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "builder/host_files.h"
#include "support/fs.h"
#include "support/hash.h"
#include "support/process.h"

namespace tarvo::builder {

namespace {

constexpr std::string_view kPrepare = "não foi possível preparar o executor do Builder: ";
constexpr std::string_view kUpdate = "não foi possível atualizar o executor do Builder: ";
constexpr std::string_view kActivate = "não foi possível ativar o executor do Builder: ";

// Imported modules before their importers; the integrator, the worktree and
// validator modules and the host entry script in their fixed order last.
constexpr std::string_view kModules[] = {
    "gitProcess.mjs",     "workerReply.mjs",     "workerPrompt.mjs",       "workerProcess.mjs",
    "taskGraph.mjs",      "reviewGate.mjs",      "batchRecords.mjs",       "integrationPhase.mjs",
    "graphifyWorkerMcp.mjs", "parallelIntegrator.mjs", "goalWorktree.mjs", "goalValidation.mjs",
    kHostScript,
};

Status write_new(const std::filesystem::path& path, std::string_view bytes) {
  process::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd) return fail(process::os_error_text(errno));
  TRYV(fs::write_all(fd.get(), bytes));
  if (::close(fd.release()) != 0) return fail(process::os_error_text(errno));
  return {};
}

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
  // FIFO at the name is replaced by the rename below, never followed.
  if (auto current = fs::read_bounded(path, bytes.size(), fs::Links::refuse);
      current && !current->truncated && current->bytes == bytes) {
    return {};
  }
  const std::filesystem::path temporary = path.parent_path() / (path.filename().string() + "." + hash::uuid_v4() + ".tmp");
  if (auto written = write_new(temporary, bytes); !written) {
    ::unlink(temporary.c_str());
    return fail(std::string(kPrepare) + written.error());
  }
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    ::unlink(temporary.c_str());
    return fail(std::string(kUpdate) + process::os_error_text(EISDIR));
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temporary.c_str());
    return fail(std::string(kActivate) + process::os_error_text(err));
  }
  return {};
}

Result<std::filesystem::path> parallel_host_folder(const AppPaths& paths, std::string_view prefix) {
  auto local = paths.local_data();
  if (!local) return fail(std::string(prefix) + local.error());
  return *local / "parallel-host";
}

Result<std::filesystem::path> parallel_runtime_dir(const AppPaths& paths) {
  const auto folder = TRY(parallel_host_folder(paths, "não foi possível acessar os dados locais do Tarvo: "));
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(std::string(kPrepare) + process::os_error_text(ec.value()));
  for (auto name : kModules) {
    if (auto bytes = host_module(name)) TRYV(materialize(folder / name, *bytes));
  }
  return folder;
}

}  // namespace tarvo::builder
