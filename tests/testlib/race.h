// Another writer acting between a save's last look at a file and the rename
// of its new text over it, for the guard's life (support/test_hooks.h).
//
//   const testing::RaceAt agent(test_hooks::Race::file_save, [&] { write_file(path, "theirs"); });
//   EXPECT_EQ(write_project_file(root, "notes.md", "mine", "v0").error(), kChangedOnDisk);
#pragma once

#include <functional>
#include <utility>

#include "support/test_hooks.h"

namespace tarvo::testing {

class RaceAt {
 public:
  RaceAt(test_hooks::Race point, std::function<void()> step) : point_(point) {
    test_hooks::set_race(point_, std::move(step));
  }
  ~RaceAt() { test_hooks::set_race(point_, {}); }
  RaceAt(const RaceAt&) = delete;
  RaceAt& operator=(const RaceAt&) = delete;

 private:
  const test_hooks::Race point_;
};

}  // namespace tarvo::testing
