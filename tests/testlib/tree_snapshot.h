// What a folder holds, for tests that check an operation changed nothing:
// every entry below it, folders as "<path>/", links as "-> <target>" and
// files with their bytes.
//
//   const auto before = testing::tree_snapshot(project_dir());
//   EXPECT_EQ(testing::tree_snapshot(project_dir()), before);
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace tarvo::testing {

inline std::map<std::string, std::string> tree_snapshot(const std::filesystem::path& folder) {
  std::map<std::string, std::string> out;
  if (!std::filesystem::exists(folder)) return out;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string rel = std::filesystem::relative(item.path(), folder).string();
    if (item.is_symlink()) {
      out[rel] = "-> " + std::filesystem::read_symlink(item.path()).string();
    } else if (item.is_directory()) {
      out[rel + "/"] = "";
    } else {
      std::ifstream in(item.path(), std::ios::binary);
      out[rel] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return out;
}

}  // namespace tarvo::testing
