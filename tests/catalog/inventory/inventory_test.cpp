#include "catalog/inventory/inventory.h"

#include <gtest/gtest.h>

#include "../catalog_env.h"
#include "../inventory_antigravity/wire_encoding.h"
#include "../vund_import/session_fixtures.h"
#include "support/hash.h"
#include "support/process.h"

namespace tarvo::catalog::inventory {
namespace {

namespace fx = vund_import::testing;
namespace wire = inventory_antigravity::testing;

class InventoryTest : public catalog::testing::CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    for (const char* name : {"USERPROFILE", "ZEVO_CONFIG_DIR", "ZEVO_CODING_AGENT_DIR", "ZEVO_CODING_AGENT_SESSION_DIR",
                             "CLAUDE_CONFIG_DIR", "CODEX_HOME", "GIT_DIR", "GIT_WORK_TREE"}) {
      unset_env(name);
    }
    set_env("GIT_CONFIG_NOSYSTEM", "1");
  }
  void unset_env(const char* name) {
    set_env(name, "");
    ::unsetenv(name);
  }

  Json inventory(const Json& roots = nullptr) {
    return ok("get_project_inventory", roots.is_null() ? Json::object() : Json{{"roots", roots}});
  }

  // A catalog project at `folder` (which need not exist); answers its id.
  std::string catalog_project(const std::string& folder) {
    const std::string id = hash::uuid_v4();
    auto db = raw();
    auto st = db.prepare(
        "INSERT INTO projects (id, name, folder_path, created_at, updated_at, last_opened_at) VALUES (?1, 'p', ?2, 1, 1, 1)");
    EXPECT_TRUE(st);
    st->bind(1, id).bind(2, folder);
    EXPECT_TRUE(st->run()) << folder;
    return id;
  }

  void catalog_session(const std::string& project_id, const std::string& id, const std::optional<std::string>& file) {
    auto db = raw();
    auto st = db.prepare(
        "INSERT INTO sessions (id, project_id, title, vund_session_file, created_at, updated_at, last_opened_at) "
        "VALUES (?1, ?2, 't', ?3, 1, 1, 1)");
    EXPECT_TRUE(st);
    st->bind(1, id).bind(2, project_id).bind(3, file);
    EXPECT_TRUE(st->run());
  }

  void run_git(const std::vector<std::string>& args) {
    process::RunOptions options;
    options.spawn.argv = {"git", "-c", "user.name=t", "-c", "user.email=t@example.com"};
    options.spawn.argv.insert(options.spawn.argv.end(), args.begin(), args.end());
    auto r = process::run_bounded(options, process::deadline_in(std::chrono::seconds(60)));
    ASSERT_TRUE(r && r->status.success()) << args.back() << ": " << (r ? r->err : r.error());
  }

  // A repository with one commit and, when given, an origin.
  std::string repository(const std::string& name, const std::string& origin = "") {
    const std::string dir = folder(name);
    run_git({"init", "-q", dir});
    run_git({"-C", dir, "commit", "-q", "--allow-empty", "-m", "init"});
    if (!origin.empty()) run_git({"-C", dir, "remote", "add", "origin", origin});
    return dir;
  }

  std::string xdg_config() const { return (root() / "xdg-config").string(); }
};

Json status(const std::string& agent, std::vector<std::string> roots, uint64_t missing, uint64_t found,
            uint64_t skipped, const char* note, Json snapshot_note = nullptr, Json unassociated = Json::array()) {
  Json out = Json::object();
  out["agent"] = agent;
  out["roots"] = roots;
  out["missingRoots"] = missing;
  out["found"] = found;
  out["skipped"] = skipped;
  out["note"] = note;
  out["snapshotNote"] = snapshot_note;
  out["unassociated"] = unassociated;
  return out;
}

Json session(const std::string& agent, const std::string& id, Json file) {
  Json out = Json::object();
  out["agent"] = agent;
  out["id"] = id;
  out["file"] = file;
  return out;
}

// The project of `path` among the groups, or null.
Json project_of(const Json& answer, const std::string& path) {
  for (const auto& g : answer["groups"]) {
    for (const auto& p : g["projects"]) {
      if (p["path"] == path) return p;
    }
  }
  return nullptr;
}

