/*
 * Builds the list of folders to search for command-line tools and finds an executable in it.
 * cli_dirs gathers PATH, then folders under the home folder, then two fixed ones; cli_path tries a
 * bare name in each and stops at the first hit, so a tool on PATH wins over a namesake further
 * down.
 */
#include "direct_tools/cli_path.h"

#include <sys/stat.h>

#include <string>

#include "support/dirs.h"
#include "support/env.h"
#include "support/fs.h"
#include "support/text.h"

namespace tarvo::direct_tools {

namespace stdfs = std::filesystem;

namespace {

// "/a::/b" gives "/a", "" and "/b"; a trailing colon gives a last empty entry.
void add_path_entries(std::vector<stdfs::path>& dirs) {
  const auto path = env::value("PATH");
  if (!path) return;
  const std::string_view all(*path);
  size_t start = 0;
  for (;;) {
    const size_t colon = all.find(':', start);
    dirs.emplace_back(all.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) return;
    start = colon + 1;
  }
}

void add_home_entries(std::vector<stdfs::path>& dirs) {
  const auto found = dirs::home();
  if (!found) return;
  const stdfs::path& home = *found;
  for (const char* sub : {".local/bin", ".bun/bin", ".npm-global/bin"}) dirs.push_back(home / sub);
  // Node.js unpacked by hand (node-v22.1.0-linux-x64 and the like).
  std::error_code ec;
  stdfs::directory_iterator it(home / ".local/lib", ec);
  // A missing .local/lib sets `ec` at construction, so the loop never runs; a failed increment
  // ends it and keeps the folders already added.
  for (; !ec && it != stdfs::directory_iterator(); it.increment(ec)) {
    const std::string name = text::lossy_utf8(it->path().filename().native());
    if (name.starts_with("node-v")) dirs.push_back(it->path() / "bin");
  }
}

}  // namespace

std::vector<stdfs::path> cli_dirs() {
  std::vector<stdfs::path> dirs;
  add_path_entries(dirs);
  add_home_entries(dirs);
  dirs.emplace_back("/opt/homebrew/bin");
  dirs.emplace_back("/usr/local/bin");
  return dirs;
}

bool is_executable(const stdfs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  // One execute bit of any class is enough, which does not prove that the current user may run the
  // file.
  return S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

std::optional<stdfs::path> cli_path(std::string_view name) {
  if (fs::too_long_for_a_path(name)) return std::nullopt;
  if (name.starts_with('/')) {
    if (is_executable(stdfs::path(name))) return stdfs::path(name);
    return std::nullopt;
  }
  // A folder part (or nothing at all) never names a file inside a folder of
  // the search path.
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  for (const auto& dir : cli_dirs()) {
    // Relative when the folder is: an empty PATH entry makes "node" just "node".
    stdfs::path candidate = dir / name;
    if (is_executable(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace tarvo::direct_tools
