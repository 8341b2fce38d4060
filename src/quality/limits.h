// The time limits of checks, tools and copies, and the copy's total size.
// Test builds shorten them through test hooks: the length of one of these
// seconds, and the copy's total and per-file sizes in bytes. The texts keep
// naming the limits as written here.
#pragma once

#include <chrono>
#include <cstdint>

namespace tarvo::quality {

inline constexpr int kCheckSeconds = 60;
inline constexpr int kToolSeconds = 120;
inline constexpr int kCopySeconds = 60;
inline constexpr uint64_t kCopyTotalBytes = 1ull << 30;
inline constexpr uint64_t kCopyFileBytes = 64ull << 20;
// How deep and how wide the project copy and the report collection walk.
inline constexpr int kWalkMaxDepth = 128;
inline constexpr uint64_t kWalkMaxEntries = 50'000;

// `seconds` of wall time, as long as a test made one second.
std::chrono::milliseconds limit_of(int seconds);

// The copy's total limit (1 GiB unless a test shortened it).
uint64_t copy_total_limit();

// The copy's limit per file (64 MiB unless a test shortened it).
uint64_t copy_file_limit();

}  // namespace tarvo::quality
