/*
 * Builds the explorer's project page by joining two lists on the folder key: the working folders
 * found in the agent's memory database and the projects of the local catalog. The catalog is read
 * first, on its own, and passed in as plain values, so listing needs no catalog connection. Each
 * database row becomes a candidate that is named, searched, checked on disk and sorted, and only
 * then is the page cut. A missing memory folder merely marks a project as unavailable, while a
 * failed database read or an unusable working folder fails the whole list.
 */
#include "memory_explorer/projects.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "memory_explorer/database.h"
#include "memory_explorer/identity.h"
#include "memory_explorer/paging.h"
#include "memory_explorer/paths/paths.h"
#include "support/sqlite.h"
#include "support/text.h"
#include "vund/agent_dirs.h"

namespace tarvo::memory_explorer {

namespace {

constexpr int kCatalogBusyTimeoutMs = 3000;

// The left join keeps projects that have no space, whose space name then reads as null. The id
// breaks ties between equal names, which also fixes which of two projects on one folder wins in
// the listing.
constexpr std::string_view kCatalogProjectsSql =
    "SELECT p.id, p.name, p.folder_path, p.space_id, s.name "
    "FROM projects p LEFT JOIN client_spaces s ON s.id = p.space_id "
    "WHERE p.archived_at IS NULL ORDER BY p.name COLLATE NOCASE, p.id";

// A summary with the keys it is sorted and searched by.
struct Candidate {
  MemoryProjectSummary summary;
  std::string lower_name;
};

std::string search_text(const std::optional<std::string>& query) {
  if (!query) return "";
  // Trimmed before the cut, so leading blanks do not use up the character limit. A blank query
  // ends up empty, which means no filter.
  return text::to_lower(text::take_chars(text::trim(*query), kMaxSearchChars));
}

// The memories folder is the same for every project of a page: it is
// proven once, and each project folder is proven beneath it.
class MemoryRootCheck {
 public:
  explicit MemoryRootCheck(const VundMemorySource& source)
      : source_(source), memories_(vund::validate_directory_chain(source.memories_root, source.memories_dir)) {}

  bool available(const stdfs::path& project_folder) const {
    // A memories folder that failed its check makes every project unavailable instead of failing
    // the page.
    if (!memories_) return false;
    auto project = vund::validate_directory_chain(source_.memories_root, project_folder);
    return project && path_begins_with(*project, *memories_);
  }

 private:
  // Held by reference, so the source must outlive the check.
  const VundMemorySource& source_;
  Result<stdfs::path> memories_;
};

}  // namespace

Result<std::vector<MemoryExplorerProject>> memory_explorer_projects(const catalog::CatalogState& state) {
  // With create off, a missing catalog is an error instead of a new empty file.
  auto db = TRY_CONTEXT(sqlite::Db::open_file(state.database_path, {.create = false, .read_only = true, .uri = false}),
                        texts::kCatalogReadFailed);
  // Lets a read wait up to three seconds for another connection's lock before it fails.
  TRYV_CONTEXT(db.exec("PRAGMA busy_timeout = " + std::to_string(kCatalogBusyTimeoutMs)),
               texts::kCatalogPrepareFailed);
  TRYV_CONTEXT(db.exec("PRAGMA query_only = 1"), texts::kCatalogProtectFailed);
  auto st = TRY(db.prepare(kCatalogProjectsSql));
  std::vector<MemoryExplorerProject> projects;
  while (TRY(st.step())) {
    projects.push_back(
        {TRY(st.text(0)), TRY(st.text(1)), TRY(st.text(2)), TRY(st.opt_text(3)), TRY(st.opt_text(4))});
  }
  return projects;
}

Result<MemoryProjectPage> list_memory_projects_in(const VundMemorySource& source,
                                                  const std::vector<MemoryExplorerProject>& catalog,
                                                  const MemoryProjectRequest& request) {
  auto db = TRY(open_memory_db(source));
  auto found = TRY(query_project_rows(db));
  db.close();

  const std::string search = search_text(request.query);
  // Later entries replace earlier ones: of two projects on one folder, the
  // last by name and id wins.
  std::unordered_map<std::string, const MemoryExplorerProject*> by_folder;
  by_folder.reserve(catalog.size());
  // The map points into the caller's vector, which must not change while the map is in use.
  for (const auto& project : catalog) by_folder[path_key(project.folder_path)] = &project;

  // Every working folder must name a memory folder, whatever the search.
  std::vector<stdfs::path> folders;
  folders.reserve(found.rows.size());
  // A blank or relative working folder ends the call here, even if the search would have hidden
  // it. Nothing is skipped, so folders[i] belongs to rows[i] in the loop below.
  for (const auto& row : found.rows) folders.push_back(TRY(project_memory_root(source.memories_dir, row.cwd)));

  const MemoryRootCheck roots(source);
  std::vector<Candidate> kept;
  kept.reserve(found.rows.size());
  for (size_t i = 0; i < found.rows.size(); ++i) {
    const ProjectRow& row = found.rows[i];
    const auto match = by_folder.find(path_key(row.cwd));
    const MemoryExplorerProject* project = match == by_folder.end() ? nullptr : match->second;

    Candidate c;
    MemoryProjectSummary& s = c.summary;
    s.name = project ? project->name : folder_name(row.cwd).value_or(std::string(texts::kUnnamedProject));
    s.location_label = short_location_label(row.cwd);
    c.lower_name = text::to_lower(s.name);
    if (!search.empty() && c.lower_name.find(search) == std::string::npos &&
        text::to_lower(s.location_label).find(search) == std::string::npos) {
      continue;
    }
    // Reached only by rows that pass the search, which spares the others the hash and the folder
    // check.
    s.project_id = opaque_project_id(row.cwd);
    if (project) {
      s.catalog_project_id = project->id;
      s.workspace_id = project->space_id;
      s.workspace_name = project->space_name;
    }
    s.registered = project != nullptr;
    s.thread_count = row.thread_count;
    s.memory_record_count = row.memory_records;
    s.memory_root_available = roots.available(folders[i]);
    kept.push_back(std::move(c));
  }

  // The project identifier settles equal names and labels, so entries keep their places from one
  // page request to the next.
  std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) {
    return std::tie(a.lower_name, a.summary.location_label, a.summary.project_id) <
           std::tie(b.lower_name, b.summary.location_label, b.summary.project_id);
  });

  MemoryProjectPage page;
  page.offset = page_offset(request.offset);
  page.limit = page_size(request.limit);
  page.total = kept.size();
  // With 120 matches and a limit of 50, offset 50 gives 100 < 120, so more follow, and entries 50
  // to 99 are returned. Offset 100 gives 150, so nothing follows and entries 100 to 119 are
  // returned. An offset past the total gives an empty page, not an error.
  page.has_more = page.offset + page.limit < page.total;
  page.truncated = found.truncated;
  for (uint64_t i = page.offset; i < std::min(page.offset + page.limit, page.total); ++i) {
    page.projects.push_back(std::move(kept[i].summary));
  }
  return page;
}

Result<MemoryProjectPage> list_memory_projects_blocking(const std::optional<std::string>& binary,
                                                        const std::vector<MemoryExplorerProject>& catalog,
                                                        const MemoryProjectRequest& request) {
  return list_memory_projects_in(TRY(active_source(binary)), catalog, request);
}

}  // namespace tarvo::memory_explorer
