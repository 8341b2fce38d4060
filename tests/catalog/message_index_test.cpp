/*
 * Checks that the message counts and the trigram search index kept beside the messages table agree
 * with what the messages themselves say. Writes go in through catalog commands, raw connections
 * and a Python process, and after them the listing is compared with a fresh COUNT(*), the index
 * with one built on the spot, and searches with a LIKE over the payloads. Some tests plant a false
 * count or take a message out of the index, so that the answer shows which source the listing
 * read. The last tests give pattern strings straight to trigram_query, without a catalog.
 */
#include "catalog/message_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <set>

#include "catalog/database.h"
#include "catalog_env.h"
#include "support/process.h"
#include "support/text.h"
#include "testlib/growth.h"

namespace tarvo::catalog {
namespace {

using testing::CatalogTest;

// Leaves a catalog as one that has no index. Triggers and tables go together, because a trigger
// left without the table it writes to would fail the write that fires it.
constexpr const char* kDropIndex =
    "DROP TRIGGER messages_indexed_on_insert; DROP TRIGGER messages_indexed_on_delete; "
    "DROP TRIGGER messages_indexed_on_move; DROP TRIGGER messages_indexed_on_edit; "
    "DROP TABLE session_message_counts; DROP TABLE messages_search;";

class MessageIndexTest : public CatalogTest {
 protected:
  // Each session starts with a different count (2, 3 and 4), so a count credited to the wrong
  // session cannot pass unnoticed.
  void SetUp() override {
    CatalogTest::SetUp();
    a_ = project("a");
    b_ = project("b");
    a1_ = a_["sessions"][0]["id"];
    b1_ = b_["sessions"][0]["id"];
    a2_ = ok("create_session", {{"request", {{"projectId", a_["id"]}, {"title", "a2"}}}})["id"];
    save(a1_, 2);
    save(a2_, 3);
    save(b1_, 4);
  }

  // Contents run m0, m1 and so on, so a later save with a smaller n sends a prefix of the earlier
  // list under the same session.
  void save(const std::string& session, int n) {
    Json messages = Json::array();
    for (int i = 0; i < n; ++i) messages.push_back({{"role", "user"}, {"content", "m" + std::to_string(i)}});
    ok("save_session_messages", {{"request", {{"sessionId", session}, {"messages", messages}}}});
  }

  // messageCount of every listed session, archived ones included.
  std::map<std::string, int64_t> listed() {
    std::map<std::string, int64_t> out;
    // Archived sessions have to be asked for: counted() reads every row of sessions, and the two
    // maps are compared whole.
    const Json snapshot = ok("list_catalog", {{"request", {{"includeArchived", true}}}});
    for (const auto& p : snapshot["projects"]) {
      for (const auto& s : p["sessions"]) out[s["id"]] = s["messageCount"];
    }
    return out;
  }

  // The same counted by the database, on a connection of its own.
  std::map<std::string, int64_t> counted() {
    std::map<std::string, int64_t> out;
    auto db = raw();
    // The subquery gives 0 for a session without messages, where a join would drop the session.
    // Messages whose session is gone add to no row.
    auto st = db.prepare("SELECT s.id, (SELECT COUNT(*) FROM messages m WHERE m.session_id = s.id) FROM sessions s");
    EXPECT_TRUE(st) << st.error();
    while (st->step().value_or(false)) out[*st->text(0)] = *st->integer(1);
    return out;
  }

  void expect_exact() {
    const auto expected = counted();
    // Two empty maps would compare equal, so a failed read must not get as far as the comparison.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(listed(), expected);
  }

