// Tests that a cost grows in proportion to its input, where work repeated
// for every item (a list searched again, a text searched from its start)
// made it grow with the square:
//
//   tarvo::testing::expect_proportional_growth(cost, 1000, 16);  // cost(n): processor seconds at size n
//
// Processor time, not the clock, so that a busy machine slows both sizes
// alike; the smaller size is taken at its best of three, and the bound is
// generous (twice the growth, plus a quarter of a second).
#pragma once

#include <time.h>

#include <algorithm>
#include <cstddef>

#include <gtest/gtest.h>

namespace tarvo::testing {

// The processor time this process has used, in seconds.
inline double cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// `cost(n)` answers the processor seconds of the work at size n.
template <class Cost>
void expect_proportional_growth(Cost&& cost, size_t small, size_t growth) {
  double least = cost(small);
  for (int i = 0; i < 2; ++i) least = std::min(least, cost(small));
  const double large = cost(small * growth);
  EXPECT_LT(large, 2.0 * static_cast<double>(growth) * least + 0.25)
      << "size " << small << ": " << least << " s; size " << small * growth << ": " << large << " s";
}

}  // namespace tarvo::testing
