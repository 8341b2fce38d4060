/*
 * Checks the listing of memory projects, which groups the agent's threads by working folder and
 * joins them with the catalog's projects. The first suite calls the listing function directly with
 * a hand-made catalog, covering matching, search, order, paging and limits. The second goes
 * through the command registry with a real catalog database and the fake agent, covering how the
 * parts are joined. Both write their database rows first and list afterwards.
 */
#include "memory_explorer/projects.h"

#include <gtest/gtest.h>

#include "catalog/state.h"
#include "lib/assembly.h"
#include "memory_explorer/database.h"
#include "memory_explorer/paths/paths.h"
#include "memory_env.h"

namespace tarvo::memory_explorer {
namespace {

namespace t = texts;
using testing::error_of;
using testing::MemoryTest;

class ProjectsTest : public MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    // Labels are shortened relative to HOME, so a fixed value keeps them the same on every
    // machine.
    set_env("HOME", "/home/ana");
  }

  // A memory database with one thread for each working folder.
  void folders(const std::vector<std::string>& cwds) {
    auto db = create_database();
    // Numbered ids keep the primary key unique even if a folder is given twice.
    for (size_t i = 0; i < cwds.size(); ++i) add_thread(db, "t" + std::to_string(i), cwds[i]);
  }

  MemoryProjectPage page(const std::vector<MemoryExplorerProject>& catalog = {}, MemoryProjectRequest request = {}) {
    auto listed = list_memory_projects_in(source(), catalog, request);
    EXPECT_TRUE(listed) << listed.error();
    // A failed listing is recorded and an empty page returned, so the calling test goes on; tests
    // that index into the page need their own size check.
    return listed ? *listed : MemoryProjectPage{};
  }

  static std::vector<std::string> names(const MemoryProjectPage& p) {
    std::vector<std::string> out;
    for (const auto& s : p.projects) out.push_back(s.name);
    return out;
  }
};

TEST_F(ProjectsTest, MatchesCatalogFoldersByTheirKey) {
  // The last two folders give no usable name, "/" having no component and the other ending in
  // "..", so both show the fallback name.
  folders({"/home/ana/app", "/home/ana/App", "/", "/srv/x/.."});
  const std::vector<MemoryExplorerProject> catalog = {
      {"p1", "Primeiro", "/home/ana/app", "s1", "Cliente"},
      {"p2", "Meu App", "/home/ana/app/", std::nullopt, std::nullopt},
  };
  const auto listed = page(catalog);
  ASSERT_EQ(listed.projects.size(), 4u);
  const auto& app = listed.projects[1];
  // Both catalog entries share one key once the trailing slash is gone, and the later one wins:
  // its name is used, and its missing workspace is not filled from p1. The identifier still comes
  // from the folder text stored with the thread, without the slash.
  EXPECT_EQ(kMemoryProjectSummary.encode(app).dump(),
            Json({{"projectId", opaque_project_id("/home/ana/app")},
                  {"catalogProjectId", "p2"},
                  {"workspaceId", nullptr},
                  {"workspaceName", nullptr},
                  {"name", "Meu App"},
                  {"locationLabel", "app"},
                  {"registered", true},
                  {"threadCount", 1},
                  {"memoryRecordCount", 0},
                  {"memoryRootAvailable", false}})
                .dump());
  // Letter case counts: /home/ana/App is a project of its own.
  EXPECT_EQ(names(listed), (std::vector<std::string>{"App", "Meu App", "Projeto Vund", "Projeto Vund"}));
  EXPECT_FALSE(listed.projects[0].registered);
  EXPECT_FALSE(listed.projects[0].catalog_project_id);
}

TEST_F(ProjectsTest, SearchesNamesAndLabels) {
  const std::string long_name(250, 'q');
  folders({"/home/ana/src/app", "/home/ana/web", "/srv/git/apps/api", "/srv/other", "/long/" + long_name});
  const std::vector<MemoryExplorerProject> catalog = {{"p", "Portal Ápice", "/home/ana/web", {}, {}}};
  const auto search = [&](std::string query) { return names(page(catalog, {.query = std::move(query)})); };
  // The query is trimmed and letter case ignored. "api" matches through its label "apps/api",
  // while "Portal Ápice" does not, because "áp" differs from "ap".
  EXPECT_EQ(search("  APP \n"), (std::vector<std::string>{"api", "app"}));
  // Case folding reaches accented letters, but the accent itself still has to match.
  EXPECT_EQ(search("ápice"), (std::vector<std::string>{"Portal Ápice"}));
  EXPECT_EQ(search("apps/"), (std::vector<std::string>{"api"}));
  // A blank query filters nothing. "other" sorts before "Portal Ápice", as in an order that
  // ignores case.
  EXPECT_EQ(search(" \t "), (std::vector<std::string>{"api", "app", "other", "Portal Ápice", long_name}));
  // Only the first 200 characters of a longer search count.
  EXPECT_EQ(search(std::string(200, 'Q') + std::string(100, 'z')), (std::vector<std::string>{long_name}));
  // Here the "z" is the 200th character, still within the limit, so it counts and nothing matches.
  EXPECT_EQ(search(std::string(199, 'q') + "z"), (std::vector<std::string>{}));
  // The total counts the matches, not the five folders in the database.
  EXPECT_EQ(page(catalog, {.query = std::string("ap")}).total, 2u);
}