  // The kept index holds, for every trigram, exactly the messages that an
  // index built now from the messages would.
  void expect_index_exact() {
    auto db = raw();
    // The reference takes the messages' own rowids and the same lower(payload) text, so its
    // matches can be compared with the kept index row by row. Everything is made in temp and goes
    // away with this connection, leaving the catalog as it was.
    exec(db, R"sql(
      CREATE VIRTUAL TABLE temp.reference USING fts5(body, content='', detail=none, columnsize=0,
        tokenize='trigram case_sensitive 1');
      INSERT INTO temp.reference (rowid, body) SELECT rowid, lower(payload) FROM messages;
      CREATE VIRTUAL TABLE temp.kept_terms USING fts5vocab(main, messages_search, row);
      CREATE VIRTUAL TABLE temp.reference_terms USING fts5vocab(temp, reference, row);
    )sql");
    // Terms come from both sides: one found only in the kept index is left over from a removed
    // message, one found only in the reference was missed on a write.
    auto terms = db.prepare("SELECT term FROM temp.kept_terms UNION SELECT term FROM temp.reference_terms");
    auto kept = db.prepare("SELECT rowid FROM messages_search WHERE messages_search MATCH ?1 ORDER BY rowid");
    auto reference = db.prepare("SELECT rowid FROM temp.reference WHERE reference MATCH ?1 ORDER BY rowid");
    ASSERT_TRUE(terms && kept && reference) << db.error_text();
    auto rows = [](sqlite::Stmt& st, const std::string& term) {
      std::string quoted = "\"";
      // A term is matched as a quoted FTS5 string with inner quotes doubled: the trigram a"b is
      // bound as "a""b". Unquoted, punctuation in a term would be read as query syntax.
      for (const char c : term) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
      // SQLite refuses to bind to a statement that has been stepped and not reset, and these two
      // are reused for every term.
      st.reset();
      st.bind(1, quoted + "\"");
      std::vector<int64_t> out;
      while (st.step().value_or(false)) out.push_back(*st.integer(0));
      return out;
    };
    size_t seen = 0;
    while (terms->step().value_or(false)) {
      const std::string term = *terms->text(0);
      EXPECT_EQ(rows(*kept, term), rows(*reference, term)) << term;
      ++seen;
    }
    // Without any terms the loop would compare nothing and still pass.
    EXPECT_GT(seen, 0u);
  }

  // Takes scripts of several statements. A failed ASSERT here returns from this helper alone; the
  // calling test goes on, marked as failed.
  void exec(sqlite::Db& db, const std::string& sql) {
    auto done = db.exec(sql);
    ASSERT_TRUE(done) << done.error() << " in " << sql;
  }

  // Writes past the catalog's commands, so the index learns of the message through the triggers
  // alone. The id is made of session and ordinal, as in "<session>-extra-40", which lets a test
  // name the row later. The default payload has two characters, too few for a trigram.
  void insert_message(sqlite::Db& db, const std::string& session, int ordinal, const std::string& payload = "{}") {
    auto st =
        db.prepare("INSERT INTO messages (id, session_id, ordinal, payload, created_at) VALUES (?1, ?2, ?3, ?4, 1)");
    ASSERT_TRUE(st) << st.error();
    st->bind(1, session + "-extra-" + std::to_string(ordinal))
        .bind(2, session)
        .bind(3, int64_t{ordinal})
        .bind(4, payload);
    ASSERT_TRUE(st->run());
  }

  // An error counts as a failure of the test and also reads as "no index".
  bool indexed() {
    auto db = raw();
    auto has = has_message_index(db);
    EXPECT_TRUE(has) << has.error();
    return has.value_or(false);
  }

  // The sessions whose messages a listing's search finds for `query`.
  std::set<std::string> found(const std::string& query) {
    std::set<std::string> out;
    const Json snapshot =
        ok("list_catalog", {{"request", {{"query", query}, {"scope", "sessions"}, {"includeArchived", true}}}});
    for (const auto& p : snapshot["projects"]) {
      for (const auto& s : p["sessions"]) out.insert(s["id"].get<std::string>());
    }
    return out;
  }

