// What the benchmarks share: a scratch folder that lives for the whole run,
// the writers of the trees they time and the baselines' plain reader.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/fs.h"

namespace tarvo::bench {

// A new folder under the system's temporary folder, kept after the run (its
// trees are large and costly to make; the name says which program left it).
inline std::filesystem::path scratch_folder(const char* name) {
  auto dir = fs::TempDir::create(fs::system_temp_dir(), name);
  if (!dir) {
    std::fprintf(stderr, "%s: %s\n", name, dir.error().c_str());
    std::abort();
  }
  return dir->release();
}

inline void write(const std::filesystem::path& p, const std::string& body) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << body;
}

// A whole file read with bare system calls, as the baselines read.
inline std::string read_all(const std::filesystem::path& path) {
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  ::fstat(fd, &st);
  out.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return out;
}

// `size` letters, different for each seed.
inline std::string content(size_t size, int seed) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + (i * 7 + static_cast<size_t>(seed)) % 26);
  return out;
}

}  // namespace tarvo::bench
