// What the catalog keeps beside the messages, so that a listing neither
// counts nor scans them:
// - session_message_counts: how many message rows each session id owns
//   (what COUNT(*) over messages with that session_id answers);
// - messages_search: a trigram index (FTS5, contentless) of every message's
//   payload text as lower() makes it, keyed by the message's rowid.
// Triggers on messages keep both in step with every insert, delete and
// update, by any connection of any process, since they live in the database
// itself (a row that an INSERT OR REPLACE removes fires them only where
// recursive triggers are on, as SQLite has it; nothing here writes so). A
// catalog that lacks them (made before them, or a copy made before them put
// back) has them built from its messages once, when it is opened at start
// or restored.
//
// The index only narrows a search: what it finds is decided by the same
// LIKE over the payload as a search without it, so the answers are the
// same. It relies on the messages' rowids staying what they were when
// indexed, as SQLite keeps them through VACUUM and backups.
//
//   TRYV(ensure_message_index(db));                 // start-up, restore
//   if (TRY(has_message_index(db))) ...             // a reader, per operation
//   auto ids = TRY(sessions_with_message_matching(db, "%" + q + "%"));
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "support/result.h"
#include "support/sqlite.h"

namespace tarvo::catalog {

// Creates whatever of the counts, the index and their triggers is missing
// and fills them from the messages, in a savepoint of its own: all or
// nothing. Nothing is written when all are there.
Status ensure_message_index(sqlite::Db& db);

// Whether the counts, the index and all their triggers are there (a file
// put in place by another program may come without them).
Result<bool> has_message_index(sqlite::Db& db);

// The index query that narrows a search for lower(payload) LIKE `pattern`
// (no ESCAPE) to messages holding every trigram of its literal runs; none
// when it cannot narrow it (no run of three characters, or a character the
// LIKE reads differently from the index). Exposed for tests.
std::optional<std::string> trigram_query(std::string_view pattern);

// The ids of the sessions owning a message whose lower(payload) is LIKE
// `pattern`: through the index where it narrows the search and is there,
// else by reading every payload. The same set either way.
Result<std::unordered_set<std::string>> sessions_with_message_matching(sqlite::Db& db, std::string_view pattern);

}  // namespace tarvo::catalog
