// Answers probed from a program file (its `--version`), kept while the file
// stays the same: the same path, device, inode, size, and modification and
// change times. Status pages ask for the same program's version on every
// call, and starting it costs far more than a stat.
//
//   static ProbeCache versions;
//   auto version = versions.remembered(program, [&] { return probe_version(program); });
//
// `probe` answers a std::optional<std::string> or a Result<std::string>;
// only answers are kept, never failures, so a probe that ran out of time on
// a busy machine is tried again at the next call. Thread-safe; two callers
// that miss at once both probe.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

namespace tarvo {

// What stat (links followed) says of a file that changes when it does.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long modified_ns = 0;
  long long changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> file_stamp(const std::filesystem::path& file);

class ProbeCache {
 public:
  template <class Probe>
  std::invoke_result_t<Probe&> remembered(const std::filesystem::path& program, Probe&& probe) {
    const auto before = file_stamp(program);
    if (before) {
      if (auto kept = find(program, *before)) return std::move(*kept);
    }
    auto answer = probe();
    // A file replaced while it ran may have answered for either content.
    if (answer && before && file_stamp(program) == before) keep(program, *before, *answer);
    return answer;
  }

 private:
  // More programs than a page ever probes: past it, everything is forgotten.
  static constexpr size_t kMaxPrograms = 64;
  struct Entry {
    FileStamp stamp;
    std::string answer;
  };
  std::optional<std::string> find(const std::filesystem::path& program, const FileStamp& stamp) const;
  void keep(const std::filesystem::path& program, const FileStamp& stamp, const std::string& answer);

  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;  // by path
};

}  // namespace tarvo
