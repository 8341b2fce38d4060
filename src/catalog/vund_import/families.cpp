/*
 * Groups session files into families by following each file's parent reference. It first indexes
 * the positions by path key and by session id, then joins each file to its parent's set, and last
 * collects the sets by root. References may form chains or loops, since only membership of a set
 * matters.
 */
#include "catalog/vund_import/families.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <unordered_map>

#include "support/text.h"

namespace tarvo::catalog::vund_import {

namespace {

class UnionFind {
 public:
  explicit UnionFind(size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), size_t{0}); }

  // Path halving: every element passed on the way points to its grandparent.
  size_t find(size_t x) {
    while (parent_[x] != x) {
      parent_[x] = parent_[parent_[x]];
      x = parent_[x];
    }
    return x;
  }

  // The root of `child`'s set goes under the root of `parent`'s set.
  void join(size_t child, size_t parent) {
    const size_t a = find(child);
    const size_t b = find(parent);
    if (a != b) parent_[a] = b;
  }

 private:
  std::vector<size_t> parent_;
};

}  // namespace

std::string path_reference_key(std::string_view text) {
  std::string key = text::trim(text);
  std::replace(key.begin(), key.end(), '/', '\\');
  return key;
}

std::vector<std::vector<size_t>> family_groups(const std::vector<std::string>& path_texts,
                                               const std::vector<std::optional<SessionLink>>& links) {
  const size_t n = path_texts.size();
  std::unordered_map<std::string, size_t> by_path;
  // Of two texts with one key the later position wins here, while emplace below keeps the first
  // file for an id.
  for (size_t i = 0; i < n; ++i) by_path[path_reference_key(path_texts[i])] = i;
  std::unordered_map<std::string, size_t> by_id;
  for (size_t i = 0; i < n; ++i) {
    if (links[i]) by_id.emplace(links[i]->session_id, i);
  }

  UnionFind sets(n);
  for (size_t i = 0; i < n; ++i) {
    if (!links[i] || !links[i]->parent) continue;
    const std::string& reference = *links[i]->parent;
    std::optional<size_t> parent;
    if (auto it = by_id.find(reference); it != by_id.end()) {
      parent = it->second;
    } else if (auto at = by_path.find(path_reference_key(reference)); at != by_path.end()) {
      parent = at->second;
    }
    // With file 1 naming file 0 and file 2 naming file 1, find(1) answers 0 and all three share
    // root 0.
    if (parent) sets.join(i, *parent);
  }

  // An ordered map, so that the groups come out by ascending root position.
  std::map<size_t, std::vector<size_t>> groups;
  for (size_t i = 0; i < n; ++i) groups[sets.find(i)].push_back(i);
  std::vector<std::vector<size_t>> out;
  out.reserve(groups.size());
  for (auto& [root, members] : groups) out.push_back(std::move(members));
  return out;
}

}  // namespace tarvo::catalog::vund_import
