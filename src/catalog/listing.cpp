#include "catalog/listing.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "catalog/database.h"
#include "catalog/message_index.h"
#include "support/text.h"

namespace tarvo::catalog {

namespace {

constexpr int64_t kDayMs = 86'400'000;

// SQLite refuses longer LIKE patterns ("LIKE or GLOB pattern too complex").
constexpr size_t kLongestLikePattern = 50'000;
constexpr const char* kSearchTooLong = "O texto de busca é longo demais.";

struct Normalised {
  std::string q;
  std::string scope;
  std::string project_sort;
  std::string session_sort;
  std::string date_field;
  bool include_archived = false;
  std::optional<int64_t> cutoff;
};

Normalised normalise(const ListCatalogRequest& r, int64_t now) {
  Normalised n;
  n.q = text::to_lower(text::trim(r.query.value_or("")));
  n.scope = r.scope.value_or("all");
  n.include_archived = r.include_archived.value_or(false);
  n.date_field = r.date_field.value_or("session_updated");

  const std::string sort = r.sort.value_or("project_name_asc");
  std::string project_default = "name_asc";
  std::string session_default = "updated_desc";
  if (sort == "project_newest") {
    project_default = "created_desc";
  } else if (sort == "project_oldest") {
    project_default = "created_asc";
  } else if (sort == "project_name_desc") {
    project_default = "name_desc";
  } else if (sort == "session_oldest") {
    session_default = "updated_asc";
  }
  n.project_sort = r.project_sort.value_or(project_default);
  n.session_sort = r.session_sort.value_or(session_default);

  const std::string range = r.date_range.value_or("all");
  if (range == "7d") {
    n.cutoff = now - 7 * kDayMs;
  } else if (range == "30d") {
    n.cutoff = now - 30 * kDayMs;
  } else if (range == "today") {
    n.cutoff = now - kDayMs;
  }
  return n;
}

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// Sorts by a key with the id tie-break, always ascending on id.
template <class T, class Key>
void sort_by(std::vector<T>& items, Key key, bool descending) {
  using K = decltype(key(items.front()));
  std::vector<std::pair<K, size_t>> keyed;
  keyed.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) keyed.emplace_back(key(items[i]), i);
  std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return descending ? b.first < a.first : a.first < b.first;
    return items[a.second].id < items[b.second].id;
  });
  std::vector<T> out;
  out.reserve(items.size());
  for (auto& [k, i] : keyed) out.push_back(std::move(items[i]));
  items = std::move(out);
}

void sort_sessions(std::vector<SessionRecord>& sessions, const std::string& order) {
  if (sessions.empty()) return;
  if (order == "title_asc" || order == "title_desc") {
    sort_by(sessions, [](const SessionRecord& s) { return text::to_lower(s.title); }, order == "title_desc");
  } else if (order == "created_desc" || order == "created_asc") {
    sort_by(sessions, [](const SessionRecord& s) { return s.created_at; }, order == "created_desc");
  } else {
    sort_by(sessions, [](const SessionRecord& s) { return s.updated_at; }, order != "updated_asc");
  }
}

void sort_projects(std::vector<ProjectRecord>& projects, const std::string& order) {
  if (projects.empty()) return;
  if (order == "created_desc" || order == "created_asc") {
    sort_by(projects, [](const ProjectRecord& p) { return p.created_at; }, order == "created_desc");
  } else if (order == "updated_desc" || order == "updated_asc") {
    sort_by(projects, [](const ProjectRecord& p) { return p.updated_at; }, order == "updated_desc");
  } else {
    sort_by(projects, [](const ProjectRecord& p) { return text::to_lower(p.name); }, order == "name_desc");
  }
}

// The pattern is not escaped: a % or _ in the query is a wildcard here.
Result<std::unordered_set<std::string>> message_matches(sqlite::Db& db, const std::string& q) {
  if (q.size() + 2 > kLongestLikePattern) return fail(kSearchTooLong);
  return sessions_with_message_matching(db, "%" + q + "%");
}

Result<std::vector<ClientSpace>> read_spaces(sqlite::Db& db) {
  auto stmt = TRY(db.prepare("SELECT id, name, created_at FROM client_spaces ORDER BY name COLLATE NOCASE, id"));
  std::vector<ClientSpace> spaces;
  while (TRY(stmt.step())) {
    ClientSpace space;
    space.id = TRY(stmt.text(0));
    space.name = text::lossy_utf8(TRY(stmt.text(1)));
    space.created_at = TRY(stmt.integer(2));
    spaces.push_back(std::move(space));
  }
  return spaces;
}

// The request's filter as the listing applies it.
struct Filter {
  Normalised n;
  bool has_query = false;
  std::unordered_set<std::string> matches;  // sessions whose messages hold the query
  bool cutoff_on_projects = false;
  bool cutoff_on_sessions = false;
  // Whether the catalog keeps its message counts (else they are counted).
  bool kept_counts = false;
};

