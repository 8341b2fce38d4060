/*
 * Runs the session import commands against files in a temporary home and checks both the returned
 * counters and the database rows. import() covers one project; sync() covers every session and
 * creates missing projects. Files linked by parentSession form a family that shares one row, and
 * the modification times given to write_lines, in seconds, decide which member is newest and
 * whether a cached file must be read again. Tests therefore raise the time when they rewrite a
 * file. Rows that the commands wouldn't make themselves are put in through raw().
 */
#include "catalog/vund_import/import.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "../catalog_env.h"
#include "catalog/vund_import/run_lock.h"
#include "session_fixtures.h"
#include "testlib/invoke_script.h"

namespace tarvo::catalog::vund_import {
namespace {

using namespace testing;

// Starts each test with an empty set of session files and an environment where the home folder
// alone decides where they are looked for.
class ImportTest : public catalog::testing::CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    // Values from the machine running the tests could send the search elsewhere. USERPROFILE also
    // stands in for a missing HOME, which FixedTexts relies on being unset at first.
    for (const char* name : {"USERPROFILE", "ZEVO_CONFIG_DIR", "ZEVO_CODING_AGENT_DIR", "ZEVO_CODING_AGENT_SESSION_DIR"}) {
      unset_env(name);
    }
  }
  // Ends with the variable absent, not merely empty, since code can tell the two apart.
  void unset_env(const char* name) {
    set_env(name, "");
    ::unsetenv(name);
  }

  stdfs::path sessions() const { return home() / ".vund" / "agent" / "sessions"; }

  Json import(const std::string& project_id) { return ok("import_vund_sessions", {{"projectId", project_id}}); }
  Json sync() { return ok("sync_all_vund_sessions"); }

  // Every session and cache row, to compare before and after a run.
  std::string rows() {
    auto db = raw();
    std::string out;
    // In SQL, joining text with a NULL gives NULL, so each nullable column needs IFNULL or the
    // whole row's text would be lost. The LEFT JOIN keeps sessions that have no cache row, and the
    // fixed order makes two results comparable as strings.
    auto st = db.prepare(
        "SELECT s.id || '|' || s.project_id || '|' || s.title || '|' || IFNULL(s.vund_session_id, '-') || '|' || "
        "IFNULL(s.vund_session_file, '-') || '|' || IFNULL(s.vund_title, '-') || '|' || s.vund_origin || '|' || "
        "s.created_at || '|' || s.updated_at || '|' || IFNULL(c.file_path, '-') || '|' || IFNULL(c.modified_at, '-') "
        "FROM sessions s LEFT JOIN vund_session_import_cache c ON c.session_id = s.id ORDER BY s.id");
    EXPECT_TRUE(st) << st.error();
    while (st->step().value_or(false)) out += st->text(0).value_or("?") + "\n";
    return out;
  }

  // Adds a chat the application made itself, bound to the given file. Its vund_session_id stays
  // NULL, so a test that wants the chat found by that id must set it afterwards. The counter keeps
  // ids unique when one test adds several chats.
  std::string studio_chat(const std::string& project_id, const std::string& file) {
    const std::string id = "studio-" + std::to_string(++studio_count_);
    auto db = raw();
    auto st = db.prepare(
        "INSERT INTO sessions (id, project_id, title, vund_session_file, vund_origin, created_at, updated_at, "
        "last_opened_at) VALUES (?1, ?2, 'Chat', ?3, 'studio', 1, 1, 1)");
    EXPECT_TRUE(st);
    st->bind(1, id).bind(2, project_id).bind(3, file);
    EXPECT_TRUE(st->run());
    return id;
  }

  int studio_count_ = 0;
};

// Builds the expected answer with the command's own encoder, so the comparison is on the same JSON
// form. A newly imported session counts as matched too: one new file gives imported 1 and matched
// 1.
Json result(uint64_t imported, uint64_t matched, uint64_t skipped, uint64_t malformed, uint64_t duplicates = 0) {
  return kImportResult.encode(ImportResult{imported, matched, skipped, malformed, duplicates});
}