TEST_F(InventoryTest, EmptyHomeAndCatalog) {
  const std::string h = home().string();
  const std::string ide = xdg_config() + "/Antigravity IDE/User/globalStorage/state.vscdb";
  const std::string plain = xdg_config() + "/Antigravity/User/globalStorage/state.vscdb";
  std::vector<std::string> antigravity_roots;
  for (const char* tool : {"antigravity", "antigravity-cli", "antigravity-ide"}) {
    antigravity_roots.push_back(h + "/.gemini/" + tool + "/conversations");
    antigravity_roots.push_back(h + "/.gemini/" + tool + "/implicit");
  }
  Json want = Json::object();
  want["groups"] = Json::array();
  want["sources"] = {
      status("Vund", {h + "/.vund/agent/sessions"}, 1, 0, 0, kVundNote),
      status("Claude Code", {h + "/.claude/projects"}, 1, 0, 0, kClaudeNote),
      status("Codex", {h + "/.codex/sessions", h + "/.codex/archived_sessions"}, 2, 0, 0, kCodexNote),
      status("Antigravity", antigravity_roots, 6, 0, 0, kAntigravityNote, ide + ": ausente; " + plain + ": ausente"),
  };
  EXPECT_EQ(inventory(), want);
  EXPECT_EQ(inventory(Json::object()), want);
  EXPECT_EQ(inventory(Json::array({nullptr, "", "  ", nullptr, nullptr})), want);
}

TEST_F(InventoryTest, OverridesMustBeAbsolute) {
  for (const char* key : {"vund", "claude", "codex", "antigravity", "antigravityState"}) {
    EXPECT_EQ(err("get_project_inventory", {{"roots", {{key, "relative/dir"}}}}),
              "Os diretórios das fontes precisam ser caminhos absolutos.")
        << key;
  }
  EXPECT_EQ(err("get_project_inventory", {{"roots", {{"claude", 5}}}}),
            "invalid args `roots` for command `get_project_inventory`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(err("get_project_inventory", {{"roots", Json::array({nullptr})}}),
            "invalid args `roots` for command `get_project_inventory`: invalid length 1, expected struct "
            "InventoryRoots with 5 elements");
}

TEST_F(InventoryTest, HomeFolderAndCatalogLock) {
  unset_env("HOME");
  EXPECT_EQ(err("get_project_inventory"), "Não foi possível localizar a pasta do usuário.");
  set_env("USERPROFILE", home().string());
  EXPECT_EQ(inventory()["sources"][0]["roots"], Json::array({home().string() + "/.vund/agent/sessions"}));
  state().catalog_lock->poison();
  EXPECT_EQ(err("get_project_inventory"), "o catálogo local ficou indisponível");
}

TEST_F(InventoryTest, OverridesReplaceTheDefaultFolders) {
  const std::string c = folder("claude-here");
  const std::string x = folder("codex-here");
  const Json roots = {{"vund", "  " + folder("ignored")}, {"claude", " " + c + " "}, {"codex", x},
                      {"antigravity", folder("ag")}, {"antigravityState", "/no/such/state.vscdb"}};
  const Json answer = inventory(roots);
  EXPECT_EQ(answer["sources"][0]["roots"], Json::array({home().string() + "/.vund/agent/sessions"}));
  EXPECT_EQ(answer["sources"][1]["roots"], Json::array({c}));
  EXPECT_EQ(answer["sources"][1]["missingRoots"], 0);
  EXPECT_EQ(answer["sources"][2]["roots"], Json::array({x}));
  EXPECT_EQ(answer["sources"][3]["roots"], Json::array({folder("ag")}));
  EXPECT_EQ(answer["sources"][3]["snapshotNote"], "/no/such/state.vscdb: ausente");
}

