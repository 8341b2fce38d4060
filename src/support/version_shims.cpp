#include "support/version_shims.h"

#include <algorithm>
#include <filesystem>

#include "support/env.h"

namespace tarvo::version_shims {

namespace {

// The names of the folders whose `shims` folder is a version manager's.
constexpr std::string_view kShimOwners[] = {".asdf", "asdf", "mise"};
// The variables that move a manager's data folder anywhere.
constexpr std::string_view kDataFolderVariables[] = {"ASDF_DATA_DIR", "MISE_DATA_DIR"};
// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

// The names of the folders on a path, without the root's.
std::vector<std::string> folder_names(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& part : std::filesystem::path(path).lexically_normal()) {
    if (!part.empty() && part != "/") names.push_back(part.string());
  }
  return names;
}

// The paths that `program` leads through: itself and, where it is a link,
// each link's target in turn, each also with the links of its folder
// resolved.
std::vector<std::string> link_steps(std::string program) {
  std::vector<std::string> steps;
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    steps.push_back(program);
    const size_t slash = program.rfind('/');
    if (slash == std::string::npos) break;
    std::error_code ec;
    const auto folder = std::filesystem::canonical(slash == 0 ? "/" : program.substr(0, slash), ec);
    if (ec) break;
    program = (folder / program.substr(slash + 1)).string();
    steps.push_back(program);
    const auto target = std::filesystem::read_symlink(program, ec);
    if (ec) break;
    program = (folder / target).lexically_normal().string();
  }
  return steps;
}

// Whether `program`, a path, stands in a shims folder of asdf's or mise's,
// by its name or in one of `data_folders`.
bool in_shims_folder(const std::string& program, const std::vector<std::string>& data_folders) {
  const auto names = folder_names(program.substr(0, program.rfind('/')));
  if (names.size() < 2 || names.back() != "shims") return false;
  if (std::ranges::find(kShimOwners, names[names.size() - 2]) != std::end(kShimOwners)) return true;
  return std::ranges::any_of(data_folders, [&](const std::string& folder) {
    if (!folder.starts_with('/')) return false;
    std::error_code ec;
    const auto resolved = std::filesystem::canonical(folder, ec);
    return folder_names(folder + "/shims") == names || (!ec && folder_names(resolved.string() + "/shims") == names);
  });
}

}  // namespace

bool leads_to_shim(const std::string& program, const std::vector<std::string>& data_folders) {
  return std::ranges::any_of(link_steps(program), [&](const std::string& step) {
    return in_shims_folder(step, data_folders) || step.substr(step.rfind('/') + 1) == "mise";
  });
}

bool is_shim(std::string_view program) {
  if (program.find('/') == std::string_view::npos) return false;
  std::vector<std::string> data_folders;
  for (const auto variable : kDataFolderVariables) {
    if (const auto value = env::value(variable); value && !value->empty()) data_folders.push_back(*value);
  }
  return leads_to_shim(std::string(program), data_folders);
}

}  // namespace tarvo::version_shims