  // These hold what project() returned during SetUp and are not refreshed. Tests take just the ids
  // from them later, since the sessions inside may have changed.
  Json a_, b_;
  std::string a1_, a2_, b1_;
};

TEST_F(MessageIndexTest, OwnWritesKeepTheCounts) {
  expect_exact();
  expect_index_exact();
  save(a1_, 5);
  expect_exact();
  // Going down from five messages to one exercises the counting down, not just the counting up.
  save(a1_, 1);
  expect_exact();

  const Json clone = ok(
      "clone_session_record",
      {{"request",
        {{"sourceSessionId", a2_}, {"title", "copy"}, {"preserveLineage", true}, {"messages", {"x", "y", "z", "w"}}}}});
  expect_exact();
  // The clone carries the four messages passed to it, not the three of its source.
  EXPECT_EQ(clone["messageCount"], 4);

  ok("delete_session_record", {{"sessionId", a2_}});
  expect_exact();
  ok("create_session", {{"request", {{"projectId", b_["id"]}, {"title", "new"}}}});
  ok("set_session_archived", {{"sessionId", b1_}, {"archived", true}});
  expect_exact();
  ok("delete_project_record", {{"projectId", a_["id"]}});
  expect_exact();
  // Run after the deletions, this also shows that the removed messages left no terms in the index.
  expect_index_exact();
  // Sessions that went leave no count behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM session_message_counts WHERE message_count <= 0 OR session_id NOT IN "
                  "(SELECT id FROM sessions)"),
            0);
}

// A session deleted with its messages by a cascade and inserted again with
// the same id (as the import's deletes cascade) has no messages.
TEST_F(MessageIndexTest, CascadesAreCounted) {
  {
    // The delete cascades on a connection from open(). On one from raw() it leaves the messages
    // behind, which another test below makes use of.
    auto db = open(state());
    ASSERT_TRUE(db) << db.error();
    const std::string b = b_["id"];
    exec(*db, "DELETE FROM projects WHERE id = '" + b + "'");
    exec(*db,
         "INSERT INTO projects (id, name, folder_path, created_at, updated_at, last_opened_at) "
         "VALUES ('" +
             b + "', 'b', 'elsewhere', 1, 1, 1)");
    exec(*db,
         "INSERT INTO sessions (id, project_id, title, created_at, updated_at, last_opened_at) "
         "VALUES ('" +
             b1_ + "', '" + b + "', 'again', 1, 1, 1)");
  }
  expect_exact();
  // The explicit 0 matters: had the cascade left the four messages in place, expect_exact() would
  // still pass, with 4 on both sides.
  EXPECT_EQ(listed()[b1_], 0);
}

