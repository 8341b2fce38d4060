#include <gtest/gtest.h>

#include "catalog/database.h"
#include "catalog/message_revision.h"
#include "catalog/messages.h"
#include "catalog_env.h"
#include "registry/registry.h"

namespace tarvo::catalog {
namespace {

using testing::CatalogTest;

class MessagesTest : public CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    project_ = project("alpha");
    session_ = project_["sessions"][0]["id"];
    created_ = project_["createdAt"];
  }

  void save_json(const Json& messages) {
    ok("save_session_messages", {{"request", {{"sessionId", session_}, {"messages", messages}}}});
  }
  void save(const std::vector<Json>& messages) { save_json(Json(messages)); }

  // id|ordinal|created_at|payload of every stored row, in order.
  std::vector<std::string> rows() {
    auto db = raw();
    auto stmt = db.prepare("SELECT id, ordinal, created_at, payload FROM messages WHERE session_id = ?1 ORDER BY ordinal");
    stmt->bind(1, session_);
    std::vector<std::string> out;
    while (stmt->step().value_or(false)) {
      out.push_back(*stmt->text(0) + "|" + std::to_string(*stmt->integer(1)) + "|" + std::to_string(*stmt->integer(2)) +
                    "|" + *stmt->text(3));
    }
    return out;
  }

  int64_t session_updated() { return count("SELECT updated_at FROM sessions WHERE id = '" + session_ + "'"); }
  int64_t project_updated() { return count("SELECT updated_at FROM projects"); }

  void insert_row(int64_t ordinal, const std::string& payload) {
    auto db = raw();
    auto stmt = db.prepare("INSERT INTO messages VALUES (?1, ?2, ?3, ?4, 7)");
    stmt->bind(1, "row-" + std::to_string(ordinal)).bind(2, session_).bind(3, ordinal).bind(4, payload);
    ASSERT_TRUE(stmt->run());
  }

  Json project_;
  std::string session_;
  int64_t created_ = 0;
};

Json msg(const std::string& role, Json timestamp, const std::string& text = "") {
  Json m = {{"role", role}, {"content", text}};
  if (!timestamp.is_null()) m["timestamp"] = std::move(timestamp);
  return m;
}

TEST(PayloadText, CanonicalForm) {
  const Json value = Json::parse(R"({"b":1.0,"a":[1,2.5,{"z":null,"y":true}],"é":"x","B":"tab\there \"q\" \\ \u0001 é"})");
  EXPECT_EQ(payload_text(value), R"({"B":"tab\there \"q\" \\ \u0001 é","a":[1,2.5,{"y":true,"z":null}],"b":1.0,"é":"x"})");
  EXPECT_EQ(payload_text(Json::parse("[1e300, 0.1, -0.0, 12345678901234567890]")),
            "[1e300,0.1,-0.0,12345678901234567890]");
}

TEST(PayloadText, SameJsonKeepsIntegersAndFloatsApart) {
  EXPECT_TRUE(same_json(Json::parse(R"({"a":1,"b":[2]})"), Json::parse(R"({"b":[2],"a":1})")));
  EXPECT_FALSE(same_json(Json::parse("1"), Json::parse("1.0")));
  EXPECT_FALSE(same_json(Json::parse("[1]"), Json::parse("[1e0]")));
  EXPECT_TRUE(same_json(Json::parse("-3"), Json(int64_t{-3})));
  EXPECT_FALSE(same_json(Json::parse(R"({"a":1})"), Json::parse(R"({"a":1,"b":2})")));
}

TEST_F(MessagesTest, UnchangedSaveWritesNothing) {
  const Json list = {msg("user", 1'700'000'100), msg("assistant", 1'700'000'200)};
  save(list);
  const auto before = rows();
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(session_updated(), 1'700'000'200'000);
  // Move the times by hand: a save that wrote would put them back.
  ASSERT_TRUE(raw().exec("UPDATE sessions SET updated_at = 1; UPDATE projects SET updated_at = 2;"));
  save(list);
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(session_updated(), 1);
  EXPECT_EQ(project_updated(), 2);
}