TEST_F(ProjectsTest, EqualNamesSortByLabelThenIdentifier) {
  folders({"/z/b/app", "/a/c/app", "/y/a/app", "/w/Z", "/x/a/app"});
  const auto listed = page();
  std::vector<std::string> labels;
  for (const auto& s : listed.projects) labels.push_back(s.location_label);
  // Four folders are named "app", so their labels decide. "Z" comes last, where plain byte order
  // would put it first.
  EXPECT_EQ(labels, (std::vector<std::string>{"a/app", "a/app", "b/app", "c/app", "w/Z"}));
  // Two entries share both name and label, leaving the identifier to decide. It is a digest, so
  // the test works out which is smaller instead of assuming path order.
  const bool x_first = opaque_project_id("/x/a/app") < opaque_project_id("/y/a/app");
  EXPECT_EQ(listed.projects[0].project_id, opaque_project_id(x_first ? "/x/a/app" : "/y/a/app"));
  // Listing again must give the same order, or pages fetched one after another could repeat or
  // skip projects.
  EXPECT_EQ(kMemoryProjectPage.encode(page()), kMemoryProjectPage.encode(listed));
}

TEST_F(ProjectsTest, PagingClamps) {
  std::vector<std::string> cwds;
  // Starting at 1000 gives every name four digits, so text order equals number order and position
  // 119 is "1119".
  for (int i = 0; i < 120; ++i) cwds.push_back("/p/" + std::to_string(1000 + i));
  folders(cwds);
  // Without values the page starts at 0 with a limit of 50. Limits are held between 1 and 100, and
  // offsets at 20000 at most. More remains when offset plus count is below the total: 50 + 50 is
  // under 120, while 100 + 20 reaches it.
  const struct {
    std::optional<uint32_t> offset, limit;
    uint64_t used_offset, used_limit, count;
    bool has_more;
  } cases[] = {
      {100, 50, 100, 50, 20, false},          {50, 50, 50, 50, 50, true},     {120, std::nullopt, 120, 50, 0, false},
      {std::nullopt, std::nullopt, 0, 50, 50, true}, {0, 0, 0, 1, 1, true}, {0, 500, 0, 100, 100, true},
      {50000, 10, 20000, 10, 0, false},
  };
  for (const auto& c : cases) {
    const auto listed = page({}, {.offset = c.offset, .limit = c.limit});
    EXPECT_EQ(listed.offset, c.used_offset);
    EXPECT_EQ(listed.limit, c.used_limit);
    EXPECT_EQ(listed.total, 120u);
    EXPECT_EQ(listed.projects.size(), c.count) << c.used_offset << " " << c.used_limit;
    EXPECT_EQ(listed.has_more, c.has_more) << c.used_offset << " " << c.used_limit;
  }
  EXPECT_EQ(page({}, {.offset = 119}).projects.at(0).name, "1119");
}

TEST_F(ProjectsTest, MemoryRootAvailability) {
  folders({"/home/ana/app", "/home/ana/web", "/home/ana/linked"});
  EXPECT_FALSE(page().projects[0].memory_root_available);  // no memories folder yet
  memory_folder("/home/ana/app");
  stdfs::create_directories(root() / "elsewhere");
  // The link carries the very name expected for this project and its target exists, so being a
  // link is what makes the memory unavailable.
  stdfs::create_directory_symlink(root() / "elsewhere", memories() / "--home-ana-linked--");
  const auto listed = page();
  ASSERT_EQ(names(listed), (std::vector<std::string>{"app", "linked", "web"}));
  EXPECT_TRUE(listed.projects[0].memory_root_available);
  EXPECT_FALSE(listed.projects[1].memory_root_available);
  EXPECT_FALSE(listed.projects[2].memory_root_available);
}

TEST_F(ProjectsTest, ARelativeFolderFailsTheWholeListing) {
  folders({"/home/ana/app", "relativo/app"});
  // The query matches neither folder, which shows that folders are checked before the search
  // narrows them.
  EXPECT_EQ(error_of(list_memory_projects_in(source(), {}, {.query = std::string("nada")})),
            t::kInvalidProjectFolder);
}

