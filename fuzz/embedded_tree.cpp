// materialize_tree with trees of fuzzed paths and contents, twice in a row
// (the second time over the first one's folder): nothing is ever written
// outside the base folder, a failed publication leaves no staging folder
// behind, and a folder it answers holds exactly the tree.
//
// Input: up to two trees, each a count byte and that many (path, content)
// text pairs.
#include <sys/stat.h>

#include <vector>

#include "embedded_tree/embedded_tree.h"
#include "fuzz_support.h"

namespace {

namespace stdfs = std::filesystem;
namespace tree = tarvo::embedded_tree;
using tarvo::fuzz::shown;

struct Tree {
  std::vector<std::string> storage;
  tree::FileMap map;
};

Tree read_tree(tarvo::fuzz::Input& in) {
  Tree t;
  const size_t count = in.below(9);
  t.storage.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    t.storage.emplace_back(in.text(64));
    const std::string& path = t.storage.back();
    t.storage.emplace_back(in.text(64));
    t.map.emplace(path, t.storage.back());
  }
  return t;
}

std::string described(const tree::FileMap& map) {
  std::string out;
  for (const auto& [path, bytes] : map) out += shown(path) + " ";
  return out;
}

// Every entry below `root`, links not followed.
std::vector<stdfs::path> everything_below(const stdfs::path& root) {
  std::vector<stdfs::path> out;
  std::error_code ec;
  for (auto it = stdfs::recursive_directory_iterator(root, ec); !ec && it != stdfs::recursive_directory_iterator();
       it.increment(ec)) {
    out.push_back(it->path());
  }
  return out;
}

void check_publication(const stdfs::path& root, const stdfs::path& base, const Tree& t) {
  const auto published = tree::materialize_tree(base, "tree-1.0.0", t.map, "a árvore");
  for (const auto& entry : everything_below(root)) {
    const auto relative = entry.lexically_relative(base);
    FUZZ_CHECK(!relative.empty() && *relative.begin() != "..",
               "wrote " << entry << " outside the base for " << described(t.map));
  }
  // Only the base's own entries: a walk of the whole tree cost more than
  // the publication itself.
  std::error_code ec;
  for (const auto& entry : stdfs::directory_iterator(base, ec)) {
    FUZZ_CHECK(entry.path().filename().string().find(".staging-") == std::string::npos,
               "staging folder left behind: " << entry.path());
  }
  if (published) {
    FUZZ_CHECK(published->parent_path() == base, "answered " << *published << " outside the base");
    FUZZ_CHECK(tree::tree_matches(*published, t.map, "a árvore"), "answered folder differs from the tree");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  const Tree first = read_tree(in);
  const Tree second = read_tree(in);

  const stdfs::path root = tarvo::fuzz::scratch_dir() / "trees";
  const stdfs::path base = root / "base";
  std::error_code ec;
  stdfs::remove_all(root, ec);
  stdfs::create_directories(root);
  ::chmod(root.c_str(), 0700);

  check_publication(root, base, first);
  check_publication(root, base, second);
  return 0;
}