TEST_F(InventoryTest, SessionFilesAreFiledUnderTheirFolders) {
  const std::string p1 = folder("p1");
  const std::string p2 = folder("p2");
  const auto claude = home() / ".claude" / "projects";
  fx::write_lines(claude / "-p1" / "a.jsonl", {R"({"type":"summary"})", R"({"sessionId":"c1","cwd":")" + p1 + R"("})"});
  fx::write_lines(claude / "-p1" / "subagents" / "s.jsonl", {R"({"sessionId":"sub","cwd":")" + p1 + R"("})"});
  fx::write_lines(claude / "-p1" / "subagents-old" / "o.jsonl", {R"({"sessionId":"c2","cwd":")" + p1 + R"("})"});
  fx::write_lines(claude / "UP.JSONL", {R"({"sessionId":"up","cwd":")" + p1 + R"("})"});
  fx::write_lines(claude / "relative.jsonl", {R"({"sessionId":"r","cwd":"rel/dir"})"});
  fx::write_lines(claude / "empty-id.jsonl", {R"({"sessionId":"","cwd":")" + p1 + R"("})"});
  std::vector<std::string> late(16, R"({"type":"x"})");
  late.push_back(R"({"sessionId":"late","cwd":")" + p1 + R"("})");
  fx::write_lines(claude / "late.jsonl", late);
  fx::write_lines(claude / "far.jsonl",
                  {R"({"pad":")" + std::string(1024 * 1024, 'x') + R"("})", R"({"sessionId":"far","cwd":")" + p1 + R"("})"});

  const auto codex = home() / ".codex";
  fx::write_lines(codex / "sessions" / "2024" / "x.jsonl",
                  {R"({"type":"session_meta","payload":{"id":"x1","cwd":")" + p2 + R"("}})"});
  fx::write_lines(codex / "archived_sessions" / "y.jsonl",
                  {R"({"type":"session_meta","payload":{"id":"x2","cwd":")" + p2 + R"("}})"});

  const auto vund = home() / ".vund" / "agent" / "sessions";
  fx::write_lines(vund / "known.jsonl", {fx::session_line("known", p1)});
  fx::write_lines(vund / "new.jsonl", {fx::session_line("v1", p2)});
  catalog_session(catalog_project(p1), "cat-1", (vund / "known.jsonl").string());

  const Json answer = inventory();
  const Json& sources = answer["sources"];
  EXPECT_EQ(sources[0]["found"], 1);
  EXPECT_EQ(sources[0]["skipped"], 0);
  EXPECT_EQ(sources[1]["found"], 2);
  EXPECT_EQ(sources[1]["skipped"], 4);  // relative folder, empty id, line 17, past 1 MiB
  EXPECT_EQ(sources[2]["found"], 2);
  EXPECT_EQ(sources[2]["missingRoots"], 0);

  const Json first = project_of(answer, p1);
  ASSERT_FALSE(first.is_null());
  EXPECT_EQ(first["available"], true);
  EXPECT_EQ(first["worktree"], false);
  EXPECT_EQ(first["sessions"][0], session("Tarvo / Vund", "cat-1", (vund / "known.jsonl").string()));
  Json claude_ids = Json::array();
  for (const auto& s : first["sessions"]) {
    if (s["agent"] == "Claude Code") claude_ids.push_back(s["id"]);
  }
  std::sort(claude_ids.begin(), claude_ids.end());
  EXPECT_EQ(claude_ids, Json::array({"c1", "c2"}));
  EXPECT_EQ(first["sessions"].size(), 3u);

  const Json second = project_of(answer, p2);
  ASSERT_FALSE(second.is_null());
  EXPECT_EQ(second["sessions"][0], session("Vund", "v1", (vund / "new.jsonl").string()));
  EXPECT_EQ(second["sessions"][1], session("Codex", "x1", (codex / "sessions" / "2024" / "x.jsonl").string()));
  EXPECT_EQ(second["sessions"][2], session("Codex", "x2", (codex / "archived_sessions" / "y.jsonl").string()));
}

TEST_F(InventoryTest, CatalogProjectWhoseFolderIsGone) {
  const std::string gone = (root() / "gone").string();
  const std::string id = catalog_project(gone);
  catalog_session(id, "s1", std::nullopt);
  catalog_project(folder("empty"));
  const Json answer = inventory();
  const Json p = project_of(answer, gone);
  ASSERT_FALSE(p.is_null());
  EXPECT_EQ(p["available"], false);
  EXPECT_EQ(p["sessions"], Json::array({session("Tarvo / Vund", "s1", nullptr)}));
  EXPECT_EQ(project_of(answer, folder("empty"))["sessions"], Json::array());
  // Folders without a repository stand alone, ordered by path.
  ASSERT_EQ(answer["groups"].size(), 2u);
  EXPECT_EQ(answer["groups"][0]["remote"], nullptr);
  EXPECT_EQ(answer["groups"][0]["projects"][0]["path"], folder("empty"));
}

