#include "skills/tree_stamps.h"

#include <fcntl.h>
#include <time.h>

#include "support/fd.h"
#include "support/test_hooks.h"

namespace tarvo::skills {

namespace {

constexpr int64_t kNsPerMs = 1'000'000;
// File systems that keep whole seconds (FAT: two) round every time down: a
// change within the same seconds would keep the time it had.
constexpr int64_t kCoarseSettleNs = 3000 * kNsPerMs;

// One tick of the clock file times come from.
int64_t tick_ns() {
  struct timespec resolution {};
  if (::clock_getres(CLOCK_REALTIME_COARSE, &resolution) != 0) return 10 * kNsPerMs;
  return static_cast<int64_t>(resolution.tv_sec) * 1'000'000'000 + resolution.tv_nsec;
}

int64_t ns_of(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// Test builds let a suite shorten the settling time of every walk, so that
// requests trust the stamps of folders it has only just written.
std::optional<int64_t> settle_override() {
  if (const auto ms = test_hooks::number(test_hooks::Hook::skill_tree_settle_ms)) return *ms * kNsPerMs;
  return std::nullopt;
}

}  // namespace

TreeStamps::TreeStamps() : settle_ns_(settle_override()) {}

TreeStamps::TreeStamps(int64_t settle_ns) : settle_ns_(settle_ns) {}

void TreeStamps::begin() {
  // The coarse clock, not the precise one: a file changed after this moment
  // gets a change time of at least this, even when the clock's ticks lag.
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  began_ns_ = ns_of(now);
  settled_ = true;
  entries_.clear();
}

TreeStamps::Stamp TreeStamps::stamp_of(std::string relative, const struct stat& st) {
  return {std::move(relative), st.st_dev, st.st_ino, st.st_mode, st.st_size, ns_of(st.st_mtim), ns_of(st.st_ctim)};
}

bool TreeStamps::Stamp::matches(const struct stat& st) const {
  return dev == st.st_dev && ino == st.st_ino && mode == st.st_mode && size == st.st_size &&
         mtime_ns == ns_of(st.st_mtim) && ctime_ns == ns_of(st.st_ctim);
}

void TreeStamps::add(std::string relative, const struct stat& st) {
  Stamp stamp = stamp_of(std::move(relative), st);
  static const int64_t tick = tick_ns();
  const int64_t settle = settle_ns_ ? *settle_ns_ : stamp.ctime_ns % kNsPerMs == 0 ? kCoarseSettleNs : tick;
  // Only the change time counts: any change moves it to the clock's now,
  // where the modification time may be set to anything (an unpacked
  // archive's times, times in the future).
  if (stamp.ctime_ns >= began_ns_ - settle) settled_ = false;
  entries_.push_back(std::move(stamp));
}

bool TreeStamps::unchanged(const std::filesystem::path& folder) const {
  const Fd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
  return root && unchanged_at(root.get());
}

bool TreeStamps::unchanged_at(int folder_fd) const {
  if (!settled_ || entries_.empty() || !entries_.front().relative.empty()) return false;
  struct stat st;
  if (::fstat(folder_fd, &st) != 0 || !entries_.front().matches(st)) return false;
  for (size_t i = 1; i < entries_.size(); ++i) {
    const Stamp& stamp = entries_[i];
    if (::fstatat(folder_fd, stamp.relative.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!stamp.matches(st)) return false;
  }
  return true;
}

}  // namespace tarvo::skills
