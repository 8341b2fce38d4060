#include "catalog/message_index.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <vector>

#include "support/text.h"

namespace tarvo::catalog {

namespace {

constexpr std::array<const char*, 2> kTables = {"session_message_counts", "messages_search"};
constexpr std::array<const char*, 4> kTriggers = {"messages_indexed_on_insert", "messages_indexed_on_delete",
                                                  "messages_indexed_on_move", "messages_indexed_on_edit"};

// The index holds lower(payload) as is (case_sensitive 1: the tokenizer
// folds nothing more), so that its trigrams are the LIKE's own characters;
// detail=none keeps it small, a match being only a candidate that the LIKE
// then decides.
constexpr const char* kCreate = R"sql(
CREATE TABLE session_message_counts (
  session_id TEXT PRIMARY KEY,
  message_count INTEGER NOT NULL
) WITHOUT ROWID;
CREATE VIRTUAL TABLE messages_search USING fts5(body, content='', detail=none, columnsize=0,
  tokenize='trigram case_sensitive 1');
)sql";

// The counts are keyed by the message rows' own session_id, whatever the
// sessions table holds, as COUNT(*) over messages is. A count that falls to
// 0 goes, so that deleted sessions leave nothing behind.
constexpr const char* kTriggersSql = R"sql(
CREATE TRIGGER messages_indexed_on_insert AFTER INSERT ON messages BEGIN
  INSERT INTO session_message_counts (session_id, message_count) VALUES (new.session_id, 1)
    ON CONFLICT (session_id) DO UPDATE SET message_count = message_count + 1;
  INSERT INTO messages_search (rowid, body) VALUES (new.rowid, lower(new.payload));
END;
CREATE TRIGGER messages_indexed_on_delete AFTER DELETE ON messages BEGIN
  UPDATE session_message_counts SET message_count = message_count - 1 WHERE session_id = old.session_id;
  DELETE FROM session_message_counts WHERE session_id = old.session_id AND message_count <= 0;
  INSERT INTO messages_search (messages_search, rowid, body) VALUES ('delete', old.rowid, lower(old.payload));
END;
CREATE TRIGGER messages_indexed_on_move AFTER UPDATE OF session_id ON messages
WHEN old.session_id IS NOT new.session_id BEGIN
  UPDATE session_message_counts SET message_count = message_count - 1 WHERE session_id = old.session_id;
  DELETE FROM session_message_counts WHERE session_id = old.session_id AND message_count <= 0;
  INSERT INTO session_message_counts (session_id, message_count) VALUES (new.session_id, 1)
    ON CONFLICT (session_id) DO UPDATE SET message_count = message_count + 1;
END;
CREATE TRIGGER messages_indexed_on_edit AFTER UPDATE ON messages
WHEN old.rowid IS NOT new.rowid OR old.payload IS NOT new.payload BEGIN
  INSERT INTO messages_search (messages_search, rowid, body) VALUES ('delete', old.rowid, lower(old.payload));
  INSERT INTO messages_search (rowid, body) VALUES (new.rowid, lower(new.payload));
END;
)sql";

constexpr const char* kFill = R"sql(
INSERT INTO session_message_counts (session_id, message_count) SELECT session_id, COUNT(*) FROM messages GROUP BY session_id;
INSERT INTO messages_search (rowid, body) SELECT rowid, lower(payload) FROM messages;
)sql";

constexpr std::string_view kScan = "SELECT DISTINCT session_id FROM messages WHERE lower(payload) LIKE ?1";
// The index's candidates first, each looked up by rowid and decided by the
// same LIKE as the scan's.
constexpr std::string_view kIndexed =
    "SELECT DISTINCT m.session_id FROM messages_search CROSS JOIN messages m ON m.rowid = messages_search.rowid "
    "WHERE messages_search MATCH ?2 AND lower(m.payload) LIKE ?1";

// A long query narrows no better with every one of its trigrams.
constexpr size_t kMostTrigrams = 24;

// Candidates are looked up one by one, about twice the cost of reading a
// payload in turn: past one message in this many, reading every payload is
// as cheap, and the index is not asked for the rest.
constexpr int64_t kCandidatesShare = 10;
constexpr int64_t kFewestCandidatesLimit = 1000;

Result<int64_t> objects_present(sqlite::Db& db) {
  auto stmt =
      TRY(db.prepare("SELECT COUNT(*) FROM sqlite_master WHERE (type = 'table' AND name IN (?1, ?2)) OR "
                     "(type = 'trigger' AND tbl_name = 'messages' AND name IN (?3, ?4, ?5, ?6))"));
  int i = 1;
  for (const char* name : kTables) stmt.bind(i++, name);
  for (const char* name : kTriggers) stmt.bind(i++, name);
  TRYV(stmt.first_row());
  return stmt.integer(0);
}

