#include "app_updater/state.h"

namespace tarvo::app_updater {

UpdateStatus pending_status(const Record& record) {
  UpdateStatus status;
  status.phase = "verifying";
  status.total_bytes = record.notice.bytes;
  status.record_id = record.id;
  status.notice = record.notice;
  status.scheduled = record.scheduled;
  return status;
}

UpdateStatus ready_status(const Record& record) {
  UpdateStatus status = pending_status(record);
  status.phase = record.scheduled ? "scheduled" : "ready";
  status.verified = true;
  return status;
}

Status AppUpdaterState::begin() {
  std::lock_guard lock(mutex_);
  if (active_) return fail(kBusy);
  active_ = true;
  status_.error.reset();
  return {};
}

void AppUpdaterState::finish(const AppHandle& app, const Status& outcome) {
  std::lock_guard lock(mutex_);
  active_ = false;
  cancellation_.reset();
  if (!outcome) {
    if (outcome.error() == kCancelled) {
      status_.phase = "cancelled";
      status_.error.reset();
    } else {
      status_.phase = "error";
      status_.error = outcome.error();
    }
  }
  emit_locked(app);
}

void AppUpdaterState::publish(const AppHandle& app, const std::function<void(UpdateStatus&)>& change) {
  std::lock_guard lock(mutex_);
  change(status_);
  emit_locked(app);
}

UpdateStatus AppUpdaterState::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

std::optional<UpdateStatus> AppUpdaterState::finished_attempt(const std::string& request_id) const {
  std::lock_guard lock(mutex_);
  if (active_ || status_.request_id != request_id) return std::nullopt;
  return status_;
}

void AppUpdaterState::start_download(std::shared_ptr<Cancellation> token, const std::string& request_id) {
  std::lock_guard lock(mutex_);
  cancellation_ = std::move(token);
  status_ = UpdateStatus{};
  status_.request_id = request_id;
  status_.phase = "downloading";
}

Status AppUpdaterState::cancel(const std::string& request_id) const {
  std::lock_guard lock(mutex_);
  if (status_.request_id != request_id) return fail(kNotActive);
  if (cancellation_) cancellation_->cancel();
  return {};
}

bool AppUpdaterState::active() const {
  std::lock_guard lock(mutex_);
  return active_;
}

void AppUpdaterState::emit_locked(const AppHandle& app) const noexcept {
  // A failed emission is ignored: the state has changed all the same.
  try {
    kProgressEvent.emit(app, status_);
  } catch (...) {
  }
}

std::shared_ptr<AppUpdaterState> updater_state(const AppHandle& app) { return app.state<AppUpdaterState>(); }

}  // namespace tarvo::app_updater
