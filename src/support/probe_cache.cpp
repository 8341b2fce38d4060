/*
 * Turns a stat into a comparable stamp and guards the map of answers with one mutex, which each
 * lookup and each store takes separately, so no lock is held while a probe runs.
 */
#include "support/probe_cache.h"

#include <sys/stat.h>

namespace tarvo {

namespace {

long long ns_of(const struct timespec& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

}  // namespace

std::optional<FileStamp> file_stamp(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{st.st_dev, st.st_ino, st.st_size, ns_of(st.st_mtim), ns_of(st.st_ctim)};
}

std::optional<std::string> ProbeCache::find(const std::filesystem::path& program, const FileStamp& stamp) const {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(program.native());
  if (found == entries_.end() || found->second.stamp != stamp) return std::nullopt;
  return found->second.answer;
}

void ProbeCache::keep(const std::filesystem::path& program, const FileStamp& stamp, const std::string& answer) {
  std::lock_guard lock(mutex_);
  // Replacing the answer of a known path never clears the map; with 64 paths held, a 65th empties
  // it and is then stored alone.
  if (entries_.size() >= kMaxPrograms && !entries_.contains(program.native())) entries_.clear();
  entries_.insert_or_assign(program.native(), Entry{stamp, answer});
}

}  // namespace tarvo