TEST_F(ProjectsTest, TruncatedBeyondTwentyThousand) {
  {
    auto db = create_database();
    // The recursion counts from 0 to 20000 inclusive, giving 20001 folders, one over the limit.
    // Zero padding to five digits keeps text order equal to number order, and a single statement
    // avoids thousands of separate transactions.
    ASSERT_TRUE(db.exec(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
        "INSERT INTO threads (id, cwd, source_kind) SELECT 't' || i, printf('/p/%05d', i), 'cli' FROM n"));
  }
  // Only ten entries remain from 19990 up to the cap, so a limit of 100 still returns ten and
  // folder 20000 is left out.
  const auto listed = page({}, {.offset = 19990, .limit = 100});
  EXPECT_TRUE(listed.truncated);
  EXPECT_EQ(listed.total, 20000u);
  EXPECT_EQ(listed.projects.size(), 10u);
  EXPECT_EQ(listed.projects.back().name, "19999");
}

// Through the registry, with the catalog opened by the set-up hook.
class ProjectsCommandTest : public MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    // The environment from the base fixture has to be in place before the core is assembled. A
    // failed assertion here keeps the test body from running with an empty core_.
    auto assembled = assemble_core(nullptr);
    ASSERT_TRUE(assembled) << assembled.error();
    core_ = std::move(*assembled);
    ASSERT_TRUE(setup(*core_));
  }

  // Dereferences the state unchecked, so call it after set-up has succeeded.
  catalog::CatalogState& catalog_state() { return *core_->handle.state<catalog::CatalogState>(); }

  void catalog_project(const std::string& id, const std::string& name, const std::string& folder,
                       bool archived = false) {
    // With creation turned off, a missing catalog fails here instead of leaving a new, empty
    // database behind.
    auto db = sqlite::Db::open_file(catalog_state().database_path, {.create = false}).value();
    auto st = db.prepare(
        "INSERT INTO projects (id, name, folder_path, created_at, updated_at, last_opened_at, archived_at)"
        " VALUES (?1, ?2, ?3, 1, 1, 1, ?4)");
    ASSERT_TRUE(st);
    st->bind(1, id).bind(2, name).bind(3, folder).bind(4, archived ? std::optional<int64_t>(5) : std::nullopt);
    ASSERT_TRUE(st->run());
  }

  Result<Json> list(Json args = Json::object()) {
    // Points the command at the fake agent, replacing any "binary" the caller passed.
    args["binary"] = agent();
    return core_->registry->invoke("list_memory_projects", args, core_->handle);
  }

  std::unique_ptr<Core> core_;
};

TEST_F(ProjectsCommandTest, CatalogProjectsMatchTheirMemory) {
  // The trailing slash differs from the thread's folder below, so this match relies on the shared
  // key.
  catalog_project("p1", "Aplicativo", "/home/ana/app/");
  catalog_project("p2", "Arquivado", "/home/ana/old", true);
  {
    auto db = create_database();
    // Adds the thread row as well as the record, so with the plain thread below there are two
    // projects.
    add_record(db, {.thread_id = "a", .cwd = "/home/ana/app"});
    add_thread(db, "b", "/home/ana/old");
  }
  const auto listed = list();
  ASSERT_TRUE(listed) << listed.error();
  const Json& projects = (*listed)["projects"];
  ASSERT_EQ(projects.size(), 2u);
  EXPECT_EQ(projects[0]["catalogProjectId"], "p1");
  EXPECT_EQ(projects[0]["name"], "Aplicativo");
  EXPECT_EQ(projects[0]["memoryRecordCount"], 1);
  // The archived project does not take part in matching: its folder is listed under its own name,
  // as unregistered.
  EXPECT_EQ(projects[1]["name"], "old");
  EXPECT_EQ(projects[1]["registered"], false);
  EXPECT_EQ((*listed)["offset"], 0);
  EXPECT_EQ((*listed)["limit"], 50);
  EXPECT_EQ((*listed)["total"], 2);
  EXPECT_EQ((*listed)["hasMore"], false);
  EXPECT_EQ((*listed)["truncated"], false);
}

TEST_F(ProjectsCommandTest, AnUnreadableCatalogStopsBeforeTheAgent) {
  stdfs::remove(catalog_state().database_path);
  // The companion files of write-ahead logging go too; removing one that does not exist is no
  // error.
  for (const char* suffix : {"-wal", "-shm"}) stdfs::remove(catalog_state().database_path.string() + suffix);
  const auto listed = list();
  ASSERT_FALSE(listed);
  EXPECT_TRUE(listed.error().starts_with(t::kCatalogReadFailed)) << listed.error();
  // An empty run log shows that the catalog is read before the agent is started.
  EXPECT_TRUE(agent_runs().empty());
}

}  // namespace
}  // namespace tarvo::memory_explorer
