#include "shell/policy/drag.h"

namespace tarvo::shell::policy {

std::vector<DragNotice> DragTracker::motion(int x, int y) {
  // A leave still waiting for the idle loop was a real one: the pointer is
  // coming back.
  auto notices = settle_leave();
  if (!inside_) {
    inside_ = true;
    drop_pending_ = false;
    data_seen_ = false;
    paths_.clear();
    notices.push_back({DragNotice::Kind::enter, {}, x, y});
  }
  return notices;
}

std::vector<DragNotice> DragTracker::data(std::vector<std::string> paths) {
  data_seen_ = true;
  if (!paths.empty()) paths_ = std::move(paths);
  if (!drop_pending_) return {};
  return {finish()};
}

bool DragTracker::leave() {
  if (!inside_ || leave_pending_) return false;
  leave_pending_ = true;
  return true;
}

std::vector<DragNotice> DragTracker::settle_leave() {
  if (!leave_pending_) return {};
  leave_pending_ = false;
  inside_ = false;
  data_seen_ = false;
  paths_.clear();
  return {{DragNotice::Kind::leave, {}, 0, 0}};
}

std::vector<DragNotice> DragTracker::drop(int x, int y) {
  leave_pending_ = false;  // the leave that GTK sends before the drop
  drop_x_ = x;
  drop_y_ = y;
  if (data_seen_) return {finish()};
  drop_pending_ = true;
  return {};
}

DragNotice DragTracker::finish() {
  DragNotice notice{DragNotice::Kind::drop, std::move(paths_), drop_x_, drop_y_};
  paths_.clear();
  inside_ = false;
  drop_pending_ = false;
  data_seen_ = false;
  return notice;
}

}  // namespace tarvo::shell::policy
