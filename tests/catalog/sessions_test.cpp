/*
 * Exercises the session commands: rename, archive, delete, clone, saving runtime details and
 * marking as opened. SetUp gives each test one project with one session, and the record returned
 * then serves as the baseline for later comparisons. Tests change the session through commands,
 * then check the reply, a stored column or a row count. Several of them move the clock first, so
 * that a stamp that should stay put can be told from one that should change.
 */
#include <gtest/gtest.h>

#include "catalog_env.h"

namespace tarvo::catalog {
namespace {

using testing::CatalogTest;

class SessionsTest : public CatalogTest {
 protected:
  // The base SetUp has to run first, since project() relies on the fixture it prepares. The
  // session used is the one created together with the project.
  void SetUp() override {
    CatalogTest::SetUp();
    project_ = project("alpha");
    session_ = project_["sessions"][0]["id"];
  }

  Json session_row() { return ok("clone_session_record", clone_request(session_, "probe", false)); }

  // The message list is empty unless given, because a clone gets its messages from the request and
  // not from the source session.
  static Json clone_request(const std::string& source, const std::string& title, bool lineage,
                            Json messages = Json::array()) {
    return {{"request",
             {{"sourceSessionId", source}, {"title", title}, {"preserveLineage", lineage}, {"messages", messages}}}};
  }

  Json runtime(Json request) { return ok("save_session_runtime", {{"request", std::move(request)}}); }

  // The column name is joined into the SQL because a bound parameter can stand only for a value.
  // COALESCE makes a NULL column readable as "<null>", which keeps it apart from an empty string.
  std::string column(const std::string& name) {
    return text("SELECT COALESCE(" + name + ", '<null>') FROM sessions WHERE id = '" + session_ + "'");
  }

