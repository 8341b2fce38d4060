// The catalog database: start-up (data directory, schema, migrations) and
// the connection opener every operation uses.
//
//   auto state = TRY(init_catalog(app_paths));   // once, at start-up
//   auto db = TRY(open(state));                  // per operation, under the lock
#pragma once

#include <cstdint>
#include <string_view>

#include "catalog/state.h"
#include "registry/app.h"
#include "support/result.h"
#include "support/sqlite.h"

namespace tarvo::catalog {

inline constexpr int32_t kSchemaVersion = 12;
inline constexpr const char* kDatabaseFile = "workspace.sqlite3";
inline constexpr const char* kDefaultProjectFolder = "Workspace";

// Finds and creates the data directory, opens (creating) the database, reads
// its schema version and, only when a migration is due, runs the schema
// batch and the migrations in a write transaction. The error is the failing
// step's own text (the desktop's, the operating system's or the database's).
Result<CatalogState> init_catalog(const AppPaths& paths);

// The state registered when init_catalog failed: the application starts
// anyway and every catalog operation answers kCatalogOpenFailed + `error`.
CatalogState unavailable_catalog(std::string error);

// A connection for one operation: foreign keys on, WAL, 5 s busy time-out;
// the state's change watch is kept open beside it.
Result<sqlite::Db> open(const CatalogState& state);

// Creates the schema's and the migrations' indexes, the message index
// (message_index.h) and the revision triggers (message_revision.h), where
// missing: a restored catalog may come without them. After the migrations.
Status ensure_indexes(sqlite::Db& db);

// Brings a database of schema version `version` up to kSchemaVersion.
Status migrate_connection(sqlite::Db& db, int32_t version);

// Adds `column` to `table` unless a column of that name exists. `table` is
// always one of our own table names, never outside input.
Status ensure_column(sqlite::Db& db, std::string_view table, std::string_view column, std::string_view definition);

}  // namespace tarvo::catalog
