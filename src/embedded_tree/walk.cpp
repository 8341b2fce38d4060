/*
 * Decides whether a folder on disk holds exactly a given tree by reading all its files into memory
 * and comparing them with the map. The walk recurses with `root` fixed, so keys stay relative to
 * the top folder at any depth. A failed walk counts as a mismatch, and its message goes no further
 * than tree_matches.
 */
#include <sys/stat.h>

#include "embedded_tree/embedded_tree.h"
#include "support/folder.h"
#include "support/fs.h"
#include "support/os_error.h"
#include "support/text.h"

namespace tarvo::embedded_tree {

namespace {

// Far beyond any carried file: a published copy holding more is no copy of
// ours, and is never read whole.
constexpr uint64_t kLargestTreeFile = 64u << 20;

// With root /c/t, the file /c/t/a/b.txt gets the key "a/b.txt".
std::string relative_key(const stdfs::path& root, const stdfs::path& file) {
  std::string key = text::lossy_utf8(file.lexically_relative(root).string());
  for (char& c : key) {
    if (c == '\\') c = '/';
  }
  return key;
}

// Compares path text only: for root /c/t, the file /c/u gives "../u" and is refused.
bool lies_below(const stdfs::path& root, const stdfs::path& file) {
  auto rel = file.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

// Empty folders add no key, so they never cause a mismatch. On failure `found` keeps what was
// gathered so far.
Status collect_tree_files(const stdfs::path& root, const stdfs::path& dir, FoundMap& found, std::string_view) {
  auto listing = fs::Folder::open(dir);
  if (!listing) return fail("listing " + dir.string() + ": " + os_error(listing.error()));
  while (true) {
    auto entry = listing->next();
    if (!entry) return fail("reading " + dir.string() + ": " + os_error(entry.error()));
    if (!*entry) return {};
    const auto path = dir / (*entry)->name;
    const auto status = listing->status(**entry);
    if (!status) return fail("inspecting " + path.string() + ": " + os_error(status.error()));
    const struct stat& st = *status;
    if (S_ISDIR(st.st_mode)) {
      TRYV(collect_tree_files(root, path, found, {}));
    } else if (S_ISREG(st.st_mode)) {
      if (!lies_below(root, path)) return fail(path.string() + " is outside " + root.string());
      auto key = relative_key(root, path);
      // Two files can share a key, since relative_key turns backslashes into slashes: a file named
      // "a\b" meets the file b in folder a.
      if (found.contains(key)) return fail("duplicate path " + key);
      auto bytes = fs::read_capped(path, kLargestTreeFile, fs::Links::refuse);
      if (!bytes) return fail("reading " + path.string() + ": " + bytes.error().text());
      found.emplace(std::move(key), std::move(*bytes));
    } else {
      return fail(path.string() + " is not a regular file or folder");
    }
  }
}

bool tree_matches(const stdfs::path& dir, const FileMap& entries, std::string_view label) {
  if (!fs::is_dir(dir)) return false;
  FoundMap found;
  if (!collect_tree_files(dir, dir, found, label)) return false;
  // Equal counts let the loop below check one direction only: if every entry is found and the
  // counts agree, no extra file can exist.
  if (found.size() != entries.size()) return false;
  for (const auto& [path, bytes] : entries) {
    auto it = found.find(path);
    if (it == found.end() || it->second != bytes) return false;
  }
  return true;
}

}  // namespace tarvo::embedded_tree
