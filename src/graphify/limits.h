// The time limits of Graphify's children: 2 seconds for uv's version probe,
// 20 minutes for each uv run of a set-up. Test builds let a test shorten
// each through a test hook; the texts keep naming the limits as written
// here.
#pragma once

#include <chrono>

namespace tarvo::graphify {

std::chrono::milliseconds probe_limit();
std::chrono::milliseconds run_limit();

// Test builds only: throws when the graphify fault hook names `step`, so a
// test can end a set-up abnormally there. Does nothing in other builds.
void fault_point(const char* step);

}  // namespace tarvo::graphify