// Another connection or process writes: the next listing shows the counts
// as they are, with nothing counted again.
TEST_F(MessageIndexTest, WritesOfAnotherConnectionOrProcessAreCounted) {
  // The order counts, since later changes build on earlier ones. The inserts take a1_ from 2 to 3
  // messages and b1_ from 4 to 5; the REPLACE later takes x1 away from a1_ and gives it to b1_, so
  // two counts must change in one statement.
  const struct {
    const char* what;
    std::string sql;
  } changes[] = {
      {"inserts",
       "INSERT INTO messages (id, session_id, ordinal, payload, created_at) VALUES "
       "('x1', '" +
           a1_ + "', 10, '{}', 1), ('x2', '" + b1_ + "', 10, '{}', 1)"},
      {"a message removed", "DELETE FROM messages WHERE session_id = '" + b1_ + "' AND ordinal = 0"},
      {"a message moved to another session",
       "UPDATE messages SET session_id = '" + a1_ + "' WHERE session_id = '" + b1_ + "' AND ordinal = 1"},
      {"a payload and a rowid changed",
       "UPDATE messages SET payload = 'edited', rowid = rowid + 1000 WHERE "
       "session_id = '" +
           a2_ + "' AND ordinal = 0"},
      // SQLite fires delete triggers for the rows a REPLACE removes only
      // where recursive triggers are on.
      {"a message replaced under its id",
       "PRAGMA recursive_triggers = ON; INSERT OR REPLACE INTO messages (id, session_id, ordinal, payload, created_at) "
       "VALUES ('x1', '" +
           b1_ + "', 11, 'replaced', 1)"},
      {"all of a session's messages removed", "DELETE FROM messages WHERE session_id = '" + a2_ + "'"},
      {"many at once",
       "WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < 400) "
       "INSERT INTO messages (id, session_id, ordinal, payload, created_at) "
       "SELECT 'bulk-' || v, '" +
           a2_ + "', 100 + v, printf('%.2000c', 'x'), 1 FROM n"},
      // Without foreign keys the messages stay behind their session, and
      // count again for a session made with the same id.
      {"a session deleted without its cascade",
       "DELETE FROM sessions WHERE id = '" + b1_ +
           "'; INSERT INTO sessions "
           "(id, project_id, title, created_at, updated_at, last_opened_at) VALUES ('" +
           b1_ + "', '" + b_["id"].get<std::string>() + "', 'back', 1, 1, 1)"},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    // A new connection for each change keeps the recursive_triggers setting, which belongs to a
    // connection, from reaching the changes after it.
    auto other = raw();
    exec(other, change.sql);
    expect_exact();
    expect_index_exact();
  }
  // The replaced message belongs to b1_ and outlives the deletion and return of that session. The
  // edited one was in a2_, whose messages were all removed afterwards, so its text must be gone
  // from the search too.
  EXPECT_EQ(found("replaced"), std::set<std::string>{b1_});
  EXPECT_EQ(found("edited"), std::set<std::string>{});

  // Another process.
  process::RunOptions run;
  // The triggers run inside Python's own SQLite, which therefore needs FTS5 with the trigram
  // tokenizer. The commit is required, because the module opens a transaction before the INSERT
  // and closing would roll it back. After both layers of escapes the stored payload is the JSON
  // string "from python", quotes included.
  run.spawn.argv = {
      tarvo::testing::python3(), "-c",
      "import sqlite3, sys\n"
      "db = sqlite3.connect(sys.argv[1])\n"
      "db.execute(\"INSERT INTO messages VALUES ('py', ?, 50, '\\\"from python\\\"', 1)\", (sys.argv[2],))\n"
      "db.commit()\n",
      state().database_path.string(), b1_};
  auto done = process::run_bounded(run, process::deadline_in(std::chrono::seconds(60)));
  // Two separate checks: that the process could be run within its deadline, and that the script
  // itself ended well, with its error output shown if not.
  ASSERT_TRUE(done) << done.error();
  ASSERT_TRUE(done->status.success()) << done->err;
  expect_exact();
  EXPECT_EQ(found("from python"), std::set<std::string>{b1_});
}

// The listing takes the kept counts as they stand; a catalog whose triggers
// went is counted, and gets them back at the next start.
TEST_F(MessageIndexTest, TheListingReadsTheKeptCountsOnlyWhileTheyAreKept) {
  {
    auto other = raw();
    // A count that no recount could give: a1_ has two messages, so a listing that says 99 must
    // have read the kept table.
    exec(other, "UPDATE session_message_counts SET message_count = 99 WHERE session_id = '" + a1_ + "'");
  }
  EXPECT_EQ(listed()[a1_], 99);
  {
    auto other = raw();
    // One trigger missing is enough for the index to count as absent. The message inserted next is
    // then in neither the kept counts nor the search table.
    exec(other, "DROP TRIGGER messages_indexed_on_insert");
    insert_message(other, b1_, 20, "\"unindexed\"");
  }
  EXPECT_FALSE(indexed());
  // Now both the planted 99 and the missed message must be overcome, so the listing has to count
  // and the search has to read payloads.
  expect_exact();
  EXPECT_EQ(found("unindexed"), std::set<std::string>{b1_});

  // Putting the trigger back would not be enough: the start has to rebuild from the messages, or
  // the 99 and the unindexed message would remain.
  ASSERT_TRUE(init_catalog(resolve_app_paths()));
  EXPECT_TRUE(indexed());
  expect_exact();
  EXPECT_EQ(found("unindexed"), std::set<std::string>{b1_});
}

