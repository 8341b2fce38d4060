// The time limits of Graphify's children: 2 seconds for uv's version probe,
// 20 minutes for each uv run of a set-up. Test builds let a test shorten
// each through a variable that nothing else sets; the texts keep naming the
// limits as written here.
#pragma once

#include <chrono>

namespace tarvo::graphify {

inline constexpr const char* kProbeTestEnv = "TARVO_TEST_GRAPHIFY_PROBE_MS";
inline constexpr const char* kRunTestEnv = "TARVO_TEST_GRAPHIFY_RUN_MS";
inline constexpr const char* kFaultTestEnv = "TARVO_TEST_GRAPHIFY_FAULT";

std::chrono::milliseconds probe_limit();
std::chrono::milliseconds run_limit();

// Test builds only: throws when TARVO_TEST_GRAPHIFY_FAULT names `step`, so a
// test can end a set-up abnormally there. Does nothing in other builds.
void fault_point(const char* step);

}  // namespace tarvo::graphify
