#include "support/proc_stat.h"

#include <sstream>

#include "support/fs.h"

namespace tarvo {

namespace {

// /proc/<pid>/stat is a few hundred bytes.
constexpr uint64_t kStatLimit = 64u << 10;

}  // namespace

std::optional<std::vector<std::string>> proc_stat_fields(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const auto read = fs::read_capped("/proc/" + std::to_string(pid) + "/stat", kStatLimit);
  if (!read) return std::nullopt;
  const size_t close = read->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(read->substr(close + 1));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(std::move(field));
  if (fields.empty()) return std::nullopt;
  return fields;
}

}  // namespace tarvo
