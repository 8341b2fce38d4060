#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "catalog/listing.h"
#include "catalog_env.h"
#include "registry/registry.h"

namespace tarvo::catalog {
namespace {

namespace stdfs = std::filesystem;
using testing::CatalogTest;

constexpr int64_t kHour = 3'600'000;
constexpr int64_t kDay = 24 * kHour;

class ListingTest : public CatalogTest {
 protected:
  Json list(Json request = Json::object()) { return ok("list_catalog", {{"request", std::move(request)}}); }

  // "project: session, session" for every listed project, in order.
  static std::vector<std::string> shape(const Json& snapshot) {
    std::vector<std::string> out;
    for (const auto& p : snapshot["projects"]) {
      std::string line = p["name"].get<std::string>() + ":";
      for (const auto& s : p["sessions"]) line += " " + s["title"].get<std::string>();
      out.push_back(line);
    }
    return out;
  }

  std::string add_session(const Json& project, const std::string& title) {
    return ok("create_session", {{"request", {{"projectId", project["id"]}, {"title", title}}}})["id"];
  }

  void set(const std::string& sql) { ASSERT_TRUE(raw().exec(sql)); }
};

TEST_F(ListingTest, EmptyCatalogStillListsSpaces) {
  ok("create_client_space", {{"request", {{"name", "beta"}}}});
  ok("create_client_space", {{"request", {{"name", "Alpha"}}}});
  const Json snapshot = list();
  EXPECT_EQ(snapshot.dump().substr(0, 27), R"({"projects":[],"spaces":[{")");
  EXPECT_EQ(snapshot["projectCount"], 0);
  EXPECT_EQ(snapshot["sessionCount"], 0);
  ASSERT_EQ(snapshot["spaces"].size(), 2u);
  EXPECT_EQ(snapshot["spaces"][0]["name"], "Alpha");
  EXPECT_EQ(snapshot.back(), 0);
}

TEST_F(ListingTest, TextQueryAndScopes) {
  const Json alpha = project("Alpha");
  const Json zebra = project("zebra-house");
  set("UPDATE sessions SET title = 'first'");
  advance(1000);
  add_session(alpha, "Meeting notes");
  const std::string talk = add_session(zebra, "talk");
  ok("save_session_messages",
     {{"request", {{"sessionId", talk}, {"messages", {{{"role", "user"}, {"content", "Orchid ab-cd"}}}}}}});

  EXPECT_EQ(shape(list({{"query", " \t "}})), (std::vector<std::string>{"Alpha: Meeting notes first", "zebra-house: talk first"}));
  // Capitals match lower case; a project that matches keeps all its sessions.
  EXPECT_EQ(shape(list({{"query", "ALPH"}})), (std::vector<std::string>{"Alpha: Meeting notes first"}));
  // Sessions match by title or by a stored message.
  EXPECT_EQ(shape(list({{"query", "MEETING"}})), (std::vector<std::string>{"Alpha: Meeting notes"}));
  EXPECT_EQ(shape(list({{"query", "orchid"}})), (std::vector<std::string>{"zebra-house: talk"}));
  EXPECT_EQ(shape(list({{"query", "orchid"}, {"scope", "projects"}})), std::vector<std::string>{});
  // In scope "sessions" a matching project lists only matching sessions.
  EXPECT_EQ(shape(list({{"query", "zebra"}, {"scope", "sessions"}})), std::vector<std::string>{});
  EXPECT_EQ(shape(list({{"query", "zebra"}, {"scope", "projects"}})), (std::vector<std::string>{"zebra-house: talk first"}));
  // A parent folder's name matches every project below it.
  EXPECT_EQ(list({{"query", "folders"}})["projectCount"], 2);
  // Keys stored in every payload match every session with a message.
  EXPECT_EQ(list({{"query", "\"role\""}, {"scope", "sessions"}})["sessionCount"], 1);
  // An unknown scope keeps projects that do not match, with no sessions.
  EXPECT_EQ(shape(list({{"query", "meeting"}, {"scope", "other"}})),
            (std::vector<std::string>{"Alpha: Meeting notes", "zebra-house:"}));
}

TEST_F(ListingTest, WildcardsOnlyInTheMessageSearch) {
  const Json p = project("plain");
  const std::string s = add_session(p, "x");
  ok("save_session_messages", {{"request", {{"sessionId", s}, {"messages", {"abXYZcd"}}}}});
  EXPECT_EQ(list({{"query", "ab%cd"}, {"scope", "sessions"}})["sessionCount"], 1);
  EXPECT_EQ(list({{"query", "abxy_cd"}, {"scope", "sessions"}})["sessionCount"], 1);
  EXPECT_EQ(list({{"query", "pl%in"}, {"scope", "projects"}})["projectCount"], 0);
}

TEST_F(ListingTest, NamesStoredWithInvalidUtf8AreListedLossily) {
  const Json p = project("plain");
  add_session(p, "chat");
  // Another program wrote raw bytes that are not UTF-8.
  set("UPDATE projects SET name = CAST(X'6F6BFF' AS TEXT)");
  set("UPDATE sessions SET title = CAST(X'C328' AS TEXT) WHERE title = 'chat'");
  ok("create_client_space", {{"request", {{"name", "space"}}}});
  set("UPDATE client_spaces SET name = CAST(X'FE' AS TEXT)");
  auto answer = core_->registry->invoke("list_catalog", {{"request", Json::object()}}, core_->handle);
  ASSERT_TRUE(answer) << answer.error();
  const Answer written = make_answer(answer);
  ASSERT_TRUE(written.ok) << written.payload;
  const Json snapshot = Json::parse(written.payload);
  EXPECT_EQ(snapshot["projects"][0]["name"], "ok\xEF\xBF\xBD");
  EXPECT_EQ(snapshot["spaces"][0]["name"], "\xEF\xBF\xBD");
  bool seen = false;
  for (const auto& s : snapshot["projects"][0]["sessions"]) seen |= s["title"] == "\xEF\xBF\xBD(";
  EXPECT_TRUE(seen);
}

// The answer is written straight to its text: byte for byte the text of
// the tree, and the same failure when a stored text is not UTF-8.
TEST_F(ListingTest, TheAnswerIsTheTextOfItsTree) {
  const Json p = project("ação");
  const std::string s = add_session(p, "com \"aspas\", \\ e\ttab");
  ok("save_session_messages", {{"request", {{"sessionId", s}, {"messages", {"um", "dois"}}}}});
  const std::string space = ok("create_client_space", {{"request", {{"name", "beta"}}}})["id"];
  set("UPDATE sessions SET vund_session_id = 'v', vund_session_file = '/f', forked_from_id = id, archived_at = 5, "
      "space_id = '" + space + "', space_override = 1 WHERE id = '" + s + "'");
  set("UPDATE projects SET archived_at = 7, space_id = '" + space + "'");
  project("other");

  const auto same_answer = [&](const Json& request) {
    auto decoded = core_->registry->decode(*core_->registry->find("list_catalog"), Body{{{"request", request}}},
                                           core_->handle);
    ASSERT_TRUE(decoded) << decoded.error();
    auto snapshot = list_catalog_blocking(state(), decoded->args<ListCatalogArgs>().request);
    ASSERT_TRUE(snapshot) << snapshot.error();
    const Answer tree = make_answer(kCatalogListing.encode(listing_answer(*snapshot)));
    const auto answer = tarvo::testing::dispatch_and_wait(*core_->registry, "list_catalog", {{"request", request}},
                                                          core_->handle, std::chrono::seconds(30));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->ok, tree.ok);
    EXPECT_EQ(answer->payload, tree.payload);
  };
  for (const Json& request : {Json::object(), Json{{"includeArchived", true}}, Json{{"query", "AÇÃ"}}}) {
    same_answer(request);
  }
  set("UPDATE sessions SET vund_session_file = CAST(X'2F66FF' AS TEXT) WHERE id = '" + s + "'");
  same_answer(Json{{"includeArchived", true}});
  EXPECT_EQ(make_answer(call("list_catalog", {{"request", {{"includeArchived", true}}}})).payload,
            "JSON error: [json.exception.type_error.316] invalid UTF-8 byte at index 2: 0xFF");
}

// The answer with a version too: the snapshot and its version, then
// `unchanged`, each the text its declaration writes.
TEST_F(ListingTest, TheVersionedAnswerIsTheTextOfItsDeclaration) {
  project("a");
  ok("list_catalog", {{"request", Json::object()}, {"sinceVersion", ""}});  // the watches it sets up
  std::string version;
  for (const bool changed : {true, false}) {
    const auto answer = tarvo::testing::dispatch_and_wait(*core_->registry, "list_catalog",
                                                          {{"request", Json::object()}, {"sinceVersion", version}},
                                                          core_->handle, std::chrono::seconds(30));
    auto listing = list_catalog_since(state(), ListCatalogRequest{}, version);
    ASSERT_TRUE(answer && listing);
    EXPECT_EQ(listing->snapshot.has_value(), changed);
    EXPECT_EQ(answer->payload, make_answer(kCatalogListing.encode(listing_answer(*listing))).payload);
    version = listing->version.value_or("");
  }
}

TEST_F(ListingTest, ASearchTooLongForTheDatabaseHasItsText) {
  project("p");
  EXPECT_EQ(err("list_catalog", {{"request", {{"query", std::string(60'000, 'a')}}}}),
            "O texto de busca é longo demais.");
  EXPECT_EQ(list({{"query", std::string(49'998, 'a')}})["projectCount"], 0);
}

TEST_F(ListingTest, ArchivedProjectsAndSessions) {
  const Json a = project("a");
  const Json b = project("b");
  ok("set_project_archived", {{"projectId", a["id"]}, {"archived", true}});
  ok("set_session_archived", {{"sessionId", b["sessions"][0]["id"]}, {"archived", true}});
  EXPECT_EQ(shape(list()), (std::vector<std::string>{"b:"}));
  EXPECT_EQ(shape(list({{"includeArchived", true}})), (std::vector<std::string>{"a: Nova sessão", "b: Nova sessão"}));
  EXPECT_EQ(list({{"includeArchived", nullptr}})["projectCount"], 1);
}

TEST_F(ListingTest, DateRanges) {
  const Json old_project = project("old");
  const Json new_project = project("new");
  const std::string recent = add_session(old_project, "recent");
  const int64_t t = now();
  set("UPDATE projects SET created_at = " + std::to_string(t - 10 * kDay) + " WHERE name = 'old'");
  set("UPDATE sessions SET updated_at = " + std::to_string(t - 21 * kHour) + " WHERE id = '" + recent + "'");
  set("UPDATE sessions SET updated_at = " + std::to_string(t - kDay) + " WHERE title = 'Nova sessão' AND project_id = '" +
      new_project["id"].get<std::string>() + "'");
  set("UPDATE sessions SET updated_at = " + std::to_string(t - 3 * kDay) + " WHERE title = 'Nova sessão' AND project_id = '" +
      old_project["id"].get<std::string>() + "'");

  // The last 24 hours; a time equal to the cutoff passes.
  EXPECT_EQ(shape(list({{"dateRange", "today"}})), (std::vector<std::string>{"new: Nova sessão", "old: recent"}));
  EXPECT_EQ(shape(list({{"dateRange", "7d"}})), (std::vector<std::string>{"new: Nova sessão", "old: recent Nova sessão"}));
  // A cutoff on projects leaves their sessions alone.
  EXPECT_EQ(shape(list({{"dateRange", "7d"}, {"dateField", "project_created"}})),
            (std::vector<std::string>{"new: Nova sessão"}));
  EXPECT_EQ(shape(list({{"dateRange", "30d"}, {"dateField", "project_created"}})).size(), 2u);
  EXPECT_EQ(shape(list({{"dateRange", "7d"}, {"dateField", "somewhere"}})).size(), 2u);
  // Scope "all" keeps a project with no session in range; "sessions" drops it.
  advance(2 * kHour);
  EXPECT_EQ(shape(list({{"dateRange", "today"}})), (std::vector<std::string>{"new:", "old: recent"}));
  EXPECT_EQ(shape(list({{"dateRange", "today"}, {"scope", "sessions"}})), (std::vector<std::string>{"old: recent"}));
  EXPECT_EQ(shape(list({{"dateRange", "today"}, {"dateField", "session_created"}})),
            (std::vector<std::string>{"new: Nova sessão", "old: recent Nova sessão"}));

  // A stored time that is not an integer fails the listing, cutoff or not.
  set("UPDATE sessions SET updated_at = 1.5 WHERE id = '" + recent + "'");
  for (const Json& request : {Json::object(), Json{{"dateRange", "today"}}, Json{{"dateRange", "7d"}}}) {
    EXPECT_EQ(err("list_catalog", {{"request", request}}), err("list_catalog", {{"request", Json::object()}}));
    EXPECT_FALSE(err("list_catalog", {{"request", request}}).empty());
  }
}

TEST_F(ListingTest, SortsAreTotal) {
  const Json b = project("Bravo");
  advance(10);
  const Json a = project("alpha");
  advance(10);
  const Json c = project("charlie");
  advance(10);
  const Json twin = ok("create_project", {{"request", {{"name", "ALPHA"}, {"folderPath", folder("twin")}}}});
  add_session(c, "b-title");
  add_session(c, "A-title");
  set("UPDATE sessions SET updated_at = 5");

  const std::string first_alpha = std::min(a["id"].get<std::string>(), twin["id"].get<std::string>());
  const Json by_name = list();
  EXPECT_EQ(by_name["projects"][0]["id"], first_alpha);
  EXPECT_EQ(by_name["projects"][2]["name"], "Bravo");
  EXPECT_EQ(list({{"projectSort", "whatever"}})["projects"], by_name["projects"]);
  EXPECT_EQ(list({{"sort", "project_name_desc"}})["projects"][0]["name"], "charlie");
  EXPECT_EQ(list({{"sort", "project_name_desc"}})["projects"][2]["id"], first_alpha);
  EXPECT_EQ(list({{"sort", "project_oldest"}})["projects"][0]["name"], "Bravo");
  EXPECT_EQ(list({{"sort", "project_newest"}})["projects"][0]["name"], "ALPHA");
  EXPECT_EQ(list({{"projectSort", "updated_asc"}})["projects"][0]["name"], "Bravo");

  const auto sessions_of_c = [&](const Json& request, const char* field) {
    const Json snapshot = list(request);
    std::vector<std::string> values;
    for (const auto& p : snapshot["projects"]) {
      if (p["id"] != c["id"]) continue;
      for (const auto& s : p["sessions"]) values.push_back(s[field]);
    }
    return values;
  };
  EXPECT_EQ(sessions_of_c({{"sessionSort", "title_asc"}}, "title"),
            (std::vector<std::string>{"A-title", "b-title", "Nova sessão"}));
  EXPECT_EQ(sessions_of_c({{"sessionSort", "title_desc"}}, "title"),
            (std::vector<std::string>{"Nova sessão", "b-title", "A-title"}));
  // Equal times fall back to the id, ascending also for descending orders.
  auto ids = sessions_of_c(Json::object(), "id");
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(sessions_of_c({{"sessionSort", "updated_desc"}}, "id"), ids);
  EXPECT_EQ(sessions_of_c({{"sort", "session_oldest"}}, "id"), ids);
  EXPECT_EQ(sessions_of_c({{"sessionSort", "sideways"}}, "id"), ids);
}

TEST_F(ListingTest, MissingFolderIsListedAsUnavailable) {
  const Json p = project("gone");
  stdfs::remove_all(p["folderPath"].get<std::string>());
  write_file(p["folderPath"].get<std::string>(), "now a file");
  const Json listed = list();
  EXPECT_EQ(listed["projects"][0]["folderAvailable"], false);
  EXPECT_EQ(listed["projects"][0]["folderPath"], p["folderPath"]);
}

// A listing of the projects a change touched: only those, with the same
// filters, order and counts as in the whole listing.
TEST_F(ListingTest, OnlyTheProjectsAsked) {
  const Json a = project("a");
  project("b");
  const Json c = project("c");
  add_session(a, "older");
  advance(1000);
  add_session(a, "newer");
  ok("set_session_archived", {{"sessionId", a["sessions"][0]["id"]}, {"archived", true}});
  const Json ids = Json::array({a["id"], c["id"], "no-such-project"});
  const Json some = list({{"projectIds", ids}});
  EXPECT_EQ(shape(some), (std::vector<std::string>{"a: newer older", "c: Nova sessão"}));
  EXPECT_EQ(some["projectCount"], 2);
  EXPECT_EQ(some["sessionCount"], 3);
  EXPECT_EQ(shape(list({{"projectIds", ids}, {"query", "NEW"}, {"scope", "sessions"}})),
            (std::vector<std::string>{"a: newer"}));
  EXPECT_EQ(shape(list({{"projectIds", Json::array()}})), std::vector<std::string>{});
  EXPECT_EQ(list({{"projectIds", nullptr}})["projectCount"], 3);
  // Few ids are read by id, many picked out of every project: the same.
  Json many = ids;
  many.push_back(a["id"]);
  for (int i = 0; i < 300; ++i) many.push_back("none-" + std::to_string(i));
  EXPECT_EQ(shape(list({{"projectIds", many}})), shape(some));
  EXPECT_EQ(list({{"projectIds", many}})["sessionCount"], 3);
}

// A listing asked with the version of the last one answers no snapshot
// until something it shows may have moved: a write of this process, a
// commit of another connection, a project folder gone, a new watch.
TEST_F(ListingTest, UnchangedSinceTheVersionGiven) {
  const Json a = project("a");
  project("b");
  auto since = [&](const Json& version) {
    return ok("list_catalog", {{"request", {{"includeArchived", true}}}, {"sinceVersion", version}});
  };
  auto unchanged = [](const Json& answer) {
    return answer == Json{{"unchanged", true}, {"version", answer["version"]}} && answer["version"].is_string();
  };
  auto changed = [&](const Json& answer, const std::string& previous) {
    EXPECT_FALSE(answer.contains("unchanged")) << answer.dump();
    EXPECT_TRUE(answer["version"].is_string() && answer["version"] != previous) << answer.dump();
    Json keys = answer;
    keys.erase("version");
    // The snapshot's own keys, in their order, as a plain listing answers.
    EXPECT_EQ(keys.dump(), list({{"includeArchived", true}}).dump());
    return answer["version"].get<std::string>();
  };

  std::string version = changed(since(""), "");
  EXPECT_TRUE(unchanged(since(version)));
  // Reads and listings of any kind move nothing.
  list();
  ok("load_session_messages", {{"sessionId", a["sessions"][0]["id"]}});
  EXPECT_TRUE(unchanged(since(version)));
  EXPECT_EQ(since(version)["version"], version);

  ok("rename_project", {{"request", {{"projectId", a["id"]}, {"name", "renamed"}}}});
  version = changed(since(version), version);
  EXPECT_TRUE(unchanged(since(version)));

  set("UPDATE sessions SET title = 'elsewhere'");
  const Json other = since(version);
  version = changed(other, version);
  EXPECT_EQ(other["projects"][0]["sessions"][0]["title"], "elsewhere");

  stdfs::remove_all(a["folderPath"].get<std::string>());
  const Json gone = since(version);
  version = changed(gone, version);
  EXPECT_EQ(gone["projects"][1]["folderAvailable"], false);
  EXPECT_TRUE(unchanged(since(version)));

  state().changes->forget();
  version = changed(since(version), version);
  EXPECT_TRUE(unchanged(since(version)));
  EXPECT_EQ(err("list_catalog", {{"sinceVersion", version}}),
            "invalid args `request` for command `list_catalog`: command list_catalog missing required key request");
}

TEST_F(ListingTest, ArrayRequest) {
  project("one");
  EXPECT_EQ(list(Json::array({"one", "projects", nullptr, nullptr, nullptr, false, "all", nullptr}))["projectCount"], 1);
  EXPECT_EQ(err("list_catalog", {{"request", Json::array({"one"})}}),
            "invalid args `request` for command `list_catalog`: invalid length 1, expected struct ListCatalogRequest "
            "with 9 elements");
  EXPECT_EQ(err("list_catalog", {{"request", {{"includeArchived", "yes"}}}}),
            "invalid args `request` for command `list_catalog`: invalid type: string \"yes\", expected a boolean");
}

}  // namespace
}  // namespace tarvo::catalog
