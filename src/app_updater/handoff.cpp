/*
 * Opens or schedules the installer waiting in the cache, and settles what a previous run left
 * there. install_app_update and startup each bracket their work with begin() and finish() on the
 * shared state; the work itself takes the cache lease before it touches the record. Both paths go
 * through use_record, which discards a record that is no longer newer, or verifies the file and
 * then launches or schedules it. The start-up pass also cleans the cache and publishes a record
 * that still waits.
 */
#include "app_updater/handoff.h"

#include "background/background.h"
#include "background/detached.h"
#include "support/os_error.h"
#include "support/text.h"

namespace tarvo::app_updater {

namespace {

constexpr std::string_view kRecordName = "record.json";

void remove_quietly(const stdfs::path& path) {
  std::error_code ignored;
  stdfs::remove(path, ignored);
}

// A record that is already missing counts as removed, since remove sets no error for it.
Status remove_record(const stdfs::path& folder) {
  std::error_code ec;
  stdfs::remove(folder / kRecordName, ec);
  if (ec) return fail(os_error(ec));
  return {};
}

// The status once a record is gone: every field at its default but the
// request id when `keep_request` is set.
void reset_to_idle(UpdateStatus& status, bool keep_request) {
  // Moved out first, because the next assignment clears the whole status.
  auto request = keep_request ? status.request_id : std::nullopt;
  status = UpdateStatus{};
  status.request_id = std::move(request);
  status.phase = "idle";
}

Status install_task(const AppHandle& app, AppUpdaterState& state, const std::string& record_id, bool next_start) {
  const stdfs::path folder = TRY(directory(app));
  const Lease lease = TRY(cache_lease(folder));
  if (!state.config().platform_key) return fail(no_installer_text());
  const auto used = TRY(use_record(folder, kAppVersion, record_id, next_start, app, state));
  state.publish(app, [&](UpdateStatus& s) {
    if (!used) return reset_to_idle(s, true);
    // The request id belongs to the download attempt and is carried over, as ready_status replaces
    // the whole status.
    auto request = s.request_id;
    s = ready_status(*used);
    s.request_id = std::move(request);
    s.phase = next_start ? "scheduled" : "launched";
  });
  return {};
}

// The record the start finds. One that cannot be read (bytes that are no
// record, too many of them, no regular file) names no installer: it is set
// aside, its bytes kept, as a download does before its own record takes
// the name, and the start goes on as with no record instead of failing at
// every start until then. A failure to read it at all still fails.
Result<std::optional<Record>> startup_record(const stdfs::path& folder) {
  auto read = read_record(folder);
  if (read || (read.error() != kRecordInvalid && read.error() != kRecordTooLarge)) return read;
  TRYV(set_aside_record(folder));
  return std::optional<Record>();
}

}  // namespace

Status launch(const AppHandle& app, AppUpdaterState& state, const stdfs::path& installer) {
  // Published before the opener runs, so the status shows a verified installer even when opening
  // it fails.
  state.publish(app, [](UpdateStatus& s) { s.verified = true; });
  const Opener& opener = state.config().opener;
  if (!opener) return fail("não há como abrir o instalador nesta plataforma");
  return opener(text::lossy_utf8(installer.native()));
}

Result<std::optional<Record>> use_record(const stdfs::path& folder, std::string_view current,
                                         const std::optional<std::string>& expected_id, bool next_start,
                                         const AppHandle& app, AppUpdaterState& state) {
  auto record = TRY(read_record(folder));
  if (!record) return fail(kNoRecord);
  // The caller may hold the id of a record that a later download has replaced; the start-up pass
  // gives no id and takes whichever record is there.
  if (expected_id && *expected_id != record->id) return fail(kReplaced);
  const stdfs::path installer = TRY(artifact_path(folder, *record, state.config()));
  if (!newer(current, record->notice.version)) {
    // The record goes first: if its removal fails, the installer it names is still there.
    TRYV(remove_record(folder));
    remove_quietly(installer);
    return std::optional<Record>();
  }
  // The file is verified again at each use, since it may have changed on disk since the download.
  TRYV(verify_file(installer, record->notice));
  if (next_start) {
    record->scheduled = true;
  } else {
    // The record is rewritten only after the opener succeeds. If opening a scheduled installer
    // fails, the record on disk keeps its mark and the next start tries again.
    TRYV(launch(app, state, installer));
    record->scheduled = false;
  }
  TRYV(write_record(folder, *record));
  return record;
}

Result<UpdateStatus> install_app_update(const AppHandle& app, AppUpdaterState& state, const std::string& record_id,
                                        const std::string& when, const background::Executor& executor) {
  if (when != "now" && when != "next-start") return fail(kInvalidWhen);
  TRYV(state.begin());
  const bool next_start = when == "next-start";
  // The task borrows the state by reference but copies the app handle, record id and choice.
  const Status outcome = executor.run(
      [app, &state, record_id, next_start]() -> Status { return install_task(app, state, record_id, next_start); });
  state.finish(app, outcome);
  if (!outcome) return fail(outcome.error());
  return state.status();
}

Status startup_pass(const AppHandle& app, AppUpdaterState& state) {
  const UpdaterConfig& config = state.config();
  const stdfs::path folder = TRY(directory(app));
  const Lease lease = TRY(cache_lease(folder));
  const auto record = TRY(startup_record(folder));
  // The waiting record's id is passed along so the clean-up can tell its installer from leftovers;
  // without a record there is no id to give.
  TRYV(cleanup_cache(folder, record ? std::optional(record->id) : std::nullopt));
  if (!record) {
    state.publish(app, [](UpdateStatus& s) { s.phase = "idle"; });
    return {};
  }
  // Published before the checks below, so a failure in them still leaves the waiting record
  // visible in the status.
  state.publish(app, [&](UpdateStatus& s) { s = pending_status(*record); });
  if (!config.platform_key) return fail(no_installer_text());
  if (record->scheduled) {
    // The mark is cleared by a successful launch, so later starts do not open the installer again.
    const auto used = TRY(use_record(folder, kAppVersion, std::nullopt, false, app, state));
    state.publish(app, [&](UpdateStatus& s) {
      if (!used) return reset_to_idle(s, false);
      s = ready_status(*used);
      s.phase = "launched";
    });
    return {};
  }
  // This happens, for example, after the waiting version has been installed: equal versions are
  // not newer.
  if (!newer(kAppVersion, record->notice.version)) {
    TRYV(remove_record(folder));
    remove_quietly(TRY(artifact_path(folder, *record, config)));
    state.publish(app, [](UpdateStatus& s) { reset_to_idle(s, false); });
    return {};
  }
  TRYV(verify_file(TRY(artifact_path(folder, *record, config)), record->notice));
  state.publish(app, [&](UpdateStatus& s) { s = ready_status(*record); });
  return {};
}

Status start_pass_thread(std::function<void()> body) {
  auto started = background::spawn_detached(std::move(body));
  if (!started) return fail("não foi possível iniciar a verificação de atualizações: " + started.error());
  return {};
}

void startup(const AppHandle& app, const ThreadStarter& start_thread) {
  auto state = updater_state(app);
  if (!state || !state->begin()) return;
  auto started = start_thread([app, state] {
    Status outcome;
    // An exception must not leave the thread's function, which would end the process, and finish()
    // has to run to release the updater.
    try {
      outcome = startup_pass(app, *state);
    } catch (...) {
      outcome = fail(background::kJoinFailurePrefix +
                     background::panic_cause(background::next_task_number(), std::current_exception()));
    }
    state->finish(app, outcome);
  });
  // Never leave the updater marked busy by a pass that did not start.
  if (!started) state->finish(app, started);
}

}  // namespace tarvo::app_updater