Result<Filter> make_filter(sqlite::Db& db, const ListCatalogRequest& request, int64_t now) {
  Filter f;
  f.n = normalise(request, now);
  f.has_query = !f.n.q.empty();
  if (f.has_query && f.n.scope != "projects") f.matches = TRY(message_matches(db, f.n.q));
  f.cutoff_on_projects = f.n.cutoff && f.n.date_field.starts_with("project_");
  f.cutoff_on_sessions = f.n.cutoff && !f.cutoff_on_projects && f.n.date_field.starts_with("session_");
  f.kept_counts = TRY(has_message_index(db));
  return f;
}

bool project_in_range(const Filter& f, const ProjectRecord& project) {
  if (project.archived_at && !f.n.include_archived) return false;
  if (!f.cutoff_on_projects) return true;
  const int64_t t = f.n.date_field == "project_created" ? project.created_at : project.updated_at;
  return t >= *f.n.cutoff;
}

// The project's sessions, archived ones included. A cutoff on a session
// time goes into the query too, so that the sessions it leaves out are not
// read (on updated_at, helped by idx_sessions_project_updated); a stored
// time that is not an integer is still read, to fail as it fails without a
// cutoff.
Result<std::vector<SessionRecord>> read_sessions(sqlite::Db& db, const Filter& f, std::string_view project_id) {
  if (!f.cutoff_on_sessions) {
    return f.kept_counts ? fetch_sessions_kept_counts(db, project_id) : fetch_sessions(db, project_id);
  }
  const std::string column = f.n.date_field == "session_created" ? "s.created_at" : "s.updated_at";
  const std::string sql = std::string(f.kept_counts ? kSessionQueryKeptCounts : kSessionQuery) +
                          " WHERE s.project_id = ?1 AND (typeof(" + column + ") <> 'integer' OR " + column + " >= ?2)";
  auto stmt = TRY(db.cached(sql));
  stmt.bind(1, project_id).bind(2, *f.n.cutoff);
  std::vector<SessionRecord> out;
  while (TRY(stmt.step())) out.push_back(TRY(row_to_session(stmt)));
  return out;
}

// The project's sessions that the filter keeps, sorted; nullopt when the
// project is not listed.
Result<std::optional<std::vector<SessionRecord>>> listed_sessions(sqlite::Db& db, const Filter& f,
                                                                   const ProjectRecord& project,
                                                                   bool project_matches) {
  const Normalised& n = f.n;
  std::vector<SessionRecord> sessions = TRY(read_sessions(db, f, project.id));
  if (!n.include_archived) std::erase_if(sessions, [](const SessionRecord& s) { return s.archived_at.has_value(); });
  if (f.cutoff_on_sessions) {
    const bool created = n.date_field == "session_created";
    std::erase_if(sessions, [&](const SessionRecord& s) { return (created ? s.created_at : s.updated_at) < *n.cutoff; });
  }
  auto keep_matching_sessions = [&] {
    std::erase_if(sessions, [&](const SessionRecord& s) {
      return !(contains(text::to_lower(s.title), n.q) || f.matches.contains(s.id));
    });
  };
  const std::optional<std::vector<SessionRecord>> none;
  if (n.scope == "sessions") {
    if (f.cutoff_on_sessions && sessions.empty()) return none;
    if (f.has_query) {
      keep_matching_sessions();
      if (sessions.empty()) return none;
    }
  } else if (n.scope == "projects") {
    // Every project that reaches here matches.
  } else if (n.scope == "all") {
    if (f.has_query && !project_matches) {
      keep_matching_sessions();
      if (sessions.empty()) return none;
    }
  } else if (f.has_query && !project_matches) {
    // An unknown scope lists a project that does not match even when none
    // of its sessions does.
    keep_matching_sessions();
  }
  sort_sessions(sessions, n.session_sort);
  return std::optional(std::move(sessions));
}

}  // namespace

CatalogListing listing_answer(CatalogSnapshot snapshot) {
  return {.projects = std::move(snapshot.projects),
          .spaces = std::move(snapshot.spaces),
          .project_count = snapshot.project_count,
          .session_count = snapshot.session_count,
          .unchanged = std::nullopt,
          .version = std::nullopt};
}

CatalogListing listing_answer(VersionedListing listing) {
  CatalogListing out = listing.snapshot ? listing_answer(std::move(*listing.snapshot)) : CatalogListing{};
  if (!listing.snapshot) out.unchanged = true;
  out.version = std::move(listing.version);
  return out;
}

