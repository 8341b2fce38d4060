/*
 * Turns a project identifier and a paging request into one sorted page of memory files. The
 * identifier is resolved to a working folder through the database, that folder to a memory folder
 * on disk, and the whole walk is sorted before the page is cut from it.
 */
#include <algorithm>

#include "memory_explorer/database.h"
#include "memory_explorer/files/files.h"
#include "memory_explorer/paging.h"
#include "memory_explorer/paths/paths.h"

namespace tarvo::memory_explorer {

Result<MemoryFilePage> list_memory_files_in(const VundMemorySource& source, std::string_view cwd,
                                            std::optional<uint32_t> offset, std::optional<uint32_t> limit) {
  const auto project_folder = TRY(project_memory_root(source.memories_dir, cwd));
  MemoryFilePage page;
  page.offset = page_offset(offset);
  page.limit = page_size(limit);
  // The page already holds its offset and limit, so the early return below still echoes them, with
  // a total of 0.
  auto folder = safe_memory_root(source.memories_root, source.memories_dir, project_folder);
  // A project the agent has not written memory files for yet.
  if (!folder && folder.error() == texts::kFolderMissing) return page;
  if (!folder) return fail(std::move(folder).error());

  auto collected = TRY(collect_memory_files(*folder));
  // Sorted by bytes, so "B.md" precedes "a.md". Different names can become the same lossy path;
  // the stable sort leaves those in walk order.
  std::stable_sort(collected.files.begin(), collected.files.end(),
                   [](const MemoryFileSummary& a, const MemoryFileSummary& b) {
                     return a.relative_path < b.relative_path;
                   });
  page.total = collected.files.size();
  page.has_more = page.offset + page.limit < page.total;
  page.truncated = collected.truncated;
  // With offset 100, limit 50 and 120 files, this copies 100 to 119 and `has_more` is false. An
  // offset past the end gives no files but keeps the total.
  for (uint64_t i = page.offset; i < std::min(page.offset + page.limit, page.total); ++i) {
    page.files.push_back(std::move(collected.files[i]));
  }
  return page;
}

Result<MemoryFilePage> list_memory_files_blocking(const std::optional<std::string>& binary,
                                                  std::string_view project_id, std::optional<uint32_t> offset,
                                                  std::optional<uint32_t> limit) {
  const auto source = TRY(active_source(binary));
  auto db = TRY(open_memory_db(source));
  const auto cwd = TRY(project_for_id(db, project_id));
  // The connection is no longer needed once the folder is known, so it is not held open during the
  // walk.
  db.close();
  return list_memory_files_in(source, cwd, offset, limit);
}

}  // namespace tarvo::memory_explorer