TEST_F(MessagesTest, ExtensionKeepsStoredRows) {
  save({msg("user", 1'700'000'100)});
  const auto before = rows();
  save({msg("user", 1'700'000'100), msg("assistant", 1'700'000'300), msg("toolResult", 1'700'000'200)});
  const auto after = rows();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1].substr(36), "|1|1700000300000|" + payload_text(msg("assistant", 1'700'000'300)));
  EXPECT_EQ(after[2].substr(36, 17), "|2|1700000300000|");
  EXPECT_EQ(project_updated(), 1'700'000'300'000);
}

TEST_F(MessagesTest, ShorterAndEmptyLists) {
  save({msg("user", 1'700'000'100), msg("assistant", 1'700'000'200), msg("user", 1'700'000'300)});
  const auto before = rows();
  save({msg("user", 1'700'000'100)});
  EXPECT_EQ(rows(), std::vector<std::string>{before[0]});
  // No message counts: the session keeps its time and the project takes it.
  ASSERT_TRUE(raw().exec("UPDATE projects SET updated_at = 5"));
  save_json(Json::array());
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(session_updated(), 1'700'000'100'000);
  EXPECT_EQ(project_updated(), 1'700'000'100'000);
  // Empty onto empty writes nothing.
  ASSERT_TRUE(raw().exec("UPDATE projects SET updated_at = 5"));
  save_json(Json::array());
  EXPECT_EQ(project_updated(), 5);
}

TEST_F(MessagesTest, WhichTimesCount) {
  struct Case {
    Json message;
    int64_t expected;  // 0: the session keeps its time
  };
  const Case cases[] = {
      {msg("user", 1'700'000'000), 1'700'000'000'000},
      {msg("user", 100'000'000'000), 100'000'000'000},
      {msg("assistant", "2024-01-02T03:04:05.5Z"), 1'704'164'645'500},
      {msg("toolResult", 1'700'000'000.25), 1'700'000'000'250},
      {msg("user", 0), 0},
      {msg("user", -5), 0},
      {msg("user", "not a time"), 0},
      {msg("user", nullptr), 0},
      {msg("User", 1'700'000'000), 0},
      {msg("system", 1'700'000'000), 0},
      {Json("text"), 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    ASSERT_TRUE(raw().exec("UPDATE sessions SET updated_at = 42"));
    // Differing content makes every save a write.
    save({c.message, Json(++n)});
    EXPECT_EQ(session_updated(), c.expected ? c.expected : 42) << c.message.dump();
    EXPECT_EQ(project_updated(), c.expected ? c.expected : 42) << c.message.dump();
  }
}

TEST_F(MessagesTest, LargestTimeWinsAndStampsEveryNewRow) {
  ASSERT_TRUE(raw().exec("UPDATE projects SET updated_at = 9999999999999"));
  save({msg("user", 1'700'000'500), msg("assistant", 1'700'000'100), msg("user", 1'700'000'300)});
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE created_at = 1700000500000"), 3);
  EXPECT_EQ(project_updated(), 1'700'000'500'000);  // earlier than before, taken all the same
}

TEST_F(MessagesTest, StoredTextsInAnotherFormAreNotRewritten) {
  insert_row(0, R"({ "role": "user", "a": 1 })");
  insert_row(1, R"({"x":2.0})");
  save({{{"a", 1}, {"role", "user"}}, {{"x", 2.0}}});
  EXPECT_EQ(text("SELECT payload FROM messages WHERE id = 'row-0'"), R"({ "role": "user", "a": 1 })");
  EXPECT_EQ(session_updated(), created_);
  // An integer is not the float it was stored as. The kept prefix is
  // decided on exact texts, so everything from the first other text is
  // rewritten.
  save({{{"a", 1}, {"role", "user"}}, {{"x", 2}}});
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE id LIKE 'row-%'"), 0);
  EXPECT_EQ(text("SELECT payload FROM messages WHERE ordinal = 0"), R"({"a":1,"role":"user"})");
  EXPECT_EQ(text("SELECT payload FROM messages WHERE ordinal = 1"), R"({"x":2})");
}

TEST_F(MessagesTest, OrdinalGap) {
  insert_row(0, "\"a\"");
  insert_row(1, "\"b\"");
  insert_row(3, "\"c\"");
  save({"a", "b", "c"});  // same values, same length: nothing written, the gap stays
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE ordinal = 3 AND id = 'row-3'"), 1);

  save({"a", "b", "c", "d"});
  auto stored = rows();
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(stored[0].substr(0, 8), "row-0|0|");
  EXPECT_EQ(stored[1].substr(0, 8), "row-1|1|");
  EXPECT_EQ(stored[2].substr(36), "|2|" + std::to_string(created_) + "|\"c\"");
  EXPECT_EQ(stored[3].substr(36), "|3|" + std::to_string(created_) + "|\"d\"");
}

TEST_F(MessagesTest, LoadAndUnknownSessions) {
  const Json messages = Json::parse(R"([{"z":1,"a":1.0,"m":{"y":"é","b":null}}, "plain", 3, null, [1.5]])");
  save_json(messages);
  EXPECT_EQ(text("SELECT payload FROM messages WHERE ordinal = 0"), R"({"a":1.0,"m":{"b":null,"y":"é"},"z":1})");
  const Json loaded = ok("load_session_messages", {{"sessionId", session_}});
  EXPECT_EQ(loaded.dump(), R"([{"a":1.0,"m":{"b":null,"y":"é"},"z":1},"plain",3,null,[1.5]])");

  EXPECT_EQ(ok("load_session_messages", {{"sessionId", "nope"}}), Json::array());
  EXPECT_EQ(err("save_session_messages", {{"request", {{"sessionId", "nope"}, {"messages", {1}}}}}),
            "A sessão não existe mais no catálogo.");
  EXPECT_EQ(err("save_session_messages", {{"request", {{"sessionId", session_}, {"messages", "x"}}}}),
            "invalid args `request` for command `save_session_messages`: invalid type: string \"x\", expected a "
            "sequence");

  ASSERT_TRUE(raw().exec("UPDATE messages SET payload = '{broken' WHERE ordinal = 2"));
  const std::string error = err("load_session_messages", {{"sessionId", session_}});
  EXPECT_NE(error.find("line 1"), std::string::npos) << error;
}

// Parts counted from the end: each answers its messages in order, and the
// parts of a conversation read back to back give all of it.
TEST_F(MessagesTest, PartsFromTheEnd) {
  save({0, 1, 2, 3, 4});
  struct Case {
    Json args;
    Json expected;
  };
  const Case cases[] = {
      {{}, {0, 1, 2, 3, 4}},
      {{{"last", 2}}, {3, 4}},
      {{{"last", 9}}, {0, 1, 2, 3, 4}},
      {{{"last", 0}}, Json::array()},
      {{{"allButLast", 2}}, {0, 1, 2}},
      {{{"allButLast", 5}}, Json::array()},
      {{{"allButLast", 0}}, {0, 1, 2, 3, 4}},
      {{{"last", 2}, {"allButLast", 1}}, {2, 3}},
      {{{"last", 3}, {"allButLast", 4}}, {0}},
      {{{"last", -1}}, Json::array()},
      {{{"last", nullptr}, {"allButLast", nullptr}}, {0, 1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    Json args = c.args.is_null() ? Json::object() : c.args;
    args["sessionId"] = session_;
    EXPECT_EQ(ok("load_session_messages", args), c.expected) << args.dump();
  }
  EXPECT_EQ(ok("load_session_messages", {{"sessionId", "nope"}, {"last", 3}}), Json::array());
  EXPECT_NE(err("load_session_messages", {{"sessionId", session_}, {"last", "x"}}).find("`last`"), std::string::npos);

  // The stored ordinals may have gaps: parts count messages, not ordinals.
  ASSERT_TRUE(raw().exec("UPDATE messages SET ordinal = ordinal * 10 + 7"));
  EXPECT_EQ(ok("load_session_messages", {{"sessionId", session_}, {"last", 2}}), Json({3, 4}));
  EXPECT_EQ(ok("load_session_messages", {{"sessionId", session_}, {"allButLast", 2}}), Json({0, 1, 2}));
}

}  // namespace
}  // namespace tarvo::catalog

namespace tarvo::catalog {
namespace {

// The answer is written message by message: the same bytes as the tree's
// dump, stored texts in other forms included, and the same errors.
TEST_F(MessagesTest, TheAnswerIsTheTextOfItsTree) {
  insert_row(0, R"({ "role": "user", "text": "a\u00e7\u00e3o \"q\" \\ \t", "n": [1, 2.50, -0.0, 1e3] })");
  insert_row(1, R"("plain")");
  insert_row(2, R"({"emoji":"\ud83d\ude00","big":18446744073709551615,"neg":-9223372036854775808})");
  insert_row(3, "null");
  const auto same_answer = [&] {
    auto tree = load_session_messages_blocking(state(), session_);
    const Answer expected = make_answer(tree);
    const auto answer = tarvo::testing::dispatch_and_wait(*core_->registry, "load_session_messages",
                                                          {{"sessionId", session_}}, core_->handle,
                                                          std::chrono::seconds(30));
    if (!answer) {
      ADD_FAILURE() << "no answer";
      return std::string();
    }
    EXPECT_EQ(answer->ok, expected.ok);
    EXPECT_EQ(answer->payload, expected.payload);
    return answer->payload;
  };
  EXPECT_EQ(same_answer().substr(0, 30), R"([{"role":"user","text":"ação)");
  // A text that is not UTF-8 fails as the tree fails.
  ASSERT_TRUE(raw().exec("UPDATE messages SET payload = CAST(X'2266FF22' AS TEXT) WHERE ordinal = 1"));
  EXPECT_EQ(same_answer(), "invalid unicode code point at line 1 column 4");
  ASSERT_TRUE(raw().exec("UPDATE messages SET payload = '{broken' WHERE ordinal = 3"));
  EXPECT_NE(same_answer().find("line 1"), std::string::npos);
}

// One session open in two windows (two instances of the app share the
// catalog): each page saves its whole conversation, and the second to save
// dropped the message the first had just stored. A save naming how many
// messages it began from is refused once the stored conversation is longer
// or shorter than that.
TEST_F(MessagesTest, SaveOverAnotherWindowsMessagesIsRefused) {
  save({msg("user", 1, "a"), msg("assistant", 2, "b")});
  auto from = [&](int64_t loaded, const std::vector<Json>& messages) {
    return Json{{"request", {{"sessionId", session_}, {"messages", messages}, {"loadedCount", loaded}}}};
  };
  EXPECT_TRUE(ok("save_session_messages", from(2, {msg("user", 1, "a"), msg("assistant", 2, "b"), msg("user", 3, "first")}))
                  .is_null());
  const auto before = rows();
  const int64_t updated = session_updated();

  const std::string refused =
      "A conversa desta sessão foi salva em outra janela desde que foi aberta aqui. Nada foi salvo; abra a sessão de "
      "novo para ver a versão atual.";
  EXPECT_EQ(err("save_session_messages", from(2, {msg("user", 1, "a"), msg("assistant", 2, "b"), msg("user", 4, "second")})),
            refused);
  EXPECT_EQ(err("save_session_messages", from(2, {msg("user", 1, "a")})), refused);
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(session_updated(), updated);

  // What is stored already, named from any count, is done; from the count
  // stored, a save goes through; naming none, as before.
  EXPECT_TRUE(ok("save_session_messages", from(2, {msg("user", 1, "a"), msg("assistant", 2, "b"), msg("user", 3, "first")}))
                  .is_null());
  EXPECT_TRUE(ok("save_session_messages", from(3, {msg("user", 1, "a")})).is_null());
  EXPECT_EQ(rows().size(), 1u);
  save({});
  EXPECT_TRUE(rows().empty());
}


// Another window's save that leaves as many messages (one taken away and
// one added, or a text changed) goes unseen by a count: a save names the
// revision its conversation was read or saved at, which every stored change
// replaces.
TEST_F(MessagesTest, SameLengthChangeByAnotherWriterIsRefused) {
  save({msg("user", 1, "a"), msg("assistant", 2, "b")});
  const Json read = ok("load_session_messages", {{"sessionId", session_}, {"withRevision", true}});
  ASSERT_EQ(read["messages"], ok("load_session_messages", {{"sessionId", session_}}));
  const std::string revision = read["revision"];
  auto over = [&](const std::string& loaded, const std::vector<Json>& messages) {
    return Json{{"request", {{"sessionId", session_}, {"messages", messages}, {"loadedRevision", loaded}}}};
  };
  // The other window changes the second message's text.
  const Json theirs = ok("save_session_messages", over(revision, {msg("user", 1, "a"), msg("assistant", 2, "B")}));
  ASSERT_TRUE(theirs.is_string());
  EXPECT_NE(theirs, revision);
  const auto before = rows();
  const int64_t updated = session_updated();

  EXPECT_EQ(err("save_session_messages", over(revision, {msg("user", 1, "a"), msg("assistant", 2, "mine")})),
            kConversationChangedSinceRead);
  EXPECT_EQ(err("save_session_messages", over(revision, {msg("user", 1, "a"), msg("assistant", 2, "b")})),
            kConversationChangedSinceRead);
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(session_updated(), updated);
  EXPECT_EQ(ok("load_session_messages", {{"sessionId", session_}, {"withRevision", true}})["revision"], theirs);

  // Saved over the revision stored now, it goes through and answers the next.
  const Json mine = ok("save_session_messages", over(theirs, {msg("user", 1, "a"), msg("assistant", 2, "mine")}));
  ASSERT_TRUE(mine.is_string());
  EXPECT_NE(mine, theirs);
  EXPECT_EQ(ok("load_session_messages", {{"sessionId", session_}, {"withRevision", true}})["revision"], mine);
}

// A program other than this one (an older build sharing the catalog, the
// sqlite3 tool) changes a conversation and leaves as many messages: the
// revision moves all the same, so that a save begun before the change is
// refused and leaves it in place.
TEST_F(MessagesTest, AnotherProgramsChangeOfTheSameLengthMovesTheRevision) {
  const struct {
    const char* what;
    std::string sql;
  } changes[] = {
      {"a text changed", "UPDATE messages SET payload = '\"theirs\"' WHERE session_id = ?1 AND ordinal = 1"},
      {"one removed and one added",
       "DELETE FROM messages WHERE session_id = ?1 AND ordinal = 0; "
       "INSERT INTO messages (id, session_id, ordinal, payload, created_at) VALUES ('theirs', ?1, 2, '\"theirs\"', 7)"},
  };
  const std::vector<Json> ours = {msg("user", 1, "a"), msg("assistant", 2, "b")};
  auto over = [&](const std::string& loaded, const std::vector<Json>& messages) {
    return Json{{"request", {{"sessionId", session_}, {"messages", messages}, {"loadedRevision", loaded}}}};
  };
  auto revision = [&] {
    return ok("load_session_messages", {{"sessionId", session_}, {"withRevision", true}})["revision"].get<std::string>();
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    save(ours);
    const std::string read = revision();
    {
      // A plain connection, none of our code on it; the statements one
      // transaction, as a program would write them.
      auto other = raw();
      std::string sql = "BEGIN; " + change.sql + "; COMMIT;";
      for (size_t at; (at = sql.find("?1")) != std::string::npos;) sql.replace(at, 2, "'" + session_ + "'");
      ASSERT_TRUE(other.exec(sql));
    }
    const auto theirs = rows();
    ASSERT_EQ(theirs.size(), ours.size());
    const std::string moved = revision();
    EXPECT_NE(moved, read);

    EXPECT_EQ(err("save_session_messages", over(read, {msg("user", 1, "a"), msg("assistant", 2, "mine")})),
              kConversationChangedSinceRead);
    EXPECT_EQ(err("save_session_messages", over(read, ours)), kConversationChangedSinceRead);
    EXPECT_EQ(rows(), theirs);
    EXPECT_EQ(revision(), moved);

    // Named from the revision they left, a save goes through and answers
    // the one it stored.
    const Json mine = ok("save_session_messages", over(moved, {msg("user", 1, "a"), msg("assistant", 2, "mine")}));
    EXPECT_NE(mine, moved);
    EXPECT_EQ(mine, revision());
  }
}

// A message another program moves to another session changes both
// conversations; one it adds or removes moves its own.
TEST_F(MessagesTest, AnotherProgramsMoveChangesBothRevisions) {
  const std::string second = ok("create_session", {{"request", {{"projectId", project_["id"]}, {"title", "b"}}}})["id"];
  save({msg("user", 1, "a"), msg("assistant", 2, "b")});
  ok("save_session_messages", {{"request", {{"sessionId", second}, {"messages", {msg("user", 1, "c")}}}}});
  auto revision = [&](const std::string& id) {
    return text("SELECT messages_revision FROM sessions WHERE id = '" + id + "'");
  };
  const std::string first_before = revision(session_);
  const std::string second_before = revision(second);
  ASSERT_TRUE(raw().exec("UPDATE messages SET session_id = '" + second + "', ordinal = 1 WHERE session_id = '" +
                         session_ + "' AND ordinal = 1"));
  EXPECT_NE(revision(session_), first_before);
  EXPECT_NE(revision(second), second_before);
  EXPECT_NE(revision(session_), revision(second));

  const std::string kept = revision(session_);
  for (const std::string& sql : {"DELETE FROM messages WHERE session_id = '" + second + "' AND ordinal = 1",
                                "INSERT INTO messages VALUES ('again', '" + second + "', 1, '\"again\"', 7)"}) {
    SCOPED_TRACE(sql);
    const std::string before = revision(second);
    ASSERT_TRUE(raw().exec(sql));
    EXPECT_NE(revision(second), before);
    EXPECT_EQ(revision(session_), kept);
  }
}

// While a save of ours holds its session's revision, the triggers leave it
// to the save; the other sessions' still move.
TEST_F(MessagesTest, AHeldRevisionIsLeftToTheSave) {
  const std::string second = ok("create_session", {{"request", {{"projectId", project_["id"]}, {"title", "b"}}}})["id"];
  save({msg("user", 1, "a")});
  auto db = open(state());
  ASSERT_TRUE(db) << db.error();
  auto revision = [&](const std::string& id) {
    auto stmt = db->prepare("SELECT messages_revision FROM sessions WHERE id = ?1");
    stmt->bind(1, id);
    EXPECT_TRUE(stmt->first_row());
    return stmt->text(0).value_or("");
  };
  ASSERT_TRUE(db->exec("BEGIN IMMEDIATE"));
  ASSERT_TRUE(hold_revision_for_save(*db, session_));
  const std::string held = revision(session_);
  const std::string other = revision(second);
  ASSERT_TRUE(db->exec("DELETE FROM messages WHERE session_id = '" + session_ + "'"));
  ASSERT_TRUE(db->exec("INSERT INTO messages VALUES ('x', '" + session_ + "', 0, '{}', 7), ('y', '" + second +
                       "', 0, '{}', 7)"));
  EXPECT_EQ(revision(session_), held);
  EXPECT_NE(revision(second), other);
  ASSERT_TRUE(db->exec("ROLLBACK"));
}

// A second click saves what is stored already: done, whatever revision it
// names, and nothing written; the answer is the revision stored.
TEST_F(MessagesTest, SavingWhatIsStoredIsDoneFromAnyRevision) {
  const std::vector<Json> messages = {msg("user", 1, "a"), msg("assistant", 2, "b")};
  save(messages);
  const std::string revision = ok("load_session_messages", {{"sessionId", session_}, {"withRevision", true}})["revision"];
  const auto before = rows();
  for (const std::string& named : {revision, std::string("older"), std::string()}) {
    EXPECT_EQ(ok("save_session_messages",
                 {{"request", {{"sessionId", session_}, {"messages", messages}, {"loadedRevision", named}}}}),
              revision);
  }
  EXPECT_EQ(rows(), before);
}

// The loads in parts name the revision of the conversation they read, each
// read with its part; an unknown session reads as an empty one.
TEST_F(MessagesTest, ConversationPartsNameTheirRevision) {
  save({0, 1, 2, 3, 4});
  const Json whole = ok("load_session_messages", {{"sessionId", session_}, {"withRevision", true}});
  EXPECT_EQ(whole["messages"], Json({0, 1, 2, 3, 4}));
  const Json last = ok("load_session_messages", {{"sessionId", session_}, {"withRevision", true}, {"last", 2}});
  EXPECT_EQ(last, Json({{"messages", {3, 4}}, {"revision", whole["revision"]}}));
  const Json rest = ok("load_session_messages", {{"sessionId", session_}, {"withRevision", true}, {"allButLast", 2}});
  EXPECT_EQ(rest, Json({{"messages", {0, 1, 2}}, {"revision", whole["revision"]}}));
  EXPECT_EQ(ok("load_session_messages", {{"sessionId", session_}, {"withRevision", true}, {"last", 0}})["messages"], Json::array());
  EXPECT_EQ(ok("load_session_messages", {{"sessionId", "nope"}, {"withRevision", true}}), Json({{"messages", Json::array()}, {"revision", ""}}));
  save({0, 1, 2, 3, 9});
  EXPECT_NE(ok("load_session_messages", {{"sessionId", session_}, {"withRevision", true}, {"last", 0}})["revision"], whole["revision"]);
}

// A save that names a count, or nothing, answers as it always did.
TEST_F(MessagesTest, SavesNamingNoRevisionAnswerNothing) {
  save({msg("user", 1, "a")});
  const Json counted = {{"request", {{"sessionId", session_}, {"messages", {msg("user", 1, "a"), msg("user", 2, "b")}}, {"loadedCount", 1}}}};
  EXPECT_TRUE(ok("save_session_messages", counted).is_null());
  EXPECT_TRUE(ok("save_session_messages", {{"request", {{"sessionId", session_}, {"messages", {1}}}}}).is_null());
}

}  // namespace
}  // namespace tarvo::catalog
