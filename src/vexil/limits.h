// The time limits of the code map's Node.js runs. Test builds make one of
// these seconds shorter through a test hook; texts keep naming the seconds
// as written here.
#pragma once

#include <chrono>

namespace tarvo::vexil {

inline constexpr int kStatusSeconds = 2;
inline constexpr int kOpenSeconds = 45;
inline constexpr int kStopSeconds = 10;
inline constexpr int kCancelGraceSeconds = 5;
// A generation (the agent drawing a whole map) is stopped past this, as at
// a cancel.
inline constexpr int kGenerationSeconds = 60 * 60;

// `seconds` of wall time, as long as a test made one second.
std::chrono::milliseconds limit_of(int seconds);

}  // namespace tarvo::vexil