// A catalog made before the index has it built once, at its next start; a
// restored copy made before it has it built on the restore.
TEST_F(MessageIndexTest, AnExistingCatalogHasItsIndexBuiltOnce) {
  {
    auto other = raw();
    // Dropped before the insert, so that the message has never been indexed and can be found
    // through the index only after a build from existing rows.
    exec(other, kDropIndex);
    insert_message(other, a1_, 30, "\"from before\"");
  }
  EXPECT_FALSE(indexed());
  const std::string backup = (root() / "before.sqlite3").string();
  // Taken before the next start builds the index, so this copy is without one when it is restored
  // at the end.
  ok("backup_catalog", {{"destination", backup}});
  expect_exact();

  ASSERT_TRUE(init_catalog(resolve_app_paths()));
  EXPECT_TRUE(indexed());
  expect_exact();
  expect_index_exact();
  EXPECT_EQ(found("from before"), std::set<std::string>{a1_});
  // Built once: a start that finds it there leaves it as it is.
  {
    auto other = raw();
    // The 77 serves as a marker: a second build would set it back to the true count of b1_, which
    // is 4.
    exec(other, "UPDATE session_message_counts SET message_count = 77 WHERE session_id = '" + b1_ + "'");
  }
  ASSERT_TRUE(init_catalog(resolve_app_paths()));
  EXPECT_EQ(listed()[b1_], 77);

  // The restore replaces the catalog along with the marker, so exact counts can be expected again.
  ok("restore_catalog", {{"source", backup}});
  EXPECT_TRUE(indexed());
  expect_exact();
  expect_index_exact();
  EXPECT_EQ(found("from before"), std::set<std::string>{a1_});
}

