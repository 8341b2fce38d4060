// A swapper for race tests: a thread that exchanges two entries with
// renameat2(RENAME_EXCHANGE) over and over (one atomic step each time, so
// each name always exists) while the test acts on one of them, as a hostile
// process could between a check by name and the act that follows it.
//
//   testing::swap_while(project / ".vund", project / "swap", [&] {
//     for (int i = 0; i < 300; ++i) (void)save(...);
//   });
#pragma once

#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

namespace tarvo::testing {

// Runs `body` while the entries `a` and `b` are swapped, at most `swaps`
// times; the swapping stops when `body` returns.
inline void swap_while(const std::filesystem::path& a, const std::filesystem::path& b,
                       const std::function<void()>& body, int swaps = 200000) {
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    for (int i = 0; i < swaps && !stop.load(); ++i) {
      ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    }
  });
  body();
  stop = true;
  swapper.join();
}

}  // namespace tarvo::testing
