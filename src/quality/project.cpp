#include "quality/project.h"

#include <sys/stat.h>

#include "support/fs.h"
#include "support/hash.h"

namespace tarvo::quality {

Result<std::filesystem::path> project(const std::string& path) {
  const std::filesystem::path given(path);
  struct stat st;
  if (fs::has_nul(path) || !given.is_absolute() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return fail(std::string(kNoProject));
  }
  return fs::canonicalize(given);
}

std::string private_key(std::string_view label, std::string_view data) {
  std::string bytes(label);
  bytes.push_back('\0');
  bytes.append(data);
  return hash::sha256_hex(bytes);
}

}  // namespace tarvo::quality