namespace {

// Up to this many projects asked for by id are read by id (one bound value
// each, well inside SQLite's limit); more are picked out of the whole scan.
constexpr size_t kProjectsById = 256;

Result<CatalogSnapshot> list_on(const CatalogState& state, sqlite::Db& db, ListCatalogRequest request) {
  // The listing reads each page about once on a connection that lives for
  // this call only: a small page cache is reused as it goes, where the
  // default one would grow (and fault in) megabytes of fresh memory on every
  // call. A memory-mapped read is slower still here, page faults costing
  // more than the reads they replace.
  TRYV(db.exec("PRAGMA cache_size = -512;"));
  // A listing of a few projects (those a change touched) reads only their
  // rows, not every project's: after a rename in a catalog of thousands of
  // projects that was most of the listing's time.
  std::string sql(kProjectColumns);
  const auto& ids = request.project_ids;
  const bool by_id = ids && ids->size() <= kProjectsById;
  if (by_id) {
    sql += ids->empty() ? " WHERE 0" : " WHERE id IN (";
    for (size_t i = 0; i < ids->size(); ++i) sql += (i ? ", ?" : "?") + std::to_string(i + 1);
    if (!ids->empty()) sql += ")";
  }
  auto projects = TRY(db.prepare(sql));
  if (by_id) {
    for (size_t i = 0; i < ids->size(); ++i) projects.bind(static_cast<int>(i + 1), (*ids)[i]);
  }
  const Filter f = TRY(make_filter(db, request, state.now_ms()));

  std::optional<std::unordered_set<std::string>> only;
  if (ids) only.emplace(ids->begin(), ids->end());

  CatalogSnapshot snapshot;
  while (TRY(projects.step())) {
    ProjectRecord project = TRY(row_to_project(projects));
    if (only && !only->contains(project.id)) continue;
    if (!project_in_range(f, project)) continue;
    const bool project_matches = !f.has_query || contains(text::to_lower(project.name), f.n.q) ||
                                 contains(text::to_lower(project.folder_path), f.n.q);
    // A search of projects alone skips the others without reading their sessions.
    if (f.n.scope == "projects" && !project_matches) continue;
    auto sessions = TRY(listed_sessions(db, f, project, project_matches));
    if (!sessions) continue;
    project.sessions = std::move(*sessions);
    project.folder_available = folder_available(project.folder_path);
    snapshot.projects.push_back(std::move(project));
  }

  sort_projects(snapshot.projects, f.n.project_sort);
  snapshot.project_count = snapshot.projects.size();
  for (const auto& p : snapshot.projects) snapshot.session_count += p.sessions.size();
  snapshot.spaces = TRY(read_spaces(db));
  return snapshot;
}

// The catalog's change version and, after it, a hash of the projects whose
// folder is missing: a folder removed or put back elsewhere changes what a
// listing shows without any commit.
Result<std::optional<std::string>> listing_version(const CatalogState& state, sqlite::Db& db) {
  if (!state.changes) return std::optional<std::string>();
  auto version = state.changes->version(state.database_path);
  if (!version) return version;
  uint64_t hash = 14695981039346656037ULL;  // FNV-1a over the ids, each ended by a zero byte
  auto projects = TRY(db.prepare(kProjectColumns));
  while (TRY(projects.step())) {
    const ProjectRecord project = TRY(row_to_project(projects));
    if (folder_available(project.folder_path)) continue;
    for (const char c : project.id + '\0') hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  }
  char tail[20];
  std::snprintf(tail, sizeof tail, ".%016llx", static_cast<unsigned long long>(hash));
  return std::optional<std::string>(*version + tail);
}

void write_snapshot_keys(json::TextWriter& out, const CatalogSnapshot& snapshot) {
  out.key("projects").begin_array();
  for (const auto& p : snapshot.projects) write_json(out, p);
  out.end_array();
  out.key("spaces").begin_array();
  for (const auto& s : snapshot.spaces) write_json(out, s);
  out.end_array();
  out.key("projectCount").unsigned_integer(snapshot.project_count);
  out.key("sessionCount").unsigned_integer(snapshot.session_count);
}

}  // namespace

Result<CatalogSnapshot> list_catalog_blocking(const CatalogState& state, ListCatalogRequest request) {
  auto db = TRY(open(state));
  return list_on(state, db, std::move(request));
}

Result<VersionedListing> list_catalog_since(const CatalogState& state, ListCatalogRequest request,
                                            const std::string& since) {
  auto db = TRY(open(state));
  // Read before the listing: a commit while it runs moves the next version.
  VersionedListing out{.snapshot = std::nullopt, .version = TRY(listing_version(state, db))};
  if (out.version && *out.version == since) return out;
  out.snapshot = TRY(list_on(state, db, std::move(request)));
  return out;
}

void write_json(json::TextWriter& out, const CatalogSnapshot& snapshot) {
  out.begin_object();
  write_snapshot_keys(out, snapshot);
  out.end_object();
}

void write_json(json::TextWriter& out, const VersionedListing& listing) {
  out.begin_object();
  if (listing.snapshot) {
    write_snapshot_keys(out, *listing.snapshot);
  } else {
    out.key("unchanged").boolean(true);
  }
  out.key("version").opt_string(listing.version);
  out.end_object();
}

}  // namespace tarvo::catalog
