/*
 * Reads the catalog's clock and turns paths into text or component lists for comparison.
 */
#include "catalog/util.h"

#include <errno.h>
#include <sys/stat.h>

#include <vector>

#include "catalog/state.h"
#include "support/fs.h"
#include "support/os_error.h"
#include "support/text.h"

namespace tarvo::catalog {

// Without a clock of its own the state uses the system's.
int64_t CatalogState::now_ms() const { return tarvo::now_ms(clock ? *clock : system_clock()); }

std::string display_path(const stdfs::path& path) { return text::lossy_utf8(path.native()); }

namespace {

std::vector<std::string> components(const stdfs::path& p) {
  std::vector<std::string> out;
  for (const auto& part : p) {
    const std::string s = part.native();
    // A trailing separator iterates as an empty last part: "/a/b/" gives "/", "a", "b" and "".
    if (s.empty() || s == ".") continue;
    out.push_back(s);
  }
  return out;
}

}  // namespace

bool same_path(const stdfs::path& a, const stdfs::path& b) {
  return a.is_absolute() == b.is_absolute() && components(a) == components(b);
}

}  // namespace tarvo::catalog