  // The record as it was at creation. It is not refreshed, so its stamps and sessions show the
  // state before a test's changes.
  Json project_;
  std::string session_;
};

TEST_F(SessionsTest, Rename) {
  advance(1000);
  const Json renamed = ok("rename_session", {{"request", {{"sessionId", session_}, {"title", "  Plano  "}}}});
  EXPECT_EQ(renamed["title"], "Plano");
  // A rename does not touch updatedAt, even though the clock has moved on by 1000.
  EXPECT_EQ(renamed["updatedAt"], project_["sessions"][0]["updatedAt"]);
  EXPECT_EQ(err("rename_session", {{"request", {{"sessionId", session_}, {"title", " \t "}}}}),
            "Informe um título para a sessão.");
  EXPECT_EQ(column("title"), "Plano");
  EXPECT_EQ(err("rename_session", {{"request", {{"sessionId", "nope"}, {"title", "x"}}}}), "Sessão não encontrada.");
}

TEST_F(SessionsTest, ArchiveAndUnarchive) {
  // Unarchiving a session that is not archived changes nothing: the whole record equals the one
  // from creation.
  const Json active = ok("set_session_archived", {{"sessionId", session_}, {"archived", false}});
  EXPECT_EQ(active, project_["sessions"][0]);
  ok("set_session_archived", {{"sessionId", session_}, {"archived", true}});
  advance(2000);
  // Archiving again takes the new time, as it does for projects.
  EXPECT_EQ(ok("set_session_archived", {{"sessionId", session_}, {"archived", true}})["archivedAt"], now());
  EXPECT_EQ(err("set_session_archived", {{"sessionId", "nope"}, {"archived", true}}), "Sessão não encontrada.");
}

TEST_F(SessionsTest, DeleteTakesMessagesAndLineage) {
  ok("save_session_messages",
     {{"request", {{"sessionId", session_}, {"messages", {{{"role", "user"}, {"content", "zebra"}}}}}}});
  const Json clone = ok("clone_session_record", clone_request(session_, "copy", true));
  // One hit and not two: the clone was made with an empty list, so it does not carry the "zebra"
  // message.
  EXPECT_EQ(ok("list_catalog", {{"request", {{"query", "zebra"}, {"scope", "sessions"}}}})["sessionCount"], 1);

  EXPECT_TRUE(ok("delete_session_record", {{"sessionId", session_}}).is_null());
  EXPECT_EQ(ok("list_catalog", {{"request", {{"query", "zebra"}, {"scope", "sessions"}}}})["sessionCount"], 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0);
  // The rename is used here to read the clone's record. The clone outlives its source, but its
  // forkedFromId is cleared.
  EXPECT_TRUE(ok("rename_session", {{"request", {{"sessionId", clone["id"]}, {"title", "c"}}}})["forkedFromId"].is_null());
  EXPECT_EQ(err("delete_session_record", {{"sessionId", session_}}), "Sessão não encontrada.");
}

TEST_F(SessionsTest, CloneTakesOnlyTheProjectAndLineage) {
  // Gives the source an agent file and an archived state, so that the null checks on the clone
  // below prove that these are not copied.
  runtime({{"sessionId", session_}, {"vundSessionFile", "/agent/a.jsonl"}, {"title", "Agent"}});
  ok("set_session_archived", {{"sessionId", session_}, {"archived", true}});
  advance(60'000);
  // Messages may be any JSON value, here an object, a string and a number. They must come back
  // unchanged and in order.
  const Json messages = {{{"role", "user"}, {"timestamp", 5}}, "plain", 3.5};
  const Json clone = ok("clone_session_record", clone_request(session_, " Copy ", false, messages));
  EXPECT_EQ(clone["projectId"], project_["id"]);
  EXPECT_EQ(clone["title"], "Copy");
  EXPECT_TRUE(clone["forkedFromId"].is_null());
  EXPECT_TRUE(clone["vundSessionFile"].is_null());
  EXPECT_TRUE(clone["archivedAt"].is_null());
  EXPECT_EQ(clone["vundOrigin"], "studio");
  EXPECT_EQ(clone["messageCount"], 3);
  EXPECT_EQ(clone["createdAt"], now());
  EXPECT_EQ(clone["updatedAt"], now());
  EXPECT_EQ(clone["lastOpenedAt"], now());
  // The three rows take the time of the cloning, including the message that carries a timestamp of
  // its own.
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE created_at = " + std::to_string(now())), 3);
  EXPECT_EQ(ok("load_session_messages", {{"sessionId", clone["id"]}}), messages);

  // A blank title is stored as an empty string, unlike in rename_session, which refuses it, and
  // create_session, which uses the default.
  const Json linked = ok("clone_session_record", clone_request(session_, "  ", true));
  EXPECT_EQ(linked["forkedFromId"], session_);
  EXPECT_EQ(linked["title"], "");
  EXPECT_EQ(linked["messageCount"], 0);

  // An unknown source gives the database's own message, not the "Sessão não encontrada." of the
  // other commands.
  EXPECT_EQ(err("clone_session_record", clone_request("nope", "x", true)), "Query returned no rows");
}

// The session file must be unique, so this clone fails. Neither the new session nor its two
// messages may remain.
TEST_F(SessionsTest, CloneIsAllOrNothing) {
  runtime({{"sessionId", session_}, {"vundSessionFile", "/agent/a.jsonl"}});
  Json request = clone_request(session_, "dup", false, {{{"role", "user"}}, {{"role", "assistant"}}});
  request["request"]["vundSessionFile"] = "/agent/a.jsonl";
  EXPECT_EQ(err("clone_session_record", request), "UNIQUE constraint failed: sessions.vund_session_file");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0);

  // Empty strings are kept as they are and not turned into null.
  request["request"]["vundSessionFile"] = "";
  request["request"]["vundSessionId"] = "";
  const Json stored = ok("clone_session_record", request);
  EXPECT_EQ(stored["vundSessionFile"], "");
  EXPECT_EQ(stored["vundSessionId"], "");
}

TEST_F(SessionsTest, SaveRuntimeRules) {
  EXPECT_TRUE(runtime({{"sessionId", session_}}).is_null());
  EXPECT_EQ(column("title"), "Nova sessão");

  // A title sent before the session has an agent file is trimmed and goes only to title;
  // vund_title stays NULL.
  runtime({{"sessionId", session_}, {"title", "  Spaced  "}});
  EXPECT_EQ(column("title"), "Spaced");
  EXPECT_EQ(column("vund_title"), "<null>");

  // Once the request brings an agent file, the title is written to both columns.
  runtime({{"sessionId", session_}, {"title", "  Linked  "}, {"vundSessionFile", "/agent/s.jsonl"}});
  EXPECT_EQ(column("title"), "Linked");
  EXPECT_EQ(column("vund_title"), "Linked");
  EXPECT_EQ(column("vund_session_file"), "/agent/s.jsonl");

  // The leading tab is kept in both columns, while the spaces around "Linked" were dropped.
  // Widening the trim would break this.
  runtime({{"sessionId", session_}, {"title", "\tTabbed"}});
  EXPECT_EQ(column("title"), "\tTabbed");
  EXPECT_EQ(column("vund_title"), "\tTabbed");

  // A blank title counts as no title, but the rest of the request is still saved.
  runtime({{"sessionId", session_}, {"title", "   "}, {"vundSessionId", "abc"}});
  EXPECT_EQ(column("title"), "\tTabbed");
  EXPECT_EQ(column("vund_session_id"), "abc");

  // A null id leaves the stored one in place, so this command cannot be used to clear it.
  runtime({{"sessionId", session_}, {"vundSessionId", nullptr}});
  EXPECT_EQ(column("vund_session_id"), "abc");

  EXPECT_EQ(err("save_session_runtime", {{"request", {{"sessionId", "nope"}}}}), "A sessão não existe mais no catálogo.");
  const Json other = ok("create_session", {{"request", {{"projectId", project_["id"]}}}});
  EXPECT_EQ(err("save_session_runtime", {{"request", {{"sessionId", other["id"]}, {"vundSessionFile", "/agent/s.jsonl"}}}}),
            "UNIQUE constraint failed: sessions.vund_session_file");
}

// Opening a session stamps lastOpenedAt on it and on its project, but leaves updatedAt alone and
// does not touch other projects.
TEST_F(SessionsTest, MarkOpenedStampsSessionAndProject) {
  const Json other = project("beta");
  advance(90'000);
  EXPECT_TRUE(ok("mark_session_opened", {{"request", {{"sessionId", session_}}}}).is_null());
  const Json listed = ok("list_catalog", {{"request", Json::object()}});
  for (const auto& p : listed["projects"]) {
    if (p["id"] == project_["id"]) {
      EXPECT_EQ(p["lastOpenedAt"], now());
      EXPECT_EQ(p["updatedAt"], project_["updatedAt"]);
      EXPECT_EQ(p["sessions"][0]["lastOpenedAt"], now());
      // The project's stamp can stand in for the session's, because both were created at the same
      // clock time.
      EXPECT_EQ(p["sessions"][0]["updatedAt"], project_["updatedAt"]);
    } else {
      EXPECT_EQ(p["lastOpenedAt"], other["lastOpenedAt"]);
    }
  }
  advance(1000);
  EXPECT_EQ(err("mark_session_opened", {{"request", Json::array({"nope"})}}), "A sessão não existe mais no catálogo.");
  // The latest stamp is still the one from the successful call, 1000 before the current time, so
  // the refused call wrote nothing.
  EXPECT_EQ(count("SELECT MAX(last_opened_at) FROM projects"), now() - 1000);
}

}  // namespace
}  // namespace tarvo::catalog
