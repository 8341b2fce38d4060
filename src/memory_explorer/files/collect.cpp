/*
 * Walks a project's memory folder and describes each file whose extension is accepted, without
 * opening the files themselves. Folders wait on an explicit stack, and each carries its depth and
 * its path relative to the start, from which the summaries take their path and category. A folder
 * that cannot be listed or an entry that cannot be inspected fails the whole walk, while reaching
 * the entry cap returns what was found so far, marked as truncated.
 */
#include <sys/stat.h>

#include <array>
#include <limits>

#include "memory_explorer/fail_text.h"
#include "memory_explorer/files/files.h"
#include "support/folder.h"
#include "support/fs.h"
#include "support/text.h"

namespace tarvo::memory_explorer {

namespace {

// Entries must be lower case, because the comparison folds the file's extension and not these.
constexpr std::array<std::string_view, 7> kExtensions = {"md", "mdx", "txt", "yml", "json", "yaml", "jsonl"};
// Compared with the whole relative path, so "memory.md" at the top matches but "notes/memory.md"
// is a plain memory file.
constexpr std::array<std::string_view, 3> kProjectMemoryFiles = {"memory.md", "learned.md", "memory_summary.md"};

struct Pending {
  stdfs::path path;
  std::string relative;  // bytes below the project folder, "/"-joined
  int depth = 0;
};

// The category is taken from the cleaned path, after bad bytes and backslashes are replaced, so it
// agrees with the path the caller sees. A file over the size limit is still listed, with
// `readable` false.
MemoryFileSummary summarize(const std::string& relative, const struct stat& info) {
  MemoryFileSummary file;
  file.relative_path = text::lossy_utf8(relative);
  for (char& c : file.relative_path) {
    if (c == '\\') c = '/';
  }
  file.category = memory_file_category(file.relative_path);
  file.size_bytes = static_cast<uint64_t>(info.st_size);
  if (info.st_mtim.tv_sec >= 0) file.modified_at = static_cast<int64_t>(info.st_mtim.tv_sec);
  file.readable = file.size_bytes <= kMaxMemoryFileBytes;
  return file;
}

}  // namespace

std::string memory_file_category(std::string_view relative_path) {
  std::string lower = text::to_lower(relative_path);
  for (char& c : lower) {
    if (c == '\\') c = '/';
  }
  if (lower.starts_with("rollout_summaries/")) return "rollout-summary";
  if (lower.starts_with("skills/")) return "skill";
  for (auto name : kProjectMemoryFiles) {
    if (lower == name) return "project-memory";
  }
  return "memory-file";
}

// The last dot decides: "a.md.txt" counts as txt, "a.md.bak" is refused, and "notes." has an empty
// extension that matches nothing.
bool is_memory_file_name(std::string_view name) {
  const size_t dot = name.rfind('.');
  // A name whose only dot leads it (".md") has no extension.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view extension = name.substr(dot + 1);
  if (!text::is_valid_utf8(extension)) return false;
  for (auto accepted : kExtensions) {
    if (extension.size() != accepted.size()) continue;
    bool same = true;
    for (size_t i = 0; i < extension.size() && same; ++i) {
      char c = extension[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == accepted[i];
    }
    if (same) return true;
  }
  return false;
}

Result<CollectedFiles> collect_memory_files(const stdfs::path& folder) {
  CollectedFiles out;
  std::vector<Pending> stack{{folder, "", 0}};
  uint64_t entries = 0;
  while (!stack.empty()) {
    // Moved out before the pop, since the pushes further down may reallocate the stack and would
    // leave a reference dangling.
    const Pending current = std::move(stack.back());
    stack.pop_back();
    // Opened from "/" without following a link (the canonical folder and
    // the folders found in it hold none): a folder swapped for one after it
    // was looked at, or any folder above it, is not listed through it.
    auto opened = fs::open_canonical_folder(current.path);
    if (!opened) return err(texts::kListFailed);
    auto dir = fs::Folder::open_at(opened->get(), ".", fs::Links::refuse);
    if (!dir) return err(texts::kListFailed);
    while (true) {
      auto entry = dir->next();
      if (!entry) return err(texts::kListFailed);
      if (!*entry) break;
      const std::string& name = (*entry)->name;
      if (entries < std::numeric_limits<uint64_t>::max()) ++entries;
      // The count spans all folders of the walk and includes subfolders and files of other types,
      // so the cap bounds the work done and not the files returned. The 5001st entry ends the
      // walk.
      if (entries > kMaxWalkEntries) {
        out.truncated = true;
        return out;
      }
      const auto status = dir->status(**entry);
      if (!status) return err(texts::kInspectFailed);
      const struct stat& info = *status;
      std::string relative = current.relative.empty() ? std::string(name) : current.relative + "/" + std::string(name);
      if (S_ISDIR(info.st_mode)) {
        // The start has depth 0, so a folder at depth 8 is still listed but its subfolders are not
        // entered; this does not set `truncated`.
        if (current.depth < kMaxWalkDepth) stack.push_back({current.path / name, std::move(relative), current.depth + 1});
      } else if (S_ISREG(info.st_mode) && is_memory_file_name(name)) {
        out.files.push_back(summarize(relative, info));
      }
    }
  }
  return out;
}

}  // namespace tarvo::memory_explorer