// The search through the index finds what reading every payload finds,
// for every kind of query: letters in either case, accents, one or two
// characters, the LIKE's wildcards, quotes and escapes, text that another
// program stored unlike ours.
TEST_F(MessageIndexTest, SearchFindsWhatTheScanFinds) {
  const Json stored[] = {
      {{"role", "user"}, {"content", "Ação rápida no PARSER"}},
      "CAFÉ com Leite",
      "100% pronto_já",
      {{"text", "linha1\nlinha2 \"aspas\" \\ barra"}},
      "emoji 🎉 festa 🎉",
      "ÉCOLE école",
      "xyz",
      "İstanbul",
      "the quick brown fox jumps over the lazy dog near the river bank",
  };
  // Written by another program: not our JSON, capitals, bytes that are not
  // UTF-8 (an overlong "ç"), a NUL inside.
  const std::string foreign[] = {"HELLO World",
                                 "ok\xFF"
                                 "abcd",
                                 "x\xE0\x83\xA7"
                                 "ao",
                                 std::string("abc\0def", 7), "x\"\"\"y"};
  // Each sample message gets a session of its own, so a set of session ids tells exactly which
  // messages matched.
  std::vector<std::string> sessions;
  {
    const Json p = project("search");
    for (const Json& message : stored) {
      // The title shares no letter with the queries, so a word found in a session comes from its
      // message.
      const std::string id = ok("create_session", {{"request", {{"projectId", p["id"]}, {"title", "·"}}}})["id"];
      ok("save_session_messages", {{"request", {{"sessionId", id}, {"messages", {message}}}}});
      sessions.push_back(id);
    }
    auto other = raw();
    int n = 0;
    for (const std::string& payload : foreign) {
      const std::string id = ok("create_session", {{"request", {{"projectId", p["id"]}, {"title", "·"}}}})["id"];
      insert_message(other, id, n++, payload);
      sessions.push_back(id);
    }
  }
  // The % and _ in a query act as LIKE wildcards: "q_ick" finds "quick", while "r%e%r" has no run
  // of three characters to look up. The query with a real replacement character must find the
  // message holding the stray \xFF byte only if the scan does.
  const std::string queries[] = {
      "ação",
      "AÇÃO",
      "acao",
      "rápida no",
      "PARSER",
      "café",
      "CAFÉ",
      "afé",
      "É",
      "é",
      "éc",
      "co",
      "x",
      "%",
      "_",
      "%%",
      "100%",
      "100% pronto",
      "pronto_já",
      "pront__j",
      "a%o",
      "q_ick",
      "r%e%r",
      "\"content\"",
      "\\n",
      "linha1\\nlinha2",
      "\\\"aspas\\\"",
      "🎉 f",
      "🎉",
      "🎉 festa 🎉",
      "istanbul",
      "İSTANBUL",
      "stanbul",
      "hello w",
      "ok",
      "abcd",
      "\xEF\xBF\xBD"
      "abc",
      "çao",
      "abc",
      "def",
      "\"",
      "\"\"\"",
      "role",
      "xyz",
      "a b",
      "the quick brown fox jumps over the lazy dog near the river",
      "the quick brown fox jumps over the lazy cat",
      "m0",
      "ão rá",
      "em%ji 🎉",
      "0%_p",
  };
  auto db = open(state());
  ASSERT_TRUE(db) << db.error();
  // The reference answer, from reading every payload. It runs on the same connection and with the
  // same pattern as the function it is compared with.
  auto scan = db->prepare("SELECT DISTINCT session_id FROM messages WHERE lower(payload) LIKE ?1");
  ASSERT_TRUE(scan) << scan.error();
  const std::set<std::string> mine(sessions.begin(), sessions.end());
  size_t narrowed = 0;
  for (const std::string& query : queries) {
    SCOPED_TRACE(query);
    // Trimmed, lowercased and open at both ends: "100%" becomes "%100%%".
    const std::string pattern = "%" + text::to_lower(text::trim(query)) + "%";
    std::set<std::string> expected;
    scan->reset();
    scan->bind(1, pattern);
    while (scan->step().value_or(false)) expected.insert(*scan->text(0));
    auto matched = sessions_with_message_matching(*db, pattern);
    ASSERT_TRUE(matched) << matched.error();
    EXPECT_EQ(std::set<std::string>(matched->begin(), matched->end()), expected);
    std::set<std::string> listed_here;
    for (const auto& id : found(query)) {
      // Sessions from SetUp, and the one that came with the project, are left out here: a listing
      // could match them by title, which the scan does not look at.
      if (mine.contains(id)) listed_here.insert(id);
    }
    std::set<std::string> expected_here;
    for (const auto& id : expected) {
      if (mine.contains(id)) expected_here.insert(id);
    }
    EXPECT_EQ(listed_here, expected_here);
    if (trigram_query(pattern)) ++narrowed;
  }
  // If few queries yielded trigrams, the loop would mostly compare one scan with another and say
  // little about the index.
  EXPECT_GT(narrowed, std::size(queries) / 2);
}

// What the index narrows well is answered by the index: a message taken
// out of it by hand is not found by it, while the queries it cannot narrow,
// or narrows to too many candidates, still read every payload.
TEST_F(MessageIndexTest, TheIndexAnswersWhatItNarrowsWell) {
  {
    auto other = raw();
    insert_message(other, a1_, 40, "\"zzz unique\"");
    // FTS5's 'delete' command needs the rowid and the very text that was indexed, hence
    // lower(payload) again. The row in messages stays, so index and table now disagree on purpose.
    exec(other,
         "INSERT INTO messages_search (messages_search, rowid, body) "
         "SELECT 'delete', rowid, lower(payload) FROM messages WHERE id = '" +
             a1_ + "-extra-40'");
  }
  EXPECT_EQ(found("unique").size(), 0u);
  EXPECT_EQ(found("zzz").size(), 0u);
  // Two characters make no trigram, so this query reads the payloads and still finds the message.
  EXPECT_EQ(found("zz").size(), 1u);
  {
    auto other = raw();
    // Adds 1500 index entries for "zzz" under rowids from 1000001 up, with no messages behind
    // them. That makes "zzz" too common to be worth narrowing, so the scan answers and finds the
    // message again, while "unique" remains rare and is still answered by the index.
    exec(other,
         "WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < 1500) "
         "INSERT INTO messages_search (rowid, body) SELECT 1000000 + v, 'zzz' FROM n");
  }
  EXPECT_EQ(found("zzz").size(), 1u);
  EXPECT_EQ(found("unique").size(), 0u);
}

