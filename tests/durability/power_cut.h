// What a power cut leaves of a folder: the journal that the preloaded
// syscall_faults library writes (every fsync below the folder, with the
// bytes or entries it made durable), read back as the folder would be found
// after a cut at any point of it. Writes and renames that no fsync covered
// are gone; a file whose bytes were never synced is empty.
//
//   PowerCutJournal journal(data_dir(), scratch / "journal");  // now counts as synced
//   ... save something ...
//   const size_t acknowledged = journal.mark();
//   const auto after = journal.restore(acknowledged, scratch / "cut");
//   EXPECT_EQ(read(after / "state.json"), "saved");
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tarvo::testing {

class PowerCutJournal {
 public:
  // Journals everything below `root` (a canonical folder) into `folder`
  // (never inside it) through the environment of this process and its children;
  // what is below `root` now counts as synced.
  PowerCutJournal(std::filesystem::path root, std::filesystem::path folder);
  ~PowerCutJournal();
  PowerCutJournal(const PowerCutJournal&) = delete;
  PowerCutJournal& operator=(const PowerCutJournal&) = delete;

  // The number of syncs journaled so far: a cut made now keeps these.
  size_t mark() const;

  // Builds in `into` (made afresh) the root as a cut after the first
  // `syncs` syncs leaves it; answers `into`.
  std::filesystem::path restore(size_t syncs, const std::filesystem::path& into) const;

 private:
  struct Event {
    char kind;  // 'N', 'F' or 'D'
    dev_t dev;
    ino_t ino;
    std::string blob;
  };
  std::vector<Event> events() const;

  std::filesystem::path root_;
  std::filesystem::path folder_;
  dev_t root_dev_ = 0;
  ino_t root_ino_ = 0;
};

}  // namespace tarvo::testing
