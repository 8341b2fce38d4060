/*
 * Compares paths by their components, without touching the disk, and offers an lstat that refuses
 * names holding NUL. Both prefix functions go through path_steps, so they agree on what counts as
 * a component.
 */
#include "support/path_steps.h"

#include <cerrno>

#include "support/fs.h"

namespace tarvo {

namespace stdfs = std::filesystem;

int lstat_exact(const stdfs::path& path, struct stat& info) {
  if (fs::has_nul(path.native())) {
    errno = EINVAL;
    return -1;
  }
  return ::lstat(path.c_str(), &info);
}

std::vector<stdfs::path> path_steps(const stdfs::path& path) {
  std::vector<stdfs::path> out;
  for (const auto& part : path) {
    // Iterating "a/b/" ends with an empty component; dropping it makes the path equal to "a/b".
    if (part.empty()) continue;
    if (part == "." && !out.empty()) continue;
    out.push_back(part);
  }
  return out;
}

bool path_begins_with(const stdfs::path& path, const stdfs::path& prefix) {
  const auto whole = path_steps(path);
  const auto head = path_steps(prefix);
  if (head.size() > whole.size()) return false;
  for (size_t i = 0; i < head.size(); ++i) {
    if (whole[i] != head[i]) return false;
  }
  return true;
}

std::vector<stdfs::path> path_steps_after(const stdfs::path& path, const stdfs::path& prefix) {
  auto all = path_steps(path);
  // Call this only once path_begins_with holds: a prefix with more steps than the path would put
  // the erase past the end.
  all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(path_steps(prefix).size()));
  return all;
}

bool is_plain_step(const stdfs::path& component) {
  return component != "." && component != ".." && !component.has_root_directory() && !component.has_root_name();
}

}  // namespace tarvo
