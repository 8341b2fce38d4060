// What the window makes of GTK's drag signals on the web view: when the page
// hears that a drag entered, left or dropped, and which paths were dropped
// (the window-event hook grants reads of those).
//
// GTK sends a leave right before every drop, and the dragged paths arrive as
// data that WebKit asks for while the pointer moves, so usually before the
// drop. A leave therefore counts only once the loop has gone idle without a
// drop (settle_leave), and a drop waits for its data unless some came.
//
//   if (tracker.leave()) g_idle_add(..., settle);   // drag-leave
//   for (auto& notice : tracker.drop(x, y)) tell(notice);
#pragma once

#include <string>
#include <vector>

namespace tarvo::shell::policy {

struct DragNotice {
  enum class Kind { enter, leave, drop } kind;
  std::vector<std::string> paths;  // a drop's paths
  int x = 0, y = 0;
};

class DragTracker {
 public:
  std::vector<DragNotice> motion(int x, int y);
  std::vector<DragNotice> data(std::vector<std::string> paths);
  // True when the caller must call settle_leave once the loop is idle.
  bool leave();
  std::vector<DragNotice> settle_leave();
  std::vector<DragNotice> drop(int x, int y);

 private:
  DragNotice finish();

  bool inside_ = false;
  bool leave_pending_ = false;
  bool drop_pending_ = false;
  bool data_seen_ = false;
  std::vector<std::string> paths_;
  int drop_x_ = 0, drop_y_ = 0;
};

}  // namespace tarvo::shell::policy