TEST_F(ImportTest, FirstRunImportsSecondRunMatchesAndChangesNothing) {
  const Json project = this->project("app");
  const std::string folder = project["folderPath"];
  write_lines(sessions() / "one.jsonl", {session_line("v1", folder), user_line("Arrume o parser"), ""}, 1'700'000'000);

  // The empty third line is the one malformed line. The file is still imported.
  EXPECT_EQ(import(project["id"]), result(1, 1, 0, 1));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE vund_origin = 'vund'"), 1);
  EXPECT_EQ(text("SELECT title FROM sessions WHERE vund_session_id = 'v1'"), "Arrume o parser");
  // The cache keeps nanoseconds: 1'700'000'000 s times 1'000'000'000.
  EXPECT_EQ(count("SELECT modified_at FROM vund_session_import_cache"), 1'700'000'000'000'000'000);
  const std::string before = rows();

  // The unchanged file is answered from the cache and not read again, so its malformed line isn't
  // counted a second time. The sync below uses the same cache as the scoped import.
  EXPECT_EQ(import(project["id"]), result(0, 1, 0, 0));
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(sync(), result(0, 1, 0, 0));
  EXPECT_EQ(rows(), before);
}

TEST_F(ImportTest, NewerFileOfAFamilyTakesOverAndKeepsTheUsersTitle) {
  const Json project = this->project("app");
  const std::string folder = project["folderPath"];
  const auto older = sessions() / "older.jsonl";
  write_lines(older, {session_line("v1", folder), user_line("Primeiro")}, 1'700'000'000);
  EXPECT_EQ(sync(), result(1, 1, 0, 0));
  const std::string id = text("SELECT id FROM sessions WHERE vund_session_file IS NOT NULL");
  // After this the title is the user's own, so a later import must not replace it, in contrast to
  // ImportedTitleFollowsTheFile.
  ok("rename_session", {{"request", {{"sessionId", id}, {"title", "Meu título"}}}});

  const auto newer = sessions() / "newer.jsonl";
  write_lines(newer, {session_line("v2", folder, {{"parentSession", "v1"}}), user_line("Segundo")}, 1'700'000'100);
  // v2 names v1 as its parent, so both files are one family and the newer one takes over the
  // existing row. Nothing is imported: the row keeps its id while its file, agent session id and
  // cache entry move to the new file.
  EXPECT_EQ(sync(), result(0, 1, 0, 0));
  EXPECT_EQ(text("SELECT id FROM sessions WHERE vund_session_file = '" + newer.string() + "'"), id);
  EXPECT_EQ(text("SELECT title FROM sessions WHERE id = '" + id + "'"), "Meu título");
  EXPECT_EQ(text("SELECT vund_session_id FROM sessions WHERE id = '" + id + "'"), "v2");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE vund_session_file = '" + older.string() + "'"), 0);
  EXPECT_EQ(text("SELECT file_path FROM vund_session_import_cache"), newer.string());
}

TEST_F(ImportTest, ImportedTitleFollowsTheFile) {
  const Json project = this->project("app");
  const std::string folder = project["folderPath"];
  const auto file = sessions() / "t.jsonl";
  write_lines(file, {session_line("v1", folder), user_line("Primeiro")}, 1'700'000'000);
  sync();
  // The later time makes the cached entry stale, so the file is read again. Nobody renamed the
  // session, so its title moves from the first prompt to the new title line.
  write_lines(file, {session_line("v1", folder), user_line("Primeiro"), title_line("Novo título")}, 1'700'000'050);
  EXPECT_EQ(sync(), result(0, 1, 0, 0));
  EXPECT_EQ(text("SELECT title FROM sessions WHERE vund_session_id = 'v1'"), "Novo título");
}

TEST_F(ImportTest, OlderMembersRowIsRemovedAndHiddenFileStaysOut) {
  const Json project = this->project("app");
  const std::string folder = project["folderPath"];
  const auto a = sessions() / "a.jsonl";
  const auto b = sessions() / "b.jsonl";
  write_lines(a, {session_line("va", folder), user_line("A")}, 1'700'000'000);
  write_lines(b, {session_line("vb", folder), user_line("B")}, 1'700'000'100);
  // With no link between them yet, the two files are separate families and get a row each.
  EXPECT_EQ(sync(), result(2, 2, 0, 0));
  // a now continues b's session as a path reference written with "\" and
  // spaces, and is the newer one: b's row goes away.
  std::string reference = " " + b.string() + " ";
  std::replace(reference.begin(), reference.end(), '/', '\\');
  write_lines(a, {session_line("va", folder, {{"parentSession", reference}}), user_line("A")}, 1'700'000'200);
  // One family now, so one match. b.jsonl is still on disk but gets no row of its own, and its
  // cache entry goes with the old row.
  EXPECT_EQ(sync(), result(0, 1, 0, 0));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE vund_origin = 'vund'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE vund_session_file = '" + b.string() + "'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vund_session_import_cache"), 1);
}

TEST_F(ImportTest, FamilyHoldingAStudioChatsFileIsLeftAlone) {
  const Json project = this->project("app");
  const std::string folder = project["folderPath"];
  const auto a = sessions() / "a.jsonl";
  write_lines(a, {session_line("va", folder), user_line("A")}, 1'700'000'000);
  write_lines(sessions() / "b.jsonl", {session_line("vb", folder, {{"parentSession", "va"}}), user_line("B")},
              1'700'000'100);
  studio_chat(project["id"], a.string());
  const std::string before = rows();
  // One file belonging to a chat holds back its whole family, even though the newest member, b,
  // isn't the chat's file. The family isn't counted as skipped either.
  EXPECT_EQ(sync(), result(0, 0, 0, 0));
  EXPECT_EQ(rows(), before);
}

TEST_F(ImportTest, SubagentSessionsAreRemovedButStudioChatsSurvive) {
  const Json project = this->project("app");
  const std::string folder = project["folderPath"];
  write_lines(sessions() / "main.jsonl", {session_line("vm", folder), user_line("Main")}, 1'700'000'000);
  // Files in the folder "main" beside main.jsonl are treated as subagent sessions of it and are
  // not imported.
  const auto sub = sessions() / "main" / "helper.jsonl";
  write_lines(sub, {session_line("vs", folder), user_line("Sub")}, 1'700'000'000);
  const std::string studio = studio_chat(project["id"], sub.string());
  {
    // An imported row left for a subagent file; other.jsonl itself doesn't exist. The connection
    // is closed at the end of the block, before the sync runs.
    auto db = raw();
    ASSERT_TRUE(db.exec("INSERT INTO sessions (id, project_id, title, vund_session_file, vund_origin, created_at, "
                        "updated_at, last_opened_at) VALUES ('old-sub', '" + project["id"].get<std::string>() +
                        "', 'x', '" + (sessions() / "main" / "other.jsonl").string() + "', 'vund', 1, 1, 1)"));
  }
  // Just main.jsonl counts. The cleanup depends on the row's origin: 'old-sub' is removed, while
  // the chat stays although its file is in the same folder.
  EXPECT_EQ(sync(), result(1, 1, 0, 0));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE id = '" + studio + "'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE id = 'old-sub'"), 0);
}

TEST_F(ImportTest, NewestWithoutUserMessageOrUnreadableFallsBackToTheNextMember) {
  const Json project = this->project("app");
  const std::string folder = project["folderPath"];
  write_lines(sessions() / "a.jsonl", {session_line("va", folder), user_line("Usável")}, 1'700'000'000);
  write_lines(sessions() / "b.jsonl", {session_line("vb", folder, {{"parentSession", "va"}})}, 1'700'000'100);
  write_lines(sessions() / "c.jsonl", {session_line("vc", folder, {{"parentSession", "vb"}}), "{\"x\":\"\xff\"}"},
              1'700'000'200);
  // The family is tried from newest to oldest. c isn't valid UTF-8 and counts as skipped, b has no
  // user message, so a supplies the row.
  EXPECT_EQ(sync(), result(1, 1, 1, 0));
  EXPECT_EQ(text("SELECT vund_session_id FROM sessions WHERE vund_origin = 'vund'"), "va");
}

TEST_F(ImportTest, ScopedImportTouchesOnlyItsProject) {
  const Json app = this->project("app");
  const Json other = this->project("other");
  write_lines(sessions() / "mine.jsonl", {session_line("v1", app["folderPath"]), user_line("Meu")}, 1'700'000'000);
  write_lines(sessions() / "theirs.jsonl", {session_line("v2", other["folderPath"]), user_line("Deles"), "bad"},
              1'700'000'000);
  write_lines(sessions() / "nowhere.jsonl", {session_line("v3", "relative/folder"), user_line("x")}, 1'700'000'000);
  write_lines(sessions() / "unknown.jsonl", {session_line("v4", (root() / "not-a-project").string()), user_line("y")},
              1'700'000'000);
  // mine.jsonl is imported. The relative folder is the one skip, and "bad" in theirs.jsonl counts
  // as malformed although that file belongs to another project. The unknown folder adds to no
  // counter and gets no project here.
  EXPECT_EQ(import(app["id"]), result(1, 1, 1, 1));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE vund_origin = 'vund'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 2);

  // The sync files every session, creating a project for the unknown folder.
  EXPECT_EQ(sync(), result(2, 3, 1, 1));
  // The third project is for the unknown folder and takes its name from the last part of the path.
  // The relative folder gets none. The sync counted "bad" again because the scoped run had stored
  // nothing for theirs.jsonl.
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 3);
  EXPECT_EQ(text("SELECT name FROM projects WHERE folder_path = '" + (root() / "not-a-project").string() + "'"),
            "not-a-project");
  // A matched file of another project counts only for that project.
  EXPECT_EQ(import(app["id"]), result(0, 1, 1, 0));
}

TEST_F(ImportTest, ScopedImportHidesOlderMembersWhenTheNewestBelongsElsewhere) {
  const Json app = this->project("app");
  const Json other = this->project("other");
  write_lines(sessions() / "a.jsonl", {session_line("va", app["folderPath"]), user_line("A")}, 1'700'000'000);
  EXPECT_EQ(import(app["id"]), result(1, 1, 0, 0));
  write_lines(sessions() / "b.jsonl",
              {session_line("vb", other["folderPath"], {{"parentSession", "va"}}), user_line("B")}, 1'700'000'100);
  // The newest member decides which project the family belongs to. b belongs to the other one, so
  // nothing matches here, yet a's row is still removed. A scoped import can thus leave a family
  // without a row until the other project is imported or a sync runs.
  EXPECT_EQ(import(app["id"]), result(0, 0, 0, 0));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE vund_origin = 'vund'"), 0);
}

TEST_F(ImportTest, SyncMatchesFoldersWithoutRegardToCase) {
  const Json project = this->project("App");
  std::string folder = project["folderPath"];
  std::string upper = folder;
  // The cast to unsigned char is needed because std::toupper is undefined for negative values,
  // which bytes above 127 can be in a plain char.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A folder that does not exist keeps its spelling after normalisation.
  write_lines(sessions() / "a.jsonl", {session_line("va", upper), user_line("A")}, 1'700'000'000);
  EXPECT_EQ(sync(), result(1, 1, 0, 0));
  // The upper-case path is matched to the existing project, so no second one is created for it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 1);
  EXPECT_EQ(import(project["id"]), result(0, 1, 0, 0));  // cached, and it belongs to this project
}

TEST_F(ImportTest, DeletedSessionComesBack) {
  const Json project = this->project("app");
  write_lines(sessions() / "a.jsonl", {session_line("va", project["folderPath"]), user_line("A")}, 1'700'000'000);
  sync();
  ok("delete_session_record", {{"sessionId", text("SELECT id FROM sessions WHERE vund_origin = 'vund'")}});
  // The file hasn't changed, but with its row gone the cache must not hide it: it counts as new
  // again.
  EXPECT_EQ(sync(), result(1, 1, 0, 0));
}

TEST_F(ImportTest, StudioChatFoundByItsAgentSessionIdFollowsTheFile) {
  const Json project = this->project("app");
  // The chat's recorded file doesn't exist, so the agent session id set below is the one thing
  // that ties it to a.jsonl.
  const std::string chat = studio_chat(project["id"], (root() / "gone.jsonl").string());
  {
    auto db = raw();
    ASSERT_TRUE(db.exec("UPDATE sessions SET vund_session_id = 'va' WHERE id = '" + chat + "'"));
  }
  const auto file = sessions() / "a.jsonl";
  write_lines(file, {session_line("va", project["folderPath"]), user_line("A")}, 1'700'000'000);
  // The chat is matched and not imported: its file path is moved to the file found, and its origin
  // stays 'studio', so later runs still treat it as the application's own chat.
  EXPECT_EQ(sync(), result(0, 1, 0, 0));
  EXPECT_EQ(text("SELECT vund_session_file FROM sessions WHERE id = '" + chat + "'"), file.string());
  EXPECT_EQ(text("SELECT vund_origin FROM sessions WHERE id = '" + chat + "'"), "studio");
}

TEST_F(ImportTest, DatabaseErrorEndsTheRunWithItsText) {
  const Json project = this->project("app");
  const auto a = sessions() / "a.jsonl";
  write_lines(a, {session_line("va", project["folderPath"]), user_line("A")}, 1'700'000'000);
  sync();
  // Two files claiming one agent session id are no longer an error: the
  // second is a duplicate.
  write_lines(sessions() / "b.jsonl", {session_line("vb", project["folderPath"]), user_line("B")}, 1'700'000'000);
  sync();
  // b now claims the id that a's row already has. Being newer doesn't help it, since the two
  // aren't linked as a family.
  write_lines(sessions() / "b.jsonl", {session_line("va", project["folderPath"]), user_line("B")}, 1'700'000'100);
  EXPECT_EQ(sync(), result(0, 1, 0, 0, 1));
  {
    auto db = raw();
    // The trigger refuses new session rows. It is added after the earlier syncs, so c.jsonl, which
    // needs a new row, is what meets it.
    ASSERT_TRUE(db.exec("CREATE TRIGGER refuse BEFORE INSERT ON sessions BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
  }
  write_lines(sessions() / "c.jsonl", {session_line("vc", project["folderPath"]), user_line("C")}, 1'700'000'000);
  // call() is used because a failure is expected here. The database's own message must reach the
  // caller.
  auto r = call("sync_all_vund_sessions", Json::object());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("refused"), std::string::npos) << r.error();
}

TEST_F(ImportTest, FixedTexts) {
  EXPECT_EQ(err("import_vund_sessions", {{"projectId", "nope"}}), "Projeto não encontrado.");
  {
    auto db = raw();
    // A row put in directly, because its folder is relative and doesn't exist.
    ASSERT_TRUE(db.exec("INSERT INTO projects (id, name, folder_path, created_at, updated_at, last_opened_at) "
                        "VALUES ('rel', 'rel', 'relative/missing', 1, 1, 1)"));
  }
  EXPECT_EQ(err("import_vund_sessions", {{"projectId", "rel"}}), "A pasta do projeto não está mais acessível.");
  const Json project = this->project("app");
  // SetUp already removed USERPROFILE, so without HOME there is no home folder to find, and both
  // commands fail with the same text.
  unset_env("HOME");
  EXPECT_EQ(err("import_vund_sessions", {{"projectId", project["id"]}}), "Não foi possível localizar a pasta do usuário.");
  EXPECT_EQ(err("sync_all_vund_sessions"), "Não foi possível localizar a pasta do usuário.");
  // USERPROFILE alone is enough to locate the home folder. With no session files there, the run
  // succeeds with zeros.
  set_env("USERPROFILE", home().string());
  EXPECT_EQ(sync(), result(0, 0, 0, 0));
}

TEST_F(ImportTest, ExtraRootsAndUnreadableEntries) {
  const Json project = this->project("app");
  write_lines(root() / "extra" / "x.jsonl", {session_line("vx", project["folderPath"]), user_line("X")}, 1'700'000'000);
  write_lines(root() / "file-root", {"x"});
  const Json args = {{"extraRoots", {(root() / "extra").string(), "relative", (root() / "file-root").string()}}};
  // The one session comes from the usable extra folder. Of the two other entries, the relative
  // path and the plain file, one is counted as skipped, and neither ends the run.
  EXPECT_EQ(ok("sync_all_vund_sessions", args), result(1, 1, 1, 0));
  // null means no extra folders, so x.jsonl is no longer looked at and isn't matched.
  EXPECT_EQ(ok("sync_all_vund_sessions", {{"extraRoots", nullptr}}), result(0, 0, 0, 0));
}

TEST_F(ImportTest, AFileWithAnEndlessLineIsUnusableAndTheRestIsImported) {
  const Json project = this->project("app");
  write_lines(sessions() / "good.jsonl", {session_line("vg", project["folderPath"]), user_line("Ok")}, 1'700'000'000);
  {
    // 8 GiB without a line feed, taking no space: a sparse file.
    std::ofstream endless(sessions() / "endless.jsonl");
    // Starting from std::streamoff makes the product 64-bit; as int, 8 * 1024 * 1024 * 1024 would
    // overflow. Writing one byte at that position gives the file its length.
    endless.seekp(std::streamoff{8} * 1024 * 1024 * 1024);
    endless << 'x';
  }
  // The reader must give up on such a line without holding it all in memory. The file becomes one
  // skip and good.jsonl is still imported.
  EXPECT_EQ(sync(), result(1, 1, 1, 0));
}

TEST_F(ImportTest, ASecondFileWithASessionIdIsADuplicateAndWritesNothing) {
  struct Case {
    const char* what;
    bool studio;  // the first file is a chat the application made
  };
  for (const Case c : {Case{"a chat's file copied", true}, Case{"an imported file copied", false}}) {
    SCOPED_TRACE(c.what);
    // Each case has its own project and ids, because rows of the first case are still in the
    // database during the second.
    const Json project = this->project(std::string("app-") + (c.studio ? "s" : "v"));
    const std::string folder = project["folderPath"];
    const std::string id = c.studio ? "vs" : "vv";
    const auto first = sessions() / (id + "-first.jsonl");
    const auto copy = sessions() / (id + "-copy.jsonl");
    const std::vector<std::string> lines = {session_line(id, folder), user_line("Oi")};
    write_lines(first, lines, 1'700'000'000);
    std::string chat;
    if (c.studio) {
      chat = studio_chat(project["id"], first.string());
      auto db = raw();
      ASSERT_TRUE(db.exec("UPDATE sessions SET vund_session_id = '" + id + "' WHERE id = '" + chat + "'"));
    } else {
      EXPECT_EQ(sync(), result(1, 1, 0, 0));
    }
    // Same lines and same id, but 100 s newer. The row stays with the file it already has, as long
    // as that file exists.
    write_lines(copy, lines, 1'700'000'100);
    const std::string before = rows();
    // An imported original still counts as matched. A chat's own file is left alone and counts as
    // nothing, so just the duplicate is reported for it.
    EXPECT_EQ(sync(), result(0, c.studio ? 0 : 1, 0, 0, 1));
    EXPECT_EQ(rows(), before);
    // A repeated run reports the duplicate again and still leaves the rows as they were.
    EXPECT_EQ(sync(), result(0, c.studio ? 0 : 1, 0, 0, 1));
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(text("SELECT vund_session_file FROM sessions WHERE vund_session_id = '" + id + "'"), first.string());
    // Once the file the row has is gone, the other one is the session's.
    stdfs::remove(first);
    EXPECT_EQ(sync(), result(0, 1, 0, 0, 0));
    EXPECT_EQ(text("SELECT vund_session_file FROM sessions WHERE vund_session_id = '" + id + "'"), copy.string());
    // Otherwise the copy would be found again and change the counters of the next case.
    stdfs::remove(copy);
  }
}

TEST_F(ImportTest, OneImportAtATimeAcrossProcesses) {
  const stdfs::path data = state().database_path.parent_path();
  // The lock belongs to the folder that holds the database. A wait of zero means it must be free
  // right now.
  auto held = lock_imports(data, std::chrono::milliseconds(0));
  ASSERT_TRUE(held) << held.error();
  // Another holder (a separate open file, as another process has).
  EXPECT_EQ(lock_imports(data, std::chrono::milliseconds(100)).error(), kImportBusy);
  // A run waits for the holder to finish.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Gives up the lock after 200 ms, while the sync below is waiting for it. The lambda uses held
    // by reference, so the thread must be joined before held goes out of scope.
    held->reset();
  });
  EXPECT_EQ(sync(), result(0, 0, 0, 0));
  release.join();

  // Runs started together in separate processes all succeed.
  const Json project = this->project("app");
  for (int i = 0; i < 40; ++i) {
    write_lines(sessions() / ("s" + std::to_string(i) + ".jsonl"),
                {session_line("v" + std::to_string(i), project["folderPath"]), user_line("Oi")}, 1'700'000'000);
  }
  const std::vector<std::vector<std::string>> runs(3, {"sync_all_vund_sessions", "{}"});
  // An empty list means none of the three processes failed. Each sees the same 40 files, and the
  // count below shows that each file still got one row, not one per process.
  EXPECT_EQ(tarvo::testing::invoke_together(runs), std::vector<std::string>{});
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE vund_origin = 'vund'"), 40);
}

}  // namespace
}  // namespace tarvo::catalog::vund_import
