#include "shell/policy/drag.h"

#include <gtest/gtest.h>

namespace tarvo::shell::policy {
namespace {

// One GTK drag signal on the web view, as the window receives it.
struct Signal {
  enum class Kind { motion, data, leave, idle, drop } kind;
  std::vector<std::string> paths = {};
};

// Plays the signals and writes what the page is told: "enter", "leave" and
// "drop:<paths joined by ,>".
std::vector<std::string> play(const std::vector<Signal>& signals) {
  DragTracker tracker;
  std::vector<std::string> told;
  bool settle_scheduled = false;
  for (const auto& signal : signals) {
    std::vector<DragNotice> notices;
    switch (signal.kind) {
      case Signal::Kind::motion: notices = tracker.motion(10, 20); break;
      case Signal::Kind::data: notices = tracker.data(signal.paths); break;
      case Signal::Kind::leave: settle_scheduled |= tracker.leave(); break;
      case Signal::Kind::idle:
        if (settle_scheduled) notices = tracker.settle_leave();
        settle_scheduled = false;
        break;
      case Signal::Kind::drop: notices = tracker.drop(30, 40); break;
    }
    for (const auto& n : notices) {
      if (n.kind == DragNotice::Kind::enter) told.push_back("enter");
      if (n.kind == DragNotice::Kind::leave) told.push_back("leave");
      if (n.kind == DragNotice::Kind::drop) {
        std::string text = "drop:";
        for (const auto& p : n.paths) text += (text.size() > 5 ? "," : "") + p;
        told.push_back(text);
        EXPECT_EQ(n.x, 30);
        EXPECT_EQ(n.y, 40);
      }
    }
  }
  return told;
}

using K = Signal::Kind;
using Told = std::vector<std::string>;

TEST(DragTracker, SignalSequences) {
  const std::vector<std::string> ab = {"/a", "/b"};
  struct Case {
    const char* what;
    std::vector<Signal> signals;
    Told told;
  };
  const Case cases[] = {
      // GTK sends a leave right before the drop; WebKit fetched the data
      // while the pointer moved and asks for nothing more.
      {"data while moving, leave, drop",
       {{K::motion}, {K::data, ab}, {K::motion}, {K::leave}, {K::drop}, {K::idle}},
       {"enter", "drop:/a,/b"}},
      {"data after the drop",
       {{K::motion}, {K::motion}, {K::leave}, {K::drop}, {K::data, ab}, {K::idle}},
       {"enter", "drop:/a,/b"}},
      {"data in both places",
       {{K::motion}, {K::data, ab}, {K::leave}, {K::drop}, {K::data, ab}, {K::idle}},
       {"enter", "drop:/a,/b"}},
      {"drag that is not of files",
       {{K::motion}, {K::data}, {K::leave}, {K::drop}, {K::idle}},
       {"enter", "drop:"}},
      {"over and out again", {{K::motion}, {K::data, ab}, {K::motion}, {K::leave}, {K::idle}}, {"enter", "leave"}},
      {"out and back before the loop is idle",
       {{K::motion}, {K::data, ab}, {K::leave}, {K::motion}, {K::data, ab}, {K::leave}, {K::drop}, {K::idle}},
       {"enter", "leave", "enter", "drop:/a,/b"}},
      {"second drag forgets the first one's paths",
       {{K::motion}, {K::data, ab}, {K::leave}, {K::drop}, {K::idle}, {K::data, ab},
        {K::motion}, {K::data, {"/c"}}, {K::leave}, {K::drop}, {K::idle}},
       {"enter", "drop:/a,/b", "enter", "drop:/c"}},
  };
  for (const auto& c : cases) EXPECT_EQ(play(c.signals), c.told) << c.what;
}

}  // namespace
}  // namespace tarvo::shell::policy
