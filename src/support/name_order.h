// The order in which MCP servers, import candidates, skills and pipeline
// programs are listed: names compared by their full Unicode lower-case
// forms, byte by byte (a name that is a prefix of the other first), in a
// stable sort, so names equal in lower case keep their given order.
//
//   sort_by_name_order(rows, [](const Row& r) -> const std::string& { return r.name; });
#pragma once

#include <algorithm>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo {

// The key a name is compared by.
std::string name_order_key(std::string_view name);

// True when `a` comes strictly before `b`.
bool name_order_less(std::string_view a, std::string_view b);

// Stable sort of `items` by the name that `name_of(item)` gives; each name
// is lower-cased once.
template <class T, class NameOf>
void sort_by_name_order(std::vector<T>& items, NameOf name_of) {
  std::vector<std::string> keys;
  keys.reserve(items.size());
  for (const T& item : items) keys.push_back(name_order_key(name_of(item)));
  std::vector<size_t> order(items.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (size_t i : order) sorted.push_back(std::move(items[i]));
  items = std::move(sorted);
}

}  // namespace tarvo
