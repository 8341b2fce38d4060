/*
 * Checks the flow control between a terminal's reader and the page: sent adds waiting bytes,
 * acknowledged takes one event off, and holding tells the reader whether to pause. Waiting applies
 * only to a page that has acknowledged, and stalled withdraws it until the next acknowledgement.
 */
#include "terminal/flow.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <string>

namespace tarvo::terminal {
namespace {

// Four events reach the high mark exactly and a fifth passes it; two waiting events are exactly
// the low mark.
constexpr size_t kEvent = OutputFlow::kHighWater / 4;

TEST(OutputFlowTest, HoldsAboveTheHighWaterMarkUntilAtTheLowOne) {
  // Steps: 's' an event of kEvent bytes sent, 'a' one acknowledged, 'x' the
  // page fell silent past the stall limit; then whether the reader holds.
  struct FlowCase {
    const char* name;
    std::string steps;
    bool holding;
  };
  static_assert(2 * OutputFlow::kLowWater == OutputFlow::kHighWater);
  // The answer depends on the path taken: three waiting events still hold on the way down from
  // five, while four do not on the way up. Early acknowledgements earn no credit.
  const FlowCase cases[] = {
      {"a page that never acknowledges is not waited for", "ssssssssss", false},
      {"up to the high water mark", "assss", false},
      {"above it", "asssss", true},
      {"still above the low water mark", "asssss" "aa", true},
      {"at the low water mark", "asssss" "aaa", false},
      {"up to the high one again after going down", "asssss" "aaa" "ss", false},
      {"acknowledgements with nothing waiting do no harm", "aaaa" "sssss", true},
      {"a silent page is let go", "asssss" "x", false},
      {"and waited for again once it acknowledges", "asssss" "x" "a" "sssss", true},
  };
  for (const auto& c : cases) {
    auto flow = OutputFlow::create();
    ASSERT_TRUE(flow) << flow.error();
    bool holding = false;
    for (char step : c.steps) {
      if (step == 's') (*flow)->sent(kEvent);
      if (step == 'a') (*flow)->acknowledged();
      if (step == 'x') (*flow)->stalled();
      holding = (*flow)->holding();
    }
    EXPECT_EQ(holding, c.holding) << c.name;
  }
}

TEST(OutputFlowTest, AnAcknowledgementWakesTheReader) {
  auto flow = OutputFlow::create();
  ASSERT_TRUE(flow) << flow.error();
  pollfd p{(*flow)->ready_fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0);
  (*flow)->acknowledged();
  EXPECT_EQ(::poll(&p, 1, 0), 1);
  (*flow)->drain();
  // Readiness lasts until drained; otherwise a polling reader would keep waking.
  EXPECT_EQ(::poll(&p, 1, 0), 0);
}

}  // namespace
}  // namespace tarvo::terminal