TEST(TrigramQuery, TakesTheTrigramsOfTheLiteralRuns) {
  // A window of three characters slides over each run between wildcards: abcd gives abc and bcd.
  // In %ab_cde%f% the runs ab and f are too short and add nothing.
  EXPECT_EQ(trigram_query("%abcd%"), R"("abc" AND "bcd")");
  EXPECT_EQ(trigram_query("%AbC%"), R"("abc")");
  EXPECT_EQ(trigram_query("%ab_cde%f%"), R"("cde")");
  EXPECT_EQ(trigram_query("%a\"bc%"), R"("a""b" AND """bc")");
  // Windows are counted in characters, not bytes: açã takes five bytes and gives one trigram.
  EXPECT_EQ(trigram_query("%açã%"), R"("açã")");
  EXPECT_EQ(trigram_query("%ab%"), std::nullopt);
  EXPECT_EQ(trigram_query("%a_b%c%"), std::nullopt);
  // The length is passed because the literal contains a NUL. Although abc alone would make a
  // trigram, the whole pattern is given up, which leaves the caller to read the payloads.
  EXPECT_EQ(trigram_query(std::string("%abc\0def%", 9)), std::nullopt);
  // The literal is split since c and d are hex digits and would otherwise be taken into the \xFF
  // escape.
  EXPECT_EQ(trigram_query("%ab\xFF"
                          "cd%"),
            std::nullopt);
  const auto many = trigram_query("%" + std::string("abcdefghijklmnopqrstuvwxyz0123456789") + "%");
  ASSERT_TRUE(many);
  // The 36 characters hold 34 trigrams, but 24 are kept, each with two quotes. Both the first and
  // the last are among them, so the cut does not simply drop the end of the text.
  EXPECT_EQ(std::count(many->begin(), many->end(), '"'), 2 * 24);
  EXPECT_TRUE(many->starts_with("\"abc\"") && many->ends_with("\"789\""));
}

TEST(TrigramQuery, ALongSearchTextCostsTimeInProportionToIt) {
  // Pasted text of many different trigrams: each is kept once, and a new
  // one must not be compared with every one kept before it.
  const auto pattern = [](size_t chars) {
    std::string text = "%";
    // A fixed seed gives the same text on every run. The upper bits are used below because the low
    // bits of such a generator repeat after short cycles.
    uint32_t state = 12345;
    for (size_t i = 0; i < chars; ++i) {
      state = state * 1103515245u + 12345u;
      // Codes lie between 0x100 and 0x7FF, so none is a wildcard, a quote or a NUL. For example,
      // 0x100 becomes the bytes C4 80.
      const uint32_t code = 0x100 + (state >> 16) % 0x700;  // two bytes in UTF-8
      text += static_cast<char>(0xC0 | (code >> 6));
      text += static_cast<char>(0x80 | (code & 0x3F));
    }
    return text + "%";
  };
  const auto cost = [](const std::string& text) {
    // CPU time is measured, so waiting for other processes does not count.
    const double start = tarvo::testing::cpu_seconds();
    const auto query = trigram_query(text);
    const double spent = tarvo::testing::cpu_seconds() - start;
    // A pattern turned away early would look cheap, so a query has to come out.
    EXPECT_TRUE(query);
    return spent;
  };
  constexpr size_t kSmall = 1000;
  constexpr size_t kGrowth = 8;
  // The pattern is built before the clock starts. At eight times the length, proportional work
  // costs about eight times as much, while comparing each trigram with all kept ones would cost
  // about 64 times.
  tarvo::testing::expect_proportional_growth([&](size_t chars) { return cost(pattern(chars)); }, kSmall, kGrowth);
}

}  // namespace
}  // namespace tarvo::catalog
