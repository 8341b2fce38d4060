// The updater's shared state: the status the front end shows, whether an
// updater operation runs, and the cancellation token of a running download.
//
// One updater operation (download, installer hand-off, start-up pass) runs
// at a time, between begin() and finish(). Every status change goes through
// publish() or finish(), which emit "tarvo-app-update-progress" while they
// hold the lock, so events leave in the order of the changes. The lock is
// held only to assign fields and emit; nothing under it throws.
//
//   TRYV(state.begin());
//   state.publish(app, [&](UpdateStatus& s) { s.downloaded_bytes = n; });
//   state.finish(app, outcome);  // "cancelled" / "error" on failure
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app_updater/cache.h"
#include "app_updater/cancellation.h"
#include "app_updater/config.h"
#include "app_updater/manifest.h"
#include "registry/app.h"
#include "registry/event.h"

namespace tarvo::app_updater {

inline constexpr std::string_view kBusy = "Já existe uma operação de atualização em andamento.";
inline constexpr std::string_view kNotActive = "Este download não está mais ativo.";

struct UpdateStatus {
  std::optional<std::string> request_id;
  std::string phase;
  uint64_t downloaded_bytes = 0;
  std::optional<uint64_t> total_bytes;
  std::optional<std::string> record_id;
  std::optional<UpdateNotice> notice;
  bool scheduled = false;
  bool verified = false;
  std::optional<std::string> error;
};

// The nine keys in order, absent values as null.
inline constexpr auto kUpdateStatus = record<UpdateStatus>(
    "UpdateStatus", field("requestId", &UpdateStatus::request_id), field("phase", &UpdateStatus::phase),
    field("downloadedBytes", &UpdateStatus::downloaded_bytes), field("totalBytes", &UpdateStatus::total_bytes),
    field("recordId", &UpdateStatus::record_id), field("notice", &UpdateStatus::notice, kUpdateNotice),
    field("scheduled", &UpdateStatus::scheduled), field("verified", &UpdateStatus::verified),
    field("error", &UpdateStatus::error));

inline constexpr auto kProgressEvent = event<kUpdateStatus>("tarvo-app-update-progress");

// A cached installer about to be checked (phase "verifying").
UpdateStatus pending_status(const Record& record);
// A checked cached installer: "scheduled" or "ready", verified.
UpdateStatus ready_status(const Record& record);

class AppUpdaterState {
 public:
  static constexpr StateId kStateId = StateId::app_updater;

  explicit AppUpdaterState(UpdaterConfig config = product_config()) : config_(std::move(config)) {}

  const UpdaterConfig& config() const { return config_; }

  // Marks an operation as running and clears the status's error; fails
  // with kBusy while one runs. No event.
  Status begin();
  // Ends the running operation: drops the token, sets "cancelled" for
  // kCancelled and "error" with the text for any other failure, and emits.
  void finish(const AppHandle& app, const Status& outcome);
  // Applies `change` to the status and emits, under the lock.
  void publish(const AppHandle& app, const std::function<void(UpdateStatus&)>& change);

  UpdateStatus status() const;

  // The status of the attempt `request_id` when it has ended and no
  // operation runs.
  std::optional<UpdateStatus> finished_attempt(const std::string& request_id) const;
  // The start of a download: its token held here and the status replaced
  // by the download's first one (no event).
  void start_download(std::shared_ptr<Cancellation> token, const std::string& request_id);
  // Cancels the download `request_id`; kNotActive when the status belongs
  // to no download or to another one.
  Status cancel(const std::string& request_id) const;

  bool active() const;

 private:
  void emit_locked(const AppHandle& app) const noexcept;

  const UpdaterConfig config_;
  mutable std::mutex mutex_;
  UpdateStatus status_;
  std::shared_ptr<Cancellation> cancellation_;
  bool active_ = false;
};

// The registered state, or null.
std::shared_ptr<AppUpdaterState> updater_state(const AppHandle& app);

}  // namespace tarvo::app_updater
