#include "support/version_shims.h"

#include <filesystem>
#include <string>
#include <vector>

#include "support/env.h"

namespace tarvo::version_shims {

namespace {

// The names of the folders whose `shims` folder is a version manager's.
constexpr std::string_view kShimOwners[] = {".asdf", "asdf", "mise"};
// The variables that move a manager's data folder anywhere.
constexpr std::string_view kDataFolderVariables[] = {"ASDF_DATA_DIR", "MISE_DATA_DIR"};

// `path` without a trailing separator, once normalized.
std::filesystem::path folder_form(const std::filesystem::path& path) {
  const auto normal = path.lexically_normal();
  return normal.has_filename() || normal == normal.root_path() ? normal : normal.parent_path();
}

}  // namespace

bool is_shim(std::string_view program) {
  const auto slash = program.rfind('/');
  if (slash == std::string_view::npos) return false;
  const auto folder = folder_form(std::filesystem::path(program.substr(0, slash)));
  for (const auto variable : kDataFolderVariables) {
    const auto data = env::path(variable);
    if (data && !data->empty() && folder_form(*data / "shims") == folder) return true;
  }
  std::vector<std::string> names;
  for (const auto& part : folder) {
    if (!part.empty() && part != "/") names.push_back(part.string());
  }
  if (names.size() < 2 || names.back() != "shims") return false;
  return std::ranges::find(kShimOwners, names[names.size() - 2]) != std::end(kShimOwners);
}

}  // namespace tarvo::version_shims
