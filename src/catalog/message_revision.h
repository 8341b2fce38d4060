// What moves a conversation's revision (sessions.messages_revision, which a
// save names: messages.h) whoever changes its messages: triggers on
// messages give the session a row is added to, taken from or changed in a
// new random revision, for every writer of the file (an older build sharing
// the catalog, the sqlite3 tool, another program), since they live in the
// database itself. A save of ours sets its own revision after its rows, the
// one it answers, and holds the triggers off its session while it writes
// them (hold_revision_for_save), which spares it one write per row.
//
// A message moved to another session moves both. As with the message index
// (message_index.h), a row that an INSERT OR REPLACE removes moves its
// session only where recursive triggers are on. A catalog that lacks them
// (made before them, or a copy made before them put back) gets them when
// it is opened at start or restored; getting them moves no revision.
//
//   TRYV(ensure_revision_triggers(db));            // start-up, restore
#pragma once

#include <string_view>

#include "support/result.h"
#include "support/sqlite.h"

namespace tarvo::catalog {

// Creates the triggers where any is missing (all of them again, in a
// savepoint of its own: all or nothing). Nothing is written when all are
// there. The sessions table must have its messages_revision column.
Status ensure_revision_triggers(sqlite::Db& db);

// Whether all the triggers are there.
Result<bool> has_revision_triggers(sqlite::Db& db);

// For a save that sets the session's revision itself: within its write
// transaction, before it writes the rows, so that the triggers leave the
// revision to it. The value held meanwhile is replaced before the commit.
Status hold_revision_for_save(sqlite::Db& db, std::string_view session_id);

}  // namespace tarvo::catalog
