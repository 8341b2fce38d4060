// list_catalog: the front end's read of the whole catalog, filtered and
// sorted in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog/records.h"
#include "catalog/state.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::catalog {

struct ListCatalogRequest {
  std::optional<std::string> query;
  std::optional<std::string> scope;
  std::optional<std::string> sort;
  std::optional<std::string> project_sort;
  std::optional<std::string> session_sort;
  std::optional<bool> include_archived;
  std::optional<std::string> date_range;
  std::optional<std::string> date_field;
  // Only these projects (the ones a change touched), filtered and sorted as
  // in the full listing; the counts are of what is listed.
  std::optional<std::vector<std::string>> project_ids;
};

// The command's arguments. `sinceVersion`: the version of the caller's last
// listing; the answer then carries the current one, and no snapshot when
// nothing moved since.
struct ListCatalogArgs {
  ListCatalogRequest request;
  std::optional<std::string> since_version;
};

struct CatalogSnapshot {
  std::vector<ProjectRecord> projects;
  std::vector<ClientSpace> spaces;
  uint64_t project_count = 0;
  uint64_t session_count = 0;
};

// The snapshot written straight to text (the answer is the largest there
// is): the bytes kCatalogListing writes of listing_answer(snapshot).
void write_json(json::TextWriter& out, const CatalogSnapshot& snapshot);

// Reads the catalog; writes nothing. Runs under the catalog lock.
Result<CatalogSnapshot> list_catalog_blocking(const CatalogState& state, ListCatalogRequest request);

// A listing asked for with the version of an earlier one: no snapshot when
// nothing it shows can have moved since, and the version it was made at
// (none when that cannot be told, so that every later ask lists again).
struct VersionedListing {
  std::optional<CatalogSnapshot> snapshot;
  std::optional<std::string> version;
};

// The version covers every commit to the catalog, by this process or
// another, and which project folders exist; what moves with the clock (a
// date range) is the caller's to list again.
Result<VersionedListing> list_catalog_since(const CatalogState& state, ListCatalogRequest request,
                                            const std::string& since);

// The snapshot's keys followed by "version", or {"unchanged":true,"version":…}.
void write_json(json::TextWriter& out, const VersionedListing& listing);

// The listing's answer as one record: a snapshot's keys, or `unchanged`
// alone when nothing moved; `version` only when the caller gave one.
// write_json writes it; this declares it and writes it the slow way.
struct CatalogListing {
  std::optional<std::vector<ProjectRecord>> projects;
  std::optional<std::vector<ClientSpace>> spaces;
  std::optional<uint64_t> project_count;
  std::optional<uint64_t> session_count;
  std::optional<bool> unchanged;
  std::optional<std::optional<std::string>> version;
};

constexpr auto kCatalogListing = record<CatalogListing>(
    "CatalogListing", omissible("projects", &CatalogListing::projects, kProjectRecord),
    omissible("spaces", &CatalogListing::spaces, kClientSpace),
    omissible("projectCount", &CatalogListing::project_count),
    omissible("sessionCount", &CatalogListing::session_count), omissible("unchanged", &CatalogListing::unchanged),
    omissible("version", &CatalogListing::version));

CatalogListing listing_answer(CatalogSnapshot snapshot);
CatalogListing listing_answer(VersionedListing listing);

}  // namespace tarvo::catalog
