#include "catalog/message_revision.h"

#include <array>
#include <string>

namespace tarvo::catalog {

namespace {

constexpr std::array<const char*, 3> kRevisionTriggers = {"messages_revised_on_insert", "messages_revised_on_delete",
                                                          "messages_revised_on_update"};

// What a save of ours holds as its session's revision while it writes the
// rows, inside its transaction, and replaces with its own before it
// commits: no other connection ever reads it, and neither our saves nor the
// triggers ever store it.
constexpr const char* kRevisionBeingSaved = "being saved";

// 128 random bits as hex: a revision is only ever compared whole, by the
// page and by the save, so its shape need not be our saves' UUIDs. Only
// SQLite's own functions, so that every connection of every build and tool
// can write. An update moves the revisions only when what a conversation is
// read from changes: its session, its order or its text. A session whose
// revision is held by a save of ours (kRevisionBeingSaved, spelt out) is
// left to the save, which sets its own once: each of its rows then costs a
// look-up instead of a write, about half of what the triggers would add to
// a save of 2,000 messages written again.
constexpr const char* kRevisionTriggersSql = R"sql(
CREATE TRIGGER messages_revised_on_insert AFTER INSERT ON messages BEGIN
  UPDATE sessions SET messages_revision = lower(hex(randomblob(16)))
    WHERE id = new.session_id AND messages_revision IS NOT 'being saved';
END;
CREATE TRIGGER messages_revised_on_delete AFTER DELETE ON messages BEGIN
  UPDATE sessions SET messages_revision = lower(hex(randomblob(16)))
    WHERE id = old.session_id AND messages_revision IS NOT 'being saved';
END;
CREATE TRIGGER messages_revised_on_update AFTER UPDATE ON messages
WHEN old.session_id IS NOT new.session_id OR old.ordinal IS NOT new.ordinal OR old.payload IS NOT new.payload BEGIN
  UPDATE sessions SET messages_revision = lower(hex(randomblob(16)))
    WHERE id IN (old.session_id, new.session_id) AND messages_revision IS NOT 'being saved';
END;
)sql";

Result<int64_t> revision_triggers_present(sqlite::Db& db) {
  auto stmt = TRY(db.prepare(
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'messages' AND name IN (?1, ?2, ?3)"));
  int i = 1;
  for (const char* name : kRevisionTriggers) stmt.bind(i++, name);
  TRYV(stmt.first_row());
  return stmt.integer(0);
}

Status create_revision_triggers(sqlite::Db& db) {
  for (const char* name : kRevisionTriggers) TRYV(db.exec(std::string("DROP TRIGGER IF EXISTS ") + name + ";"));
  return db.exec(kRevisionTriggersSql);
}

}  // namespace

Result<bool> has_revision_triggers(sqlite::Db& db) {
  return TRY(revision_triggers_present(db)) == static_cast<int64_t>(kRevisionTriggers.size());
}

Status hold_revision_for_save(sqlite::Db& db, std::string_view session_id) {
  auto stmt = TRY(db.prepare("UPDATE sessions SET messages_revision = ?2 WHERE id = ?1"));
  stmt.bind(1, session_id).bind(2, kRevisionBeingSaved);
  return stmt.run();
}

Status ensure_revision_triggers(sqlite::Db& db) {
  if (TRY(has_revision_triggers(db))) return {};
  TRYV(db.exec("SAVEPOINT message_revision;"));
  if (auto made = create_revision_triggers(db); !made) {
    (void)db.exec("ROLLBACK TO message_revision; RELEASE message_revision;");
    return made;
  }
  return db.exec("RELEASE message_revision;");
}

}  // namespace tarvo::catalog
