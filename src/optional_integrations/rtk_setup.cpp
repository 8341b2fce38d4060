/*
 * Carries one connect or disconnect of the RTK extension from taking the lock to the final status.
 * configure_rtk_vund_sync checks the status and passes an Operation to connect or disconnect. A
 * connect starts afresh or resumes a "preparing" record, and either way ends in
 * run_rtk_vund_setup, which turns the record into "managed" or goes through recover. The record is
 * on disk before the child starts, so an interrupted run leaves behind what the next call needs to
 * judge it.
 */
#include "optional_integrations/rtk_setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "optional_integrations/cancel.h"
#include "optional_integrations/limits.h"
#include "optional_integrations/rtk_state.h"
#include "optional_integrations/state_files.h"
#include "optional_integrations/supervised.h"
#include "support/fd.h"
#include "support/fs.h"
#include "support/os_error.h"

namespace tarvo::optional_integrations {

namespace {

constexpr std::string_view kNoRtk = "Instale o RTK ou reabra o Tarvo para atualizar o PATH.";
constexpr std::string_view kDefaultProfileOnly =
    "O RTK oficial configura o Vund no perfil padrão. Perfis nomeados e ZEVO_CONFIG_DIR precisam de configuração "
    "manual.";
constexpr std::string_view kNoExtensionPath = "não consegui resolver o caminho da extensão Vund";
constexpr std::string_view kConflict = "o estado RTK foi alterado fora do Tarvo; nenhum arquivo foi sobrescrito";
constexpr std::string_view kPartialFirst =
    "há uma tentativa RTK incompleta. Desfaça a tentativa parcial antes de conectar novamente";
constexpr std::string_view kPendingMissing = "o estado pendente do RTK não está disponível";
constexpr std::string_view kPendingChanged =
    "a configuração pendente mudou desde a interrupção; nenhum arquivo foi sobrescrito";
constexpr std::string_view kRecoveryFilesPending =
    "há arquivos de recuperação RTK pendentes; a extensão Vund não foi sobrescrita";
constexpr std::string_view kNotRegular =
    "a extensão Vund existente não é um arquivo regular; o Tarvo não a substituirá";
constexpr std::string_view kBackupFailed = "não foi possível salvar a configuração Vund anterior: ";
constexpr std::string_view kManagedMissing = "o estado gerenciado do RTK não está disponível";
constexpr std::string_view kNotRecoverable =
    "esta extensão não está em um estado recuperável do Tarvo; a configuração existente foi mantida";
constexpr std::string_view kNotVerified =
    "a extensão RTK foi gravada, mas a verificação de integridade não confirmou o estado gerenciado";
constexpr std::string_view kNotConfirmed = "o RTK terminou, mas a extensão Vund não foi confirmada";
constexpr std::string_view kNotConfirmedPrefix = "o RTK não confirmou a extensão Vund; falhou também a restauração: ";
constexpr std::string_view kAlsoRestoreFailed = "; falhou também a restauração: ";

// Borrows the application handle and the request id, so it must not outlive the call that built
// it; the two paths are its own copies.
struct Operation {
  const AppHandle& app;
  std::string_view request_id;
  stdfs::path program;
  stdfs::path extension;
};

// Records what the failed set-up left, so the restore can tell it from a later change by someone
// else. The restore compares the extension with this hash; under "preparing" it would demand the
// original bytes and refuse whatever the child had written. With no readable regular file, the
// record says absent and carries no hash.
Result<RtkVundState> mark_rtk_vund_partial(const stdfs::path& extension, RtkVundState state) {
  const auto bytes = read_regular_bytes(extension);
  state.status = "partial";
  state.partial_present = bytes.has_value();
  state.partial_sha256 = bytes ? std::optional(sha256_hex(*bytes)) : std::nullopt;
  TRYV(write_rtk_vund_state(extension, state));
  return state;
}

// After a failed connection: record "partial", then put everything back.
// The answer is always a failure: `done` when the restore succeeded,
// `failed_prefix` and the reason when marking or restoring failed.
Status recover(const Operation& op, const RtkVundState& state, std::string done, std::string failed_prefix) {
  auto partial = mark_rtk_vund_partial(op.extension, state);
  if (!partial) return fail(failed_prefix + partial.error());
  // The restore gets the marked record, not `state`, because its checks follow the status in the
  // record it is handed.
  if (auto restored = restore_rtk_vund_state(op.extension, *partial); !restored) {
    return fail(failed_prefix + restored.error());
  }
  return fail(std::move(done));
}

// The child's own message stays in front: "X" when the files were put back, "X; falhou também a
// restauração: Y" when that failed with Y.
Status recover_with(const Operation& op, const RtkVundState& state, const std::string& message) {
  return recover(op, state, message, message + std::string(kAlsoRestoreFailed));
}

// Needs `state` to be the "preparing" record already on disk, with the backup made if there was an
// original. Failures up to the writing of the "managed" record go through recover.
Status run_rtk_vund_setup(const Operation& op, const RtkVundState& state) {
  progress(op.app, op.request_id, kSetupProgress);
  const SupervisedRun run{"rtk",
                          std::string(op.request_id),
                          {op.program.string(), "init", "--agent", "vund", "--global", "--no-patch"},
                          rtk_setup_limit()};
  auto ran = run_process(op.app, run);
  fault_point("rtk");
  if (!ran) return recover_with(op, state, ran.error());
  // A successful exit is not enough: the extension must now be a regular file whose text looks
  // like RTK's, or the run counts as failed.
  const auto bytes = read_regular_bytes(op.extension);
  if (!bytes || !looks_like_rtk_extension(*bytes)) {
    return recover(op, state, std::string(kNotConfirmed), std::string(kNotConfirmedPrefix));
  }
  // A copy, so that `state` still describes the original if writing the "managed" record fails and
  // recover has to start from it.
  RtkVundState managed = state;
  managed.status = "managed";
  managed.managed_sha256 = sha256_hex(*bytes);
  if (auto written = write_rtk_vund_state(op.extension, managed); !written) {
    return recover_with(op, state, written.error());
  }
  // Success rests on a status taken afresh, not on the writes having returned. A failure here
  // leaves the extension and its "managed" record in place, with no restore.
  const RtkStatus after = rtk_status();
  if (!after.vund_managed_by_tarvo || !after.vund_configured) return fail(kNotVerified);
  return {};
}

// Saves the current `rtk.ts` exclusively beside it, byte for byte, on the
// disk before the record that names it. A backup that could not be made
// whole is removed: left behind, it would refuse every later connection as
// pending recovery files with nothing to recover.
Status write_backup(const stdfs::path& backup, std::string_view bytes) {
  // O_EXCL refuses whatever already has the name, a link included. That failure returns before
  // `failed` can unlink anything, so an entry this call did not make is left alone.
  Fd fd(::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd) return fail(std::string(kBackupFailed) + os_error(errno));
  auto failed = [&](std::string reason) {
    ::unlink(backup.c_str());
    return fail(std::string(kBackupFailed) + reason);
  };
  if (auto written = fs::write_all(fd.get(), bytes); !written) return failed(written.error());
  // The close is checked too, because some file systems report a failed write only then.
  if (::fsync(fd.get()) != 0 || fd.close() != 0) return failed(os_error(errno));
  return {};
}

// The order matters: refuse leftovers, read the original, make the folder, save the backup, write
// the record, and only then let RTK change the extension.
Status fresh_connection(const Operation& op) {
  const RtkStatePaths paths = rtk_vund_state_paths(op.extension);
  if (fs::exists(paths.state, fs::Links::refuse) || fs::exists(paths.backup, fs::Links::refuse)) return fail(kRecoveryFilesPending);
  const auto original = read_regular_bytes(op.extension);
  // No bytes although something has the name: it could not be read as a regular file, so there is
  // nothing to back up and the connection stops.
  if (!original && fs::exists(op.extension, fs::Links::refuse)) return fail(kNotRegular);
  // The agent may not have made its extensions folder yet; the record goes
  // there. A folder of the agent's made here is the user's alone: it also
  // holds the agent's credentials and the user's MCP servers with theirs.
  (void)fs::make_dirs(op.extension.parent_path(), fs::Durability::durable, 0700);
  if (original) TRYV(write_backup(paths.backup, *original));
  RtkVundState state;
  state.status = "preparing";
  // With no original there is no backup either, and false here tells a later restore to delete the
  // extension instead of writing it back.
  state.original_present = original.has_value();
  if (original) state.original_sha256 = sha256_hex(*original);
  // Without a record the backup has no owner, and the check at the top would refuse the next
  // connection because of it, so it goes too.
  if (auto written = write_rtk_vund_state(op.extension, state); !written) {
    ::unlink(paths.backup.c_str());
    return written;
  }
  return run_rtk_vund_setup(op, state);
}

Status connect(const Operation& op, const RtkStatus& status) {
  if (status.vund_state_conflict) return fail(kConflict);
  if (status.vund_partial_recovery) return fail(kPartialFirst);
  // Already connected counts as success: neither the child nor the files are touched.
  if (status.vund_configured) return {};
  if (status.vund_setup_pending) {
    const auto state = read_rtk_vund_state(op.extension);
    if (!state) return fail(kPendingMissing);
    // An interrupted run is resumed only if the extension, and the backup when there is one, still
    // match the recorded original. If the child had already changed the extension, the hashes
    // differ and the connect is refused.
    if (state->status != "preparing" || !rtk_original_snapshot_matches(op.extension, *state)) {
      return fail(kPendingChanged);
    }
    return run_rtk_vund_setup(op, *state);
  }
  return fresh_connection(op);
}

// Also undoes an interrupted or partial attempt, not just a finished connection. The flags only
// open the way; restore_rtk_vund_state compares the files with the record again before it changes
// them.
Status disconnect(const Operation& op, const RtkStatus& status) {
  if (!status.vund_managed_by_tarvo && !status.vund_setup_pending && !status.vund_partial_recovery) {
    return fail(kNotRecoverable);
  }
  const auto state = read_rtk_vund_state(op.extension);
  if (!state) return fail(kManagedMissing);
  return restore_rtk_vund_state(op.extension, *state);
}

}  // namespace

Result<RtkStatus> configure_rtk_vund_sync(const AppHandle& app, std::string_view request_id, bool disconnecting) {
  const stdfs::path marker = TRY(marker_path("rtk", request_id));
  const stdfs::path data_dir = TRY(app.paths().data());
  // Held until the function returns, so the status below, the changes and the closing status all
  // fall under one lock. Removing the marker comes after this, so a refused call does not delete a
  // marker the running operation may be waiting to see.
  const ActiveOperation active = TRY(ActiveOperation::enter("rtk", marker, data_dir));
  std::error_code ignored;
  stdfs::remove(marker, ignored);  // a cancel left from before must not stop this run
  const RtkStatus status = rtk_status();
  if (!status.binary_path) return fail(kNoRtk);
  if (!status.vund_supported) return fail(kDefaultProfileOnly);
  if (!status.vund_extension_path) return fail(kNoExtensionPath);
  const Operation op{app, request_id, *status.binary_path, *status.vund_extension_path};
  TRYV(disconnecting ? disconnect(op, status) : connect(op, status));
  return rtk_status();
}

}  // namespace tarvo::optional_integrations
