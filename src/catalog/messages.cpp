#include "catalog/messages.h"

#include <algorithm>

#include "catalog/database.h"
#include "catalog/message_revision.h"
#include "catalog/vund_import/timestamp.h"
#include "support/hash.h"

namespace tarvo::catalog {

namespace {

constexpr const char* kSessionGone = "A sessão não existe mais no catálogo.";

bool counts_for_time(const Json& message) {
  if (!message.is_object()) return false;
  auto role = message.find("role");
  if (role == message.end() || !role->is_string()) return false;
  const auto& r = role->get_ref<const std::string&>();
  return r == "user" || r == "assistant" || r == "toolResult";
}

// The largest time above 0 among the counting messages.
std::optional<int64_t> save_time(const std::vector<Json>& messages) {
  std::optional<int64_t> best;
  for (const auto& m : messages) {
    if (!counts_for_time(m)) continue;
    auto ts = m.find("timestamp");
    if (ts == m.end()) continue;
    auto ms = vund_import::parse_vund_timestamp(*ts);
    if (ms && *ms > 0 && (!best || *ms > *best)) best = ms;
  }
  return best;
}

struct StoredRow {
  int64_t ordinal = 0;
  std::string payload;
};

}  // namespace

std::string payload_text(const Json& message) { return json::dump_sorted(message); }

bool same_json(const Json& a, const Json& b) {
  const bool a_int = a.is_number_integer();  // signed or unsigned
  const bool b_int = b.is_number_integer();
  if (a.is_number() && b.is_number()) {
    if (a_int != b_int) return false;
    if (!a_int) return a.get<double>() == b.get<double>();
    if (a.is_number_unsigned() && b.is_number_unsigned()) return a.get<uint64_t>() == b.get<uint64_t>();
    if (a.is_number_unsigned() || b.is_number_unsigned()) {
      const Json& u = a.is_number_unsigned() ? a : b;
      const Json& s = a.is_number_unsigned() ? b : a;
      return s.get<int64_t>() >= 0 && static_cast<uint64_t>(s.get<int64_t>()) == u.get<uint64_t>();
    }
    return a.get<int64_t>() == b.get<int64_t>();
  }
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !same_json(it.value(), *other)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!same_json(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

namespace {

// Rows go in groups of up to this many per statement: the search index that
// triggers keep writes out what a statement added when the statement ends,
// so a statement per row would write the index once per row.
constexpr size_t kRowsPerInsert = 64;

std::string insert_statement(size_t rows) {
  std::string sql = "INSERT INTO messages (id, session_id, ordinal, payload, created_at) VALUES ";
  for (size_t i = 0; i < rows; ++i) {
    const size_t p = 5 * i;
    sql += (i ? ", (?" : "(?") + std::to_string(p + 1) + ", ?" + std::to_string(p + 2) + ", ?" + std::to_string(p + 3) +
           ", ?" + std::to_string(p + 4) + ", ?" + std::to_string(p + 5) + ")";
  }
  return sql;
}

}  // namespace

Status insert_payloads(sqlite::Db& db, std::string_view session_id, std::span<const std::string> payloads,
                       int64_t first_ordinal, int64_t created_at) {
  int64_t ordinal = first_ordinal;
  for (size_t done = 0; done < payloads.size();) {
    const size_t rows = std::min(kRowsPerInsert, payloads.size() - done);
    auto stmt = TRY(db.cached(insert_statement(rows)));
    for (size_t i = 0; i < rows; ++i) {
      const int p = static_cast<int>(5 * i);
      stmt.bind(p + 1, hash::uuid_v4()).bind(p + 2, session_id).bind(p + 3, ordinal++);
      stmt.bind(p + 4, payloads[done + i]).bind(p + 5, created_at);
    }
    TRYV(stmt.run());
    done += rows;
  }
  return {};
}

Result<Json> load_session_messages_from_connection(sqlite::Db& db, std::string_view session_id) {
  auto stmt = TRY(db.prepare("SELECT payload FROM messages WHERE session_id = ?1 ORDER BY ordinal ASC"));
  stmt.bind(1, session_id);
  Json out = Json::array();
  while (TRY(stmt.step())) {
    const std::string payload = TRY(stmt.text(0));
    out.push_back(TRY(json::parse_json(payload)));
  }
  return out;
}

namespace {

struct StoredSession {
  int64_t updated_at = 0;
  std::string revision;
  std::vector<StoredRow> rows;
};

Result<StoredSession> read_stored(sqlite::Db& db, std::string_view session_id) {
  StoredSession stored;
  {
    auto stmt = TRY(db.prepare("SELECT updated_at, messages_revision FROM sessions WHERE id = ?1"));
    stmt.bind(1, session_id);
    if (!TRY(stmt.step())) return fail(kSessionGone);
    stored.updated_at = TRY(stmt.integer(0));
    stored.revision = TRY(stmt.text(1));
  }
  auto stmt = TRY(db.prepare("SELECT ordinal, payload FROM messages WHERE session_id = ?1 ORDER BY ordinal ASC"));
  stmt.bind(1, session_id);
  while (TRY(stmt.step())) {
    StoredRow row;
    row.ordinal = TRY(stmt.integer(0));
    row.payload = TRY(stmt.text(1));
    stored.rows.push_back(std::move(row));
  }
  return stored;
}

// Whether the stored conversation is another than the one the save names.
bool replaces_another(const StoredSession& stored, const SaveBasis& basis) {
  if (basis.count && *basis.count != static_cast<int64_t>(stored.rows.size())) return true;
  return basis.revision && *basis.revision != stored.revision;
}

}  // namespace

Result<std::string> replace_messages(sqlite::Db& db, std::string_view session_id, const std::vector<Json>& messages,
                                     const SaveBasis& basis) {
  auto tx = TRY(sqlite::Transaction::begin(db));
  const StoredSession stored = TRY(read_stored(db, session_id));
  const int64_t t = save_time(messages).value_or(stored.updated_at);

  std::vector<std::string> payloads;
  payloads.reserve(messages.size());
  for (const auto& m : messages) payloads.push_back(payload_text(m));

  const size_t n = payloads.size();
  const size_t m = stored.rows.size();
  size_t k = 0;
  while (k < n && k < m && stored.rows[k].ordinal == static_cast<int64_t>(k) && stored.rows[k].payload == payloads[k]) ++k;

  if (n == m) {
    // Texts written in another form by an earlier writer are spared a
    // rewrite when their values are the same.
    bool unchanged = true;
    for (size_t j = k; j < n && unchanged; ++j) {
      auto parsed = json::parse_json(stored.rows[j].payload);
      unchanged = parsed && same_json(*parsed, messages[j]);
    }
    if (unchanged) {
      TRYV(tx.commit());
      return stored.revision;
    }
  }
  // The page saves its whole conversation: one begun from another than the
  // stored one would drop what another window stored meanwhile.
  if (replaces_another(stored, basis)) return fail(std::string(kConversationChangedSinceRead));

  // The revision this save sets below is the one moved; the triggers that
  // move it for other writers need not, for each row.
  TRYV(hold_revision_for_save(db, session_id));
  {
    auto stmt = TRY(db.prepare("DELETE FROM messages WHERE session_id = ?1 AND ordinal >= ?2"));
    stmt.bind(1, session_id).bind(2, static_cast<int64_t>(k));
    TRYV(stmt.run());
  }
  TRYV(insert_payloads(db, session_id, std::span<const std::string>(payloads).subspan(k), static_cast<int64_t>(k), t));
  // A random revision, not a count: a catalog put back from a backup brings
  // back older revisions, which must not name what was stored since.
  const std::string revision = hash::uuid_v4();
  {
    auto stmt = TRY(db.prepare("UPDATE sessions SET updated_at = ?2, messages_revision = ?3 WHERE id = ?1"));
    stmt.bind(1, session_id).bind(2, t).bind(3, revision);
    TRYV(stmt.run());
    if (db.changes() != 1) return fail(kSessionGone);
  }
  {
    auto stmt = TRY(db.prepare(
        "UPDATE projects SET updated_at = ?2 WHERE id = (SELECT project_id FROM sessions WHERE id = ?1)"));
    stmt.bind(1, session_id).bind(2, t);
    TRYV(stmt.run());
  }
  TRYV(tx.commit());
  return revision;
}

Result<Json> load_session_messages_blocking(const CatalogState& state, std::string session_id) {
  auto db = TRY(open(state));
  return load_session_messages_from_connection(db, session_id);
}

namespace {

Status read_messages(sqlite::Db& db, std::string_view session_id, const std::function<bool(const Json&)>& take,
                     const MessageWindow& window) {
  const bool whole = !window.last && !window.all_but_last;
  // A part is read from the end backwards (the index on the session's
  // ordinals serves both ways) and given back in order; SQLite reads a
  // negative limit as none.
  auto stmt = TRY(db.prepare(whole ? "SELECT payload FROM messages WHERE session_id = ?1 ORDER BY ordinal ASC"
                                   : "SELECT payload FROM (SELECT ordinal, payload FROM messages WHERE session_id = ?1 "
                                     "ORDER BY ordinal DESC LIMIT ?2 OFFSET ?3) ORDER BY ordinal ASC"));
  stmt.bind(1, session_id);
  if (!whole) {
    stmt.bind(2, window.last ? std::max<int64_t>(0, *window.last) : int64_t{-1});
    stmt.bind(3, std::max<int64_t>(0, window.all_but_last.value_or(0)));
  }
  while (TRY(stmt.step())) {
    const std::string payload = TRY(stmt.text(0));
    if (!take(TRY(json::parse_json(payload)))) break;
  }
  return {};
}

}  // namespace

Status each_session_message(const CatalogState& state, std::string_view session_id,
                            const std::function<bool(const Json&)>& take, const MessageWindow& window) {
  auto db = TRY(open(state));
  return read_messages(db, session_id, take, window);
}

Result<std::string> each_conversation_message(const CatalogState& state, std::string_view session_id,
                                              const std::function<bool(const Json&)>& take,
                                              const MessageWindow& window) {
  auto db = TRY(open(state));
  // A deferred transaction takes its snapshot at the first read and holds
  // no lock against writers; a failed read leaves it to the connection's
  // close, which ends it.
  TRYV(db.exec("BEGIN"));
  std::string revision;
  {
    auto stmt = TRY(db.prepare("SELECT messages_revision FROM sessions WHERE id = ?1"));
    stmt.bind(1, session_id);
    if (TRY(stmt.step())) revision = TRY(stmt.text(0));
  }
  TRYV(read_messages(db, session_id, take, window));
  TRYV(db.exec("COMMIT"));
  return revision;
}

Result<std::string> save_session_messages_blocking(const CatalogState& state, SaveMessagesRequest request) {
  auto db = TRY(open(state));
  return replace_messages(db, request.session_id, request.messages,
                          {.count = request.loaded_count, .revision = std::move(request.loaded_revision)});
}

}  // namespace tarvo::catalog
