// The installer hand-off (install_app_update) and the start-up pass.
//
// A verified installer waiting in the cache is opened with the desktop's
// default application at once ("now") or marked for the next start
// ("next-start"). The start-up pass runs once per start on a thread of its
// own: it tidies the cache, launches a scheduled installer that is still
// newer, discards a record that is no longer newer and reports one that
// still waits.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app_updater/cache.h"
#include "app_updater/state.h"
#include "background/executor.h"
#include "registry/app.h"

namespace tarvo::app_updater {

inline constexpr std::string_view kInvalidWhen = "Opção de instalação inválida.";
inline constexpr std::string_view kNoRecord = "Nenhum instalador verificado disponível.";
inline constexpr std::string_view kReplaced = "Este instalador foi substituído por outro download.";

// The command: the final status, or the error text. The bracket (begin,
// finish) runs on the caller's thread, the file and opener work through
// `executor`.
Result<UpdateStatus> install_app_update(const AppHandle& app, AppUpdaterState& state, const std::string& record_id,
                                        const std::string& when, const background::Executor& executor);

// Uses the waiting record: launches or schedules it when it is newer than
// `current` (rewriting it), otherwise discards it (nullopt).
Result<std::optional<Record>> use_record(const stdfs::path& folder, std::string_view current,
                                         const std::optional<std::string>& expected_id, bool next_start,
                                         const AppHandle& app, AppUpdaterState& state);

// Marks the status verified, then hands the installer to the opener.
Status launch(const AppHandle& app, AppUpdaterState& state, const stdfs::path& installer);

// Starts `body` on a thread that nobody joins; the error when it cannot.
using ThreadStarter = std::function<Status(std::function<void()> body)>;
Status start_pass_thread(std::function<void()> body);

// Called last by the set-up hook: begin(), then the pass on its own thread.
// Returns at once; does nothing when an updater operation already runs.
void startup(const AppHandle& app, const ThreadStarter& start_thread = start_pass_thread);

// The pass itself, between begin() and finish().
Status startup_pass(const AppHandle& app, AppUpdaterState& state);

}  // namespace tarvo::app_updater
