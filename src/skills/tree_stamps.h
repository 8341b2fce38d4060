// What a walk of a skill folder saw of each entry it read (device, inode,
// type and permission bits, size, modification and change times), so that
// a later step can tell, without reading a byte, that the folder still
// holds what was hashed. Writing a file moves its change time; adding,
// removing or renaming an entry moves its folder's; so equal stamps mean
// equal content, unless the change came within the same tick of the clock
// file times are taken from (the kernel's coarse wall clock, rounded to the
// file system's resolution) as the stamped state. The walk notes that clock
// when it begins: an entry whose change time is not before it (less one
// tick, or a few seconds on a file system that keeps whole seconds) could
// still change unseen, so such stamps are never trusted and the caller
// reads the folder again.
//
//   TreeStamps stamps;
//   stamps.begin();                         // before the first stat
//   stamps.add("", folder_stat);            // the folder itself, then each entry
//   ...
//   if (stamps.unchanged(folder)) reuse(hash); else hash = walk(folder);
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::skills {

class TreeStamps {
 public:
  // The settling time: how long before the walk began an entry must have
  // last changed to be vouched for. By default one tick of the clock, or a
  // few seconds where change times are whole milliseconds. Tests may give
  // another, below zero to vouch for what they have only just written (sound
  // only for changes that show in size, inode or bits).
  TreeStamps();
  explicit TreeStamps(int64_t settle_ns);

  // Notes when the walk began, by the clock file times come from.
  void begin();

  // One entry by its raw path relative to the folder ("" for the folder
  // itself, reached as the walk reached it; "a/b" below it, never followed).
  void add(std::string relative, const struct stat& st);

  // Every entry still has its stamp, and none was too recent. False when
  // anything cannot be looked at, or nothing was stamped.
  bool unchanged(const std::filesystem::path& folder) const;
  // The same for the folder open as `folder_fd` (O_PATH will do).
  bool unchanged_at(int folder_fd) const;

  size_t size() const { return entries_.size(); }
  // No entry was too recent to be vouched for.
  bool settled() const { return settled_; }

 private:
  struct Stamp {
    std::string relative;
    dev_t dev = 0;
    ino_t ino = 0;
    mode_t mode = 0;
    off_t size = 0;
    int64_t mtime_ns = 0;
    int64_t ctime_ns = 0;
    bool matches(const struct stat& st) const;
  };
  static Stamp stamp_of(std::string relative, const struct stat& st);

  std::optional<int64_t> settle_ns_;  // none: by the file system's resolution
  int64_t began_ns_ = 0;
  bool settled_ = true;
  std::vector<Stamp> entries_;
};

}  // namespace tarvo::skills