Status rebuild(sqlite::Db& db) {
  for (const char* name : kTriggers) TRYV(db.exec(std::string("DROP TRIGGER IF EXISTS ") + name + ";"));
  for (const char* name : kTables) TRYV(db.exec(std::string("DROP TABLE IF EXISTS ") + name + ";"));
  TRYV(db.exec(kCreate));
  TRYV(db.exec(kFill));
  return db.exec(kTriggersSql);
}

// Byte length of the UTF-8 sequence a valid text's lead byte starts.
size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

std::string fts_string(std::string_view token) {
  std::string out = "\"";
  for (const char c : token) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

Status ensure_message_index(sqlite::Db& db) {
  if (TRY(objects_present(db)) == static_cast<int64_t>(kTables.size() + kTriggers.size())) return {};
  TRYV(db.exec("SAVEPOINT message_index;"));
  if (auto built = rebuild(db); !built) {
    (void)db.exec("ROLLBACK TO message_index; RELEASE message_index;");
    return built;
  }
  return db.exec("RELEASE message_index;");
}

// Whether the index leaves few enough candidates to be worth its lookups
// (max(rowid) standing in for the number of messages: one step, no count).
Result<bool> narrows_enough(sqlite::Db& db, const std::string& query) {
  auto last = TRY(db.prepare("SELECT max(rowid) FROM messages"));
  TRYV(last.first_row());
  const int64_t limit = std::max(kFewestCandidatesLimit, TRY(last.opt_integer(0)).value_or(0) / kCandidatesShare);
  auto probe = TRY(
      db.prepare("SELECT COUNT(*) FROM (SELECT rowid FROM messages_search WHERE messages_search MATCH ?1 LIMIT ?2)"));
  probe.bind(1, query).bind(2, limit);
  TRYV(probe.first_row());
  return TRY(probe.integer(0)) < limit;
}

Result<bool> has_message_index(sqlite::Db& db) {
  return TRY(objects_present(db)) == static_cast<int64_t>(kTables.size() + kTriggers.size());
}

std::optional<std::string> trigram_query(std::string_view pattern) {
  // A NUL ends the LIKE's reading of the pattern; only valid UTF-8 is cut
  // into the characters both read.
  if (pattern.find('\0') != std::string_view::npos || !text::is_valid_utf8(pattern)) return std::nullopt;
  // The literal runs between the wildcards, each as its characters; ASCII
  // letters lower-cased, as the LIKE matches them in either case against
  // lower-cased text.
  std::vector<std::vector<std::string>> runs(1);
  for (size_t i = 0; i < pattern.size();) {
    const size_t n = sequence_length(static_cast<unsigned char>(pattern[i]));
    std::string c(pattern.substr(i, n));
    i += n;
    if (c == "%" || c == "_") {
      runs.emplace_back();
    } else {
      if (n == 1) c[0] = static_cast<char>(c[0] >= 'A' && c[0] <= 'Z' ? c[0] - 'A' + 'a' : c[0]);
      runs.back().push_back(std::move(c));
    }
  }
  // The set answers whether a trigram is kept already (a pasted text has
  // many); the list keeps them in the order found.
  std::vector<std::string> trigrams;
  std::unordered_set<std::string> seen;
  for (const auto& run : runs) {
    for (size_t i = 0; i + 3 <= run.size(); ++i) {
      std::string t = run[i] + run[i + 1] + run[i + 2];
      if (seen.insert(t).second) trigrams.push_back(std::move(t));
    }
  }
  if (trigrams.empty()) return std::nullopt;
  std::string query;
  const size_t taken = std::min(trigrams.size(), kMostTrigrams);
  for (size_t k = 0; k < taken; ++k) {
    // Spread over the whole text when there are more than are taken.
    const size_t at = taken == trigrams.size() ? k : k * (trigrams.size() - 1) / (taken - 1);
    if (!query.empty()) query += " AND ";
    query += fts_string(trigrams[at]);
  }
  return query;
}

Result<std::unordered_set<std::string>> sessions_with_message_matching(sqlite::Db& db, std::string_view pattern) {
  std::unordered_set<std::string> ids;
  auto read_ids = [&](sqlite::Stmt& stmt) -> Status {
    while (TRY(stmt.step())) ids.insert(TRY(stmt.text(0)));
    return {};
  };
  const auto narrowed = trigram_query(pattern);
  if (narrowed && TRY(has_message_index(db))) {
    // An index that fails to answer (damaged by hand, say) leaves the search
    // to the payloads themselves, as does one that narrows too little.
    auto indexed = [&]() -> Result<bool> {
      if (!TRY(narrows_enough(db, *narrowed))) return false;
      auto stmt = TRY(db.prepare(kIndexed));
      stmt.bind(1, pattern).bind(2, *narrowed);
      TRYV(read_ids(stmt));
      return true;
    }();
    if (indexed && *indexed) return ids;
    ids.clear();
  }
  auto stmt = TRY(db.prepare(kScan));
  stmt.bind(1, pattern);
  TRYV(read_ids(stmt));
  return ids;
}

}  // namespace tarvo::catalog
