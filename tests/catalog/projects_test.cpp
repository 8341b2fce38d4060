/*
 * Drives the project commands of the catalog through the CatalogTest fixture and checks their
 * replies, their exact error texts and the rows they leave behind. A typical test sends a JSON
 * request with ok() or err(), then reads the database with count() or text(), or looks at the
 * disk. Time comes from the fixture's now(), which the tests move on with advance(), so stamps are
 * compared for equality. When a request has two faults, the error text shows which check runs
 * first, so reordering checks in a command can break a test here.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "catalog_env.h"

namespace tarvo::catalog {
namespace {

namespace stdfs = std::filesystem;
using testing::CatalogTest;

// Collects the keys in iteration order. The tests compare the result with an unsorted list, so
// both a changed key order and a Json type that sorted its keys would fail.
std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

// Leaving out create drops createFolder from the request altogether. That differs from sending
// null, which the decoder refuses, so the absent case must not be written as a null value.
Json create_request(const std::string& name, const std::string& folder, std::optional<bool> create = std::nullopt) {
  Json request = {{"name", name}, {"folderPath", folder}};
  if (create) request["createFolder"] = *create;
  return {{"request", request}};
}

using ProjectsTest = CatalogTest;

// Pins the shape of the record as well as its values: a key that is added, dropped or moved fails
// here. Creating a project also creates its first session in the same reply, with the default
// title.
TEST_F(ProjectsTest, NewProjectRecordHasEveryKeyInOrderAndOneSession) {
  const std::string dir = folder("alpha");
  const Json p = ok("create_project", create_request("  Alpha  ", dir));
  EXPECT_EQ(keys(p), (std::vector<std::string>{"id", "name", "folderPath", "folderAvailable", "createdAt", "updatedAt",
                                               "lastOpenedAt", "archivedAt", "spaceId", "sessions"}));
  // The name was sent as "  Alpha  ", so this shows that surrounding spaces are trimmed before it
  // is stored.
  EXPECT_EQ(p["name"], "Alpha");
  EXPECT_EQ(p["folderPath"], dir);
  EXPECT_EQ(p["folderAvailable"], true);
  EXPECT_EQ(p["createdAt"], now());
  EXPECT_EQ(p["updatedAt"], now());
  EXPECT_EQ(p["lastOpenedAt"], now());
  EXPECT_TRUE(p["archivedAt"].is_null());
  EXPECT_TRUE(p["spaceId"].is_null());
  ASSERT_EQ(p["sessions"].size(), 1u);
  const Json& s = p["sessions"][0];
  EXPECT_EQ(keys(s), (std::vector<std::string>{"id", "projectId", "title", "vundSessionId", "vundSessionFile",
                                               "vundOrigin", "forkedFromId", "createdAt", "updatedAt", "lastOpenedAt",
                                               "messageCount", "archivedAt", "spaceId", "spaceOverride"}));
  EXPECT_EQ(s["title"], "Nova sessão");
  EXPECT_EQ(s["projectId"], p["id"]);
  EXPECT_EQ(s["vundOrigin"], "studio");
  EXPECT_EQ(s["messageCount"], 0);
  EXPECT_EQ(s["spaceOverride"], false);
  EXPECT_EQ(s["createdAt"], now());
  EXPECT_EQ(s["lastOpenedAt"], now());
  // Only the length of the id is pinned, not its text.
  EXPECT_EQ(p["id"].get<std::string>().size(), 36u);
}

// The first request has both a blank name and an absent folder, and the name error is the one
// reported, so the name is checked first.
TEST_F(ProjectsTest, CreateProjectErrors) {
  write_file(root() / "plain-file", "x");
  const std::string missing = (root() / "missing").string();
  EXPECT_EQ(err("create_project", create_request("  ", missing)), "Informe um nome para o projeto.");
  EXPECT_EQ(err("create_project", create_request("A", missing)), "A pasta escolhida não existe ou não é um diretório.");
  // With createFolder set, a regular file at the path makes the directory creation itself fail,
  // and the system's error text is passed on in the reply.
  EXPECT_EQ(err("create_project", create_request("A", (root() / "plain-file").string(), true)),
            "não foi possível criar a pasta do projeto: File exists (os error 17)");
  // A folder of only spaces fails at the step that opens the folder, with a different message from
  // the creation failure above, even though createFolder is set.
  EXPECT_EQ(err("create_project", create_request("A", "   ", true)),
            "não foi possível abrir a pasta: No such file or directory (os error 2)");
  // None of the refused requests may leave a project row behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 0);
}

TEST_F(ProjectsTest, FolderPathsHoldingNulAreRefused) {
  const std::string victim = folder("victim");
  // Built by count and character because a "\0" literal turned into a std::string would stop at
  // the NUL and give an empty string.
  const std::string nul(1, '\0');
  // The system reads up to the NUL: "victim" would be registered for a path that names another folder.
  EXPECT_EQ(err("create_project", create_request("A", victim + nul + "/../../etc")),
            "A pasta escolhida não existe ou não é um diretório.");
  // Setting createFolder does not change the outcome: the path gets the same refusal and not a
  // creation error.
  EXPECT_EQ(err("create_project", create_request("A", victim + nul + "x", true)),
            "A pasta escolhida não existe ou não é um diretório.");
  const Json a = project("alpha");
  EXPECT_EQ(err("move_project_folder", {{"request", {{"projectId", a["id"]}, {"folderPath", victim + nul + "x"}}}}),
            "A pasta escolhida não existe ou não é um diretório.");
  // The one row is "alpha", made for the move attempt. Neither creation registered the victim
  // folder.
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 1);
}

// Three levels are absent below root(), so creating only the last directory would not be enough.
TEST_F(ProjectsTest, CreateFolderMakesMissingParents) {
  const std::string dir = (root() / "new" / "deep" / "project").string();
  const Json p = ok("create_project", create_request("Deep", dir, true));
  EXPECT_EQ(p["folderPath"], dir);
  EXPECT_TRUE(stdfs::is_directory(dir));
}

// A folder is stored under its resolved path, and uniqueness is judged on that path. Registering
// through the symlink therefore stores the target, and later spellings of either name collide with
// it.
TEST_F(ProjectsTest, FoldersAreCanonicalAndUnique) {
  const std::string target = folder("target");
  stdfs::create_directory_symlink(target, root() / "link");
  const Json p = ok("create_project", create_request("Linked", (root() / "link").string()));
  EXPECT_EQ(p["folderPath"], target);

  // The spellings cover the plain path, a trailing slash, surrounding spaces and the symlink with
  // a slash. Each has to be reduced to the same stored path before the duplicate check can catch
  // it.
  for (const std::string& spelling : {target, target + "/", "  " + target + "  ", (root() / "link").string() + "/"}) {
    EXPECT_EQ(err("create_project", create_request("Again", spelling)), "Esta pasta já está cadastrada como projeto.")
        << spelling;
  }
  // A refused duplicate must not leave a session either, since creating a project normally adds
  // one along with it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 1);
}

// A blank, null or absent title falls back to the default title, whereas an unknown project is an
// error.
TEST_F(ProjectsTest, CreateSessionTitlesAndErrors) {
  const Json p = project("alpha");
  const std::string id = p["id"];
  EXPECT_EQ(ok("create_session", {{"request", {{"projectId", id}, {"title", " \t "}}}})["title"], "Nova sessão");
  EXPECT_EQ(ok("create_session", {{"request", {{"projectId", id}, {"title", nullptr}}}})["title"], "Nova sessão");
  EXPECT_EQ(ok("create_session", {{"request", {{"projectId", id}}}})["title"], "Nova sessão");
  // The array form gives the fields by position, project id first and then title. The title starts
  // with a no-break space, so trimming has to cover Unicode white space and not just ASCII.
  EXPECT_EQ(ok("create_session", {{"request", Json::array({id, "\u00a0 Plano \n"})}})["title"], "Plano");
  EXPECT_EQ(err("create_session", {{"request", {{"projectId", "nope"}, {"title", "x"}}}}), "Projeto não encontrado.");

  // Archiving a project does not close it to new sessions.
  ok("set_project_archived", {{"projectId", id}, {"archived", true}});
  const Json s = ok("create_session", {{"request", {{"projectId", id}, {"title", "Late"}}}});
  EXPECT_EQ(s["projectId"], id);
  // Six rows: one made with the project, four from the title cases above and the late one. The
  // request for the unknown project added none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 6);
}

TEST_F(ProjectsTest, RenameProject) {
  const Json p = project("alpha");
  // Moves the clock on so that a fresh updatedAt would differ from the one set at creation.
  // Without this step the comparison below would hold even if the rename restamped the project.
  advance(1000);
  const Json same = ok("rename_project", {{"request", {{"projectId", p["id"]}, {"name", "alpha"}}}});
  EXPECT_EQ(same["updatedAt"], p["updatedAt"]);
  const Json renamed = ok("rename_project", {{"request", {{"projectId", p["id"]}, {"name", " Beta "}}}});
  EXPECT_EQ(renamed["name"], "Beta");
  EXPECT_EQ(renamed["sessions"].size(), 1u);
  EXPECT_EQ(err("rename_project", {{"request", {{"projectId", p["id"]}, {"name", "  "}}}}),
            "Informe um nome para o projeto.");
  EXPECT_EQ(err("rename_project", {{"request", {{"projectId", "nope"}, {"name", "X"}}}}), "Projeto não encontrado.");
}

// The folder is checked before the project is looked up, so the same unknown id gets a different
// error depending on whether the target folder is taken or free.
TEST_F(ProjectsTest, MoveProjectFolder) {
  const Json a = project("alpha");
  const Json b = project("beta");
  const std::string free_dir = folder("free");
  auto move = [&](const Json& id, const std::string& dir) {
    return Json{{"request", {{"projectId", id}, {"folderPath", dir}}}};
  };
  // Moving a project to the folder it already has succeeds, so the duplicate check has to leave
  // out the project being moved.
  EXPECT_EQ(ok("move_project_folder", move(a["id"], a["folderPath"]))["folderPath"], a["folderPath"]);
  EXPECT_EQ(err("move_project_folder", move(a["id"], b["folderPath"])),
            "Esta pasta já está cadastrada como outro projeto.");
  EXPECT_EQ(err("move_project_folder", move("nope", b["folderPath"])),
            "Esta pasta já está cadastrada como outro projeto.");
  EXPECT_EQ(err("move_project_folder", move("nope", free_dir)), "Projeto não encontrado.");
  EXPECT_EQ(err("move_project_folder", move(a["id"], (root() / "missing").string())),
            "A pasta escolhida não existe ou não é um diretório.");
  // The new path goes through the same clean-up as on creation: the spaces and the trailing slash
  // are gone from the stored value.
  const Json moved = ok("move_project_folder", move(a["id"], " " + free_dir + "/ "));
  EXPECT_EQ(moved["folderPath"], free_dir);
  EXPECT_EQ(moved["createdAt"], a["createdAt"]);
  // A move changes only the record. The old folder stays on disk.
  EXPECT_TRUE(stdfs::is_directory(a["folderPath"].get<std::string>()));
}

// Folders are told apart by their exact names, as the file system tells
// them: one differing from another project's only in letter case is free,
// for a move as for a creation.
TEST_F(ProjectsTest, AMoveToAFolderDifferingOnlyInCaseIsAllowed) {
  const Json upper = project("Proj");
  const Json other = project("other");
  const std::string lower = folder("proj");
  // The rest of the test means something only if the two folders have different paths, so it stops
  // here when they do not.
  ASSERT_NE(lower, upper["folderPath"]);
  auto move = [&](const Json& id, const std::string& dir) {
    return Json{{"request", {{"projectId", id}, {"folderPath", dir}}}};
  };
  EXPECT_EQ(ok("move_project_folder", move(other["id"], lower))["folderPath"], lower);
  // By now "other" holds the lower-case folder, so the exact name is taken and the move is
  // refused. The next check does the same in the opposite direction.
  EXPECT_EQ(err("move_project_folder", move(upper["id"], lower)), "Esta pasta já está cadastrada como outro projeto.");
  EXPECT_EQ(err("move_project_folder", move(other["id"], upper["folderPath"])),
            "Esta pasta já está cadastrada como outro projeto.");
  EXPECT_EQ(text("SELECT folder_path FROM projects WHERE id = '" + other["id"].get<std::string>() + "'"), lower);
}

// Archiving an archived project again is not a no-op: archivedAt takes the new time. It leaves
// updatedAt alone and does not archive the project's sessions.
TEST_F(ProjectsTest, ArchiveRestampsAndUnarchives) {
  const Json p = project("alpha");
  const Json first = ok("set_project_archived", {{"projectId", p["id"]}, {"archived", true}});
  EXPECT_EQ(first["archivedAt"], now());
  advance(5000);
  const Json second = ok("set_project_archived", {{"projectId", p["id"]}, {"archived", true}});
  EXPECT_EQ(second["archivedAt"], now());
  EXPECT_EQ(second["updatedAt"], p["updatedAt"]);
  EXPECT_TRUE(second["sessions"][0]["archivedAt"].is_null());
  EXPECT_TRUE(ok("set_project_archived", {{"projectId", p["id"]}, {"archived", false}})["archivedAt"].is_null());
  EXPECT_EQ(err("set_project_archived", {{"projectId", "nope"}, {"archived", true}}), "Projeto não encontrado.");
}

// Deleting a project takes its sessions and their messages, clears the lineage of clones that live
// elsewhere and leaves the folder on disk.
TEST_F(ProjectsTest, DeleteRemovesRowsButNotTheFolder) {
  const Json p = project("alpha");
  const Json other = project("beta");
  const std::string session = p["sessions"][0]["id"];
  ok("save_session_messages", {{"request", {{"sessionId", session}, {"messages", {{{"role", "user"}}}}}}});
  const Json clone = ok("clone_session_record", {{"request",
                                                  {{"sourceSessionId", session},
                                                   {"title", "copy"},
                                                   {"preserveLineage", true},
                                                   {"messages", Json::array()}}}});
  ok("set_project_client_space", {{"request", {{"projectId", other["id"]}}}});
  {
    // The clone lives in the other project so that it survives the delete.
    auto db = raw();
    // No command used here moves a session between projects, so the row is changed directly. The
    // enclosing block ends the raw connection and its statement before the next command runs.
    auto stmt = db.prepare("UPDATE sessions SET project_id = ?1 WHERE id = ?2");
    stmt->bind(1, other["id"].get<std::string>()).bind(2, clone["id"].get<std::string>());
    ASSERT_TRUE(stmt->run());
  }
  EXPECT_TRUE(ok("delete_project_record", {{"projectId", p["id"]}}).is_null());
  EXPECT_EQ(err("delete_project_record", {{"projectId", p["id"]}}), "Projeto não encontrado.");
  // The saved message belonged to the deleted session, and the clone was made with an empty list,
  // so no message row may remain.
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0);
  // The clone's row is kept, but its link to the deleted source session has to become NULL.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE forked_from_id IS NULL AND id = '" +
                  clone["id"].get<std::string>() + "'"),
            1);
  EXPECT_TRUE(stdfs::is_directory(p["folderPath"].get<std::string>()));
}

TEST_F(ProjectsTest, DefaultProject) {
  // This command answers with the folder path as plain text, not with a project record.
  const Json folder_text = ok("ensure_default_project");
  const std::string expected = (data_dir() / "Workspace").string();
  EXPECT_EQ(folder_text, expected);
  EXPECT_TRUE(stdfs::is_directory(expected));
  // A repeated call gives the same path and adds no second project.
  EXPECT_EQ(ok("ensure_default_project"), expected);
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 1);
  EXPECT_EQ(text("SELECT name FROM projects"), "Ambiente local");
  EXPECT_EQ(text("SELECT title FROM sessions"), "Sessão rápida");
  EXPECT_EQ(text("SELECT vund_origin FROM sessions"), "studio");

  const std::string id = text("SELECT id FROM projects");
  // After a rename and an archive the project must still be recognised, so neither its name nor
  // its active state may be what identifies it. Otherwise the next call would add a second one.
  ok("rename_project", {{"request", {{"projectId", id}, {"name", "Mine"}}}});
  ok("set_project_archived", {{"projectId", id}, {"archived", true}});
  ok("ensure_default_project");
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 1);

  // Once its record is deleted, the default project is made afresh, with a new id and the original
  // name, although the folder from before is still on disk.
  ok("delete_project_record", {{"projectId", id}});
  ok("ensure_default_project");
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 1);
  EXPECT_NE(text("SELECT id FROM projects"), id);
  EXPECT_EQ(text("SELECT name FROM projects"), "Ambiente local");
}

TEST_F(ProjectsTest, DefaultProjectFolderThatCannotBeMade) {
  // A regular file occupies the folder's path, so the directory cannot be created and the system
  // error reaches the caller.
  write_file(data_dir() / "Workspace", "not a folder");
  EXPECT_EQ(err("ensure_default_project"), "não foi possível criar a pasta de trabalho padrão: File exists (os error 17)");
}

// These errors come from decoding the arguments, before the command's own checks. The folder "arr"
// is already registered by then, yet the decoding message is the one returned.
TEST_F(ProjectsTest, RequestsAreDecodedByTheRegistry) {
  const std::string dir = folder("arr");
  // Array form with the optional flag left off, and with it.
  EXPECT_EQ(ok("create_project", {{"request", Json::array({"Arr", dir})}})["name"], "Arr");
  EXPECT_EQ(ok("create_project", {{"request", Json::array({"Made", (root() / "made").string(), true})}})["name"], "Made");
  // The count in the message covers the optional flag too. It says 3 elements although two are
  // enough, as the first call shows.
  EXPECT_EQ(err("create_project", {{"request", Json::array({"One"})}}),
            "invalid args `request` for command `create_project`: invalid length 1, expected struct "
            "CreateProjectRequest with 3 elements");

  EXPECT_EQ(err("create_project", Json::object()),
            "invalid args `request` for command `create_project`: command create_project missing required key request");
  EXPECT_EQ(err("create_project", {{"request", {{"name", 5}, {"folderPath", dir}}}}),
            "invalid args `request` for command `create_project`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(err("create_project", {{"request", {{"name", "x"}}}}),
            "invalid args `request` for command `create_project`: missing field `folderPath`");
  // createFolder may be absent but not null, unlike the title of create_session, where null counts
  // as absent.
  EXPECT_EQ(err("create_project", {{"request", {{"name", "x"}, {"folderPath", dir}, {"createFolder", nullptr}}}}),
            "invalid args `request` for command `create_project`: invalid type: null, expected a boolean");
  // A command that takes its arguments directly has the faulty argument named in the message, here
  // `archived` and not `request`.
  EXPECT_EQ(err("set_project_archived", {{"projectId", "p"}, {"archived", "yes"}}),
            "invalid args `archived` for command `set_project_archived`: invalid type: string \"yes\", expected a "
            "boolean");
}

}  // namespace
}  // namespace tarvo::catalog