TEST_F(InventoryTest, AntigravityConversationsAndSnapshots) {
  const std::string id1 = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const std::string id2 = "7D444840-9DC0-11D1-B245-5FFDCE74FAD2";
  const std::string id3 = "{6ba7b810-9dad-11d1-80b4-00c04fd430c8}";
  const std::string id4 = "6ba7b811-9dad-11d1-80b4-00c04fd430c8";
  const std::string p3 = folder("p3");
  const std::string p4 = folder("p 4");
  const auto conversations = home() / ".gemini" / "antigravity" / "conversations";
  write_file(conversations / (id1 + ".pb"), "x");
  write_file(conversations / "nested" / (id2 + ".pb"), "x");
  write_file(conversations / "notes.db", "x");
  write_file(conversations / "subagents" / (id4 + ".pb"), "x");
  write_file(home() / ".gemini" / "antigravity-ide" / "implicit" / (id3 + ".db"), "x");

  auto state_db = [&](const std::string& dir, const std::vector<std::string>& summaries) {
    const auto path = root() / "xdg-config" / dir / "User" / "globalStorage" / "state.vscdb";
    std::filesystem::create_directories(path.parent_path());
    auto db = sqlite::Db::open_file(path);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("CREATE TABLE ItemTable (key TEXT, value BLOB)"));
    auto st = db->prepare("INSERT INTO ItemTable VALUES (?1, ?2)");
    st->bind(1, "antigravityUnifiedStateSync.trajectorySummaries").bind(2, hash::base64_encode(wire::summary_list(summaries)));
    ASSERT_TRUE(st->run());
  };
  state_db("Antigravity IDE", {wire::summary(id1, "file://" + p3), wire::summary(id4, "file://" + p3),
                               wire::summary("bad", "file:///x")});
  state_db("Antigravity", {wire::summary(id1, "file://" + p4), wire::summary(id2, "file://" + p4)});
  const Json answer = inventory();
  const Json& ag = answer["sources"][3];
  const std::string ide = xdg_config() + "/Antigravity IDE/User/globalStorage/state.vscdb";
  const std::string plain = xdg_config() + "/Antigravity/User/globalStorage/state.vscdb";
  const std::string stale = " ignorados; snapshot pode estar desatualizado (WAL não lido)";
  EXPECT_EQ(ag["snapshotNote"], ide + ": 2 associados, 1" + stale + "; " + plain + ": 2 associados, 0" + stale);
  EXPECT_EQ(ag["found"], 4);
  EXPECT_EQ(ag["skipped"], 1);
  EXPECT_EQ(ag["missingRoots"], 4);
  EXPECT_EQ(ag["unassociated"],
            Json::array({session("Antigravity", id3,
                                 (home() / ".gemini" / "antigravity-ide" / "implicit" / (id3 + ".db")).string())}));
  EXPECT_EQ(project_of(answer, p3)["sessions"],
            Json::array({session("Antigravity", id1, (conversations / (id1 + ".pb")).string()),
                         session("Antigravity", id4, nullptr)}));
  EXPECT_EQ(project_of(answer, p4)["sessions"],
            Json::array({session("Antigravity", id2, (conversations / "nested" / (id2 + ".pb")).string())}));
}

TEST_F(InventoryTest, UnreadableStateDatabaseBecomesANote) {
  const auto path = root() / "xdg-config" / "Antigravity" / "User" / "globalStorage" / "state.vscdb";
  write_file(path, "not a database, just some text that is long enough to be read as a header......");
  const Json answer = inventory();
  const std::string ide = xdg_config() + "/Antigravity IDE/User/globalStorage/state.vscdb";
  EXPECT_EQ(answer["sources"][3]["snapshotNote"], ide + ": ausente; " + path.string() + ": chave de resumos indisponível");
}

TEST_F(InventoryTest, RepositoriesGroupByRemoteIdentity) {
  const std::string a = repository("a", "git@Host:Owner/Repo.git");
  const std::string b = repository("b", "https://u:p@HOST/Owner/Repo.git/");
  const std::string c = repository("c", "ssh://host/Owner/Repo");
  const std::string d = repository("d");
  const std::string linked = (root() / "folders" / "a-linked").string();
  const std::string pruned = (root() / "folders" / "a-pruned").string();
  run_git({"-C", a, "worktree", "add", "-q", linked});
  run_git({"-C", a, "worktree", "add", "-q", pruned});
  std::filesystem::remove_all(pruned);  // still listed until git prunes it
  std::filesystem::create_directories(a + "/sub");

  catalog_project(a + "/sub");
  catalog_project(b);
  catalog_project(c);
  catalog_project(d);
  catalog_project(linked);
  catalog_project(pruned);

  const Json answer = inventory();
  ASSERT_EQ(answer["groups"].size(), 2u) << answer.dump(2);
  const Json& alone = answer["groups"][0];
  EXPECT_EQ(alone["remote"], nullptr);
  ASSERT_EQ(alone["projects"].size(), 1u);
  EXPECT_EQ(alone["projects"][0]["path"], d);

  const Json& repo = answer["groups"][1];
  EXPECT_EQ(repo["remote"], "host/Owner/Repo");
  std::vector<std::string> paths;
  for (const auto& p : repo["projects"]) paths.push_back(p["path"]);
  const std::vector<std::string> want = {a, linked, pruned, a + "/sub", b, c};
  EXPECT_EQ(paths, want);
  EXPECT_EQ(project_of(answer, a)["worktree"], false);
  EXPECT_EQ(project_of(answer, a)["sessions"], Json::array());
  EXPECT_EQ(project_of(answer, linked)["worktree"], true);
  EXPECT_EQ(project_of(answer, pruned)["worktree"], true);
  EXPECT_EQ(project_of(answer, pruned)["available"], false);
  EXPECT_EQ(project_of(answer, b)["worktree"], false);
}

}  // namespace
}  // namespace tarvo::catalog::inventory
