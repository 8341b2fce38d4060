// The plain-program form of the fuzz targets: `fuzz_replay <target>
// <input>...` runs every input named (files, or folders read recursively in
// name order) through that target's LLVMFuzzerTestOneInput once. A failed
// property or a sanitizer report ends it as a crash; no input at all is a
// failure too, so an emptied corpus does not pass unnoticed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "replay_table.h"

namespace {

namespace stdfs = std::filesystem;

std::vector<stdfs::path> inputs_of(const stdfs::path& arg) {
  std::vector<stdfs::path> out;
  if (stdfs::is_directory(arg)) {
    for (const auto& entry : stdfs::recursive_directory_iterator(arg)) {
      if (entry.is_regular_file()) out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end());
  } else if (stdfs::is_regular_file(arg)) {
    out.push_back(arg);
  }
  return out;
}

const tarvo::fuzz::ReplayTarget* target_named(const char* name) {
  for (const auto& target : tarvo::fuzz::replay_targets()) {
    if (std::strcmp(target.name, name) == 0) return &target;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const auto* target = argc > 1 ? target_named(argv[1]) : nullptr;
  if (target == nullptr) {
    std::fprintf(stderr, "usage: fuzz_replay <target> <input>...; targets:");
    for (const auto& known : tarvo::fuzz::replay_targets()) std::fprintf(stderr, " %s", known.name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  // The target sees the command line a libFuzzer program of its own would.
  --argc;
  ++argv;
  if (target->initialize) target->initialize(&argc, &argv);
  size_t count = 0;
  for (int i = 1; i < argc; ++i) {
    for (const auto& path : inputs_of(argv[i])) {
      std::ifstream file(path, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      std::fprintf(stderr, "%s\n", path.c_str());
      // A copy of its own, so that reading past the input is a sanitizer report.
      std::vector<uint8_t> copy(bytes.begin(), bytes.end());
      target->test_one_input(copy.data(), copy.size());
      ++count;
    }
  }
  std::fprintf(stderr, "replayed %zu inputs\n", count);
  return count == 0 ? 1 : 0;
}
