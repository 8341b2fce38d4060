/*
 * Drives the commands that read and save a project's `.tarvo/commands.json` on real files, and
 * checks both the JSON answered and the bytes left on disk. A test puts the document or its folder
 * in some state, goes through `get()`, `save()` or `call()`, then looks at the file again; several
 * also count the folder's entries, which would show a leftover temporary or a copy set aside.
 * Requests carrying `loaded` are held against what the page read earlier, and the race tests
 * change the file from a hook inside such a save. Two tests use `save_in` directly, since they
 * save from a forked process or from threads.
 */
#include "project_commands/store.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "project_commands/normalize.h"

#include "project_commands/commands.h"
#include "testlib/no_wait.h"
#include "testlib/race.h"
#include "testlib/test_env.h"

namespace tarvo::project_commands {
namespace {

namespace stdfs = std::filesystem;

// Compared byte for byte with the stored file, so key order, the two-space indent, the unescaped
// accents and the newline before the closing delimiter all count. A change to the built-in sample
// or to the way documents are written must be repeated here.
constexpr const char* kSampleFile = R"({
  "commands": [
    {
      "args": [
        {
          "label": "Arquivo",
          "name": "arquivo",
          "required": true,
          "type": "text"
        },
        {
          "default": "correção",
          "label": "Foco",
          "name": "foco",
          "options": [
            "correção",
            "segurança",
            "desempenho"
          ],
          "required": false,
          "type": "choice"
        }
      ],
      "description": "Revisar um arquivo procurando bugs e casos esquecidos",
      "name": "revisar-arquivo",
      "template": "Revise {{arquivo}} procurando bugs, casos de borda e testes faltando. Foco: {{foco}}. Responda com uma lista priorizada e não altere arquivos."
    }
  ],
  "version": 1
}
)";

class ProjectCommandsTest : public testing::TempEnvTest {
 protected:
  // Wraps the fields under `request`, as the page's calls do, so decoding errors of the command
  // come back as well as errors of the store.
  Result<Json> call(std::string_view name, Json request) {
    return registry.invoke(name, Json{{"request", std::move(request)}}, AppHandle(testing::test_context()));
  }
  Result<Json> get() { return call("get_project_commands", {{"projectPath", project()}}); }
  // Sends no `loaded`, so these saves make no claim about what was read before and go through over
  // a document that is already there.
  Result<Json> save(Json document) {
    return call("save_project_commands", {{"projectPath", project()}, {"commands", std::move(document)}});
  }
  std::string project() const { return project_dir().string(); }
  stdfs::path file() const { return project_dir() / ".tarvo" / "commands.json"; }

  Registry registry = testing::registry_of(commands());
};

TEST_F(ProjectCommandsTest, AProjectWithoutTheFileReadsEmpty) {
  auto r = get();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::dump_compact(*r), R"({"commands":[],"exists":false,"version":1})");
  stdfs::create_directories(file());  // a folder in its place is not the file
  EXPECT_EQ(json::dump_compact(*get()), R"({"commands":[],"exists":false,"version":1})");
}

// `exists` tells a file without commands from no file at all. In the hand-written body the name
// "Oi" becomes "oi", " x " is trimmed to "x", the unknown `y` is dropped and version 9 is answered
// as 1, while the file keeps its own bytes.
TEST_F(ProjectCommandsTest, ReadsAndNormalisesWithoutWritingBack) {
  const std::string hand_written = R"({"commands":[{"name":"Oi","template":" x ","y":1}],"version":9})";
  for (const std::string& body : {std::string("[]"), std::string(R"({"other":1})"), hand_written}) {
    write_file(file(), body);
    auto r = get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(json::dump_compact(*r), body == hand_written
                                          ? R"({"commands":[{"args":[],"description":"","name":"oi","template":"x"}],)"
                                            R"("exists":true,"version":1})"
                                          : R"({"commands":[],"exists":true,"version":1})");
    EXPECT_EQ(read_file(file()), body);
  }
}

// The four bodies are a cut object, an empty file, a byte that is not UTF-8 inside a string, and a
// complete value followed by more text. The last one shows that a valid start is not enough.
TEST_F(ProjectCommandsTest, AFileThatIsNotJsonIsAnError) {
  for (const std::string& body :
       {std::string("{\"commands\": ["), std::string(""), std::string("[\"\xff\"]"), std::string("[] x")}) {
    write_file(file(), body);
    EXPECT_EQ(get().error(), ".tarvo/commands.json não é um JSON válido.");
    EXPECT_EQ(read_file(file()), body);
  }
}

// A save never replaces a document that does not read as one (cut, not
// UTF-8, of another shape, past the bound, a FIFO): its bytes move to a
// "commands.json.damaged-<ms>" sibling first, and the new document takes
// the name. A wrong shape reads as no commands, so the page offers the
// sample over it.
TEST_F(ProjectCommandsTest, ASaveSetsADamagedDocumentAside) {
  // One byte past the bound is the smallest size that must be treated as too large.
  const auto big = static_cast<off_t>(kMaxDocumentBytes + 1);
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string kept;  // the bytes set aside ("" for a FIFO, the size past 1 KiB)
  } cases[] = {
      {"a cut file", [&] { write_file(file(), R"({"commands": [)"); }, R"({"commands": [)"},
      {"not UTF-8", [&] { write_file(file(), "[\"\xff\"]"); }, "[\"\xff\"]"},
      {"commands of another shape", [&] { write_file(file(), R"({"commands":{"a":{"template":"x"}}})"); },
       R"({"commands":{"a":{"template":"x"}}})"},
      {"a list", [&] { write_file(file(), R"([{"name":"a","template":"x"}])"); }, R"([{"name":"a","template":"x"}])"},
      {"past the bound",
       [&] {
         // truncate does not create a file, so an empty one is written first; it then grows to the
         // size without its bytes being written out.
         write_file(file(), "");
         ASSERT_EQ(::truncate(file().c_str(), big), 0);
       },
       std::to_string(big) + " bytes"},
      {"a FIFO", [&] { testing::make_fifo(file()); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Takes away the copy set aside by the case before, so the list compared below holds this
    // case's entries and no others.
    stdfs::remove_all(project_dir() / ".tarvo");
    stdfs::create_directories(file().parent_path());
    c.make();
    // Without a `commands` field the save stores the sample, which gives every case the same
    // expected new file.
    ASSERT_TRUE(call("save_project_commands", {{"projectPath", project()}}));
    EXPECT_EQ(read_file(file()), kSampleFile);
    std::vector<std::string> aside;
    for (const auto& e : stdfs::directory_iterator(file().parent_path())) {
      if (e.path().filename() == "commands.json") continue;
      EXPECT_TRUE(e.path().filename().native().starts_with("commands.json.damaged-")) << e.path();
      // The FIFO is recognised before its size or bytes are asked for: it has no file size, and
      // opening it to read would wait for a writer.
      if (e.is_fifo()) aside.emplace_back();
      else if (e.file_size() > 1024) aside.push_back(std::to_string(e.file_size()) + " bytes");
      else aside.push_back(read_file(e.path()));
    }
    // Comparing whole lists also checks the count: exactly one entry was set aside, with the old
    // content.
    EXPECT_EQ(aside, std::vector<std::string>{c.kept});
  }
}

// A document that reads (an object, its entries normalised) is replaced as
// it stands: nothing is set aside.
TEST_F(ProjectCommandsTest, ASaveOverAReadableDocumentSetsNothingAside) {
  // In the second body the entry 1 is no command, but `commands` is still a list, so the document
  // counts as readable.
  for (const std::string& body : {std::string(R"({"other":1})"), std::string(R"({"commands":[1]})")}) {
    write_file(file(), body);
    ASSERT_TRUE(save(Json::object()));
    // Counts the folder's entries; the one allowed is commands.json itself.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(file().parent_path()), stdfs::directory_iterator()), 1);
  }
}

// A file the user made private stays private across a save.
TEST_F(ProjectCommandsTest, ASaveKeepsThePermissionsOfTheFileItReplaces) {
  // Two different modes, so a save that gave each new file one fixed mode would fail at least one
  // round.
  for (const auto mode : {stdfs::perms(0600), stdfs::perms(0640)}) {
    write_file(file(), R"({"commands":[]})");
    stdfs::permissions(file(), mode);
    ASSERT_TRUE(save(Json::object()));
    EXPECT_EQ(stdfs::status(file()).permissions(), mode);
  }
}

TEST_F(ProjectCommandsTest, TheProjectFolderMustBeAbsoluteAndExist) {
  write_file(root() / "file.txt", "x");
  const auto cwd = stdfs::current_path();
  // Moves to a known folder, so the relative "project" is looked up beside the test's own files
  // and not wherever the test was started.
  stdfs::current_path(root());
  // The last path is the valid folder with a space in front: trimming it would make it pass, so
  // this pins that paths are taken as sent.
  for (const std::string& path : {std::string("project"), (root() / "missing").string(), (root() / "file.txt").string(),
                                  std::string(""), " " + project()}) {
    EXPECT_EQ(call("get_project_commands", {{"projectPath", path}}).error(), "A pasta do projeto não existe.") << path;
    EXPECT_EQ(call("save_project_commands", {{"projectPath", path}}).error(), "A pasta do projeto não existe.") << path;
  }
  // The working folder belongs to the whole process and would leak into later tests. The checks in
  // the loop are EXPECTs, so a failed one still reaches this line.
  stdfs::current_path(cwd);
  // A missing field fails while the request is decoded, with another message than the empty path
  // above, which decodes and is then refused as a folder.
  EXPECT_EQ(call("get_project_commands", Json::object()).error(),
            "invalid args `request` for command `get_project_commands`: missing field `projectPath`");
}

// A missing `commands` and a null one mean the same. The save's answer must equal what a read
// gives afterwards, including `exists`.
TEST_F(ProjectCommandsTest, SavingWithoutADocumentStoresTheSample) {
  for (const Json& request :
       {Json{{"projectPath", project()}}, Json{{"projectPath", project()}, {"commands", nullptr}}}) {
    auto r = call("save_project_commands", request);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read_file(file()), kSampleFile);
    EXPECT_EQ(json::dump_compact(*r), json::dump_compact(*get()));
    EXPECT_EQ((*r)["exists"], true);
  }
}

TEST_F(ProjectCommandsTest, SavesTheNormalisedDocumentAndReadsItBack) {
  auto r = save({{"commands", {{{"name", "Teste"}, {"template", "  Faça {{x}}  "}, {"model", "a/b"}}}}});
  ASSERT_TRUE(r) << r.error();
  // The name is lower-cased, the template trimmed, and the absent `args` and `description` filled
  // in, while `model` is kept as given.
  EXPECT_EQ(json::dump_compact(*r),
            R"({"commands":[{"args":[],"description":"","model":"a/b","name":"teste","template":"Faça {{x}}"}],)"
            R"("exists":true,"version":1})");
  EXPECT_EQ(json::dump_compact(*get()), json::dump_compact(*r));
  EXPECT_EQ(read_file(file()).back(), '\n');

  // A bare list is not a document, even when its entry would be a fine command: it is stored as no
  // commands. The stored text also has no `exists`, which belongs to answers only.
  ASSERT_TRUE(save(Json::array({{{"name", "x"}, {"template", "y"}}})));
  EXPECT_EQ(read_file(file()), "{\n  \"commands\": [],\n  \"version\": 1\n}\n");
}

// The page saves a document it read before; the agent (or another window)
// may have written the file since, and the page's save must not undo that.
TEST_F(ProjectCommandsTest, ASaveOverADocumentChangedSinceThePageReadItIsRefused) {
  // Read while there is no file yet, so this is the page's view of a missing document; the agent's
  // write below makes it stale.
  const Json loaded = get().value();
  stdfs::create_directories(file().parent_path());
  const std::string theirs = R"({"commands":[{"name":"deles","template":"Faça isto"}],"version":1})";
  write_file(file(), theirs);
  const Json mine = {{"commands", {{{"name", "meu"}, {"template", "Faça aquilo"}}}}};
  // Null asks for the sample, which must not overwrite the agent's document any more than the
  // page's own commands may.
  for (const Json& commands : {mine, Json(nullptr)}) {
    auto refused = call("save_project_commands", {{"projectPath", project()}, {"commands", commands}, {"loaded", loaded}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kDocumentChangedSinceRead);
    EXPECT_EQ(read_file(file()), theirs);
  }
  // A save that would change nothing (a second click on a save that went
  // through) is answered as done.
  const Json now = get().value();
  // `loaded` is still the stale read here. The save passes because the commands sent match what
  // the file already holds.
  auto same = call("save_project_commands", {{"projectPath", project()}, {"commands", now}, {"loaded", loaded}});
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(*same, now);

  // Over the document it has now read, the save goes through.
  auto saved = call("save_project_commands", {{"projectPath", project()}, {"commands", mine}, {"loaded", get().value()}});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ((*saved)["commands"][0]["name"], "meu");
}

// The agent writes the file after the save compared it with what the page
// read, while the new document waits to be renamed over it: the agent's
// document stays, the save is refused, and its temporary is gone. Over no
// document as over one.
TEST_F(ProjectCommandsTest, AWriteBetweenTheSavesCompareAndItsRenameIsKept) {
  const std::string theirs = R"({"commands":[{"name":"deles","template":"Faça isto"}],"version":1})";
  const Json mine = {{"commands", {{{"name", "meu"}, {"template", "Faça aquilo"}}}}};
  // The first round has no document for the save to replace, the second has one.
  for (const bool existed : {false, true}) {
    stdfs::remove_all(project_dir() / ".tarvo");
    if (existed) {
      ASSERT_TRUE(save(Json::object()));
    }
    const Json loaded = get().value();
    // Armed after the set-up save and the read, so that only the save under test meets the agent's
    // write.
    const testing::RaceAt agent(test_hooks::Race::templates_save, [&] { write_file(file(), theirs); });
    auto refused = call("save_project_commands", {{"projectPath", project()}, {"commands", mine}, {"loaded", loaded}});
    ASSERT_FALSE(refused) << existed;
    EXPECT_EQ(refused.error(), kDocumentChangedSinceRead);
    EXPECT_EQ(read_file(file()), theirs);
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(project_dir() / ".tarvo")) names.push_back(e.path().filename());
    // The whole folder is compared: neither the temporary nor a copy set aside may remain next to
    // the agent's file.
    EXPECT_EQ(names, std::vector<std::string>{"commands.json"});
  }
}

// Two windows save over the document both read. The second one looks at
// the file while the first one's new document waits for its rename: one of
// them must be told, never both answered as saved with one save lost.
TEST_F(ProjectCommandsTest, TwoWindowsSavingOverOneReadNeverBothSucceed) {
  // The first save stands in the hook until the child exits, so a child waiting for it would wait
  // in vain; the lock wait is therefore cut to 50 ms. It is set before the fork so that the child
  // inherits it.
  set_env("TARVO_TEST_LOCK_WAIT_MS", "50");
  ASSERT_TRUE(save(Json::object()));
  const Json loaded = get().value();
  const Json mine = {{"commands", {{{"name", "meu"}, {"template", "Faça aquilo"}}}}};
  const Json theirs = {{"commands", {{{"name", "deles"}, {"template", "Faça isto"}}}}};
  const pid_t window = ::getpid();
  // On Linux WIFEXITED is false for -1, so the check after the save fails if the hook never ran.
  int other = -1;
  const testing::RaceAt second(test_hooks::Race::templates_replace, [&] {
    // The forked child inherits the hook and may reach it in its own save; without this check it
    // would fork again.
    if (::getpid() != window) return;
    const pid_t child = ::fork();
    // The child reports by exit code, 0 for saved and 1 for refused. _exit skips destructors and
    // the test's teardown, which belong to the parent and would otherwise run on the shared
    // folder.
    if (child == 0) ::_exit(save_in(project(), theirs, &loaded) ? 0 : 1);
    ASSERT_EQ(::waitpid(child, &other, 0), child);
  });
  const auto first = save_in(project(), mine, &loaded);
  ASSERT_TRUE(WIFEXITED(other));
  const bool other_saved = WEXITSTATUS(other) == 0;
  // Unequal means exactly one saved: both succeeding and both being refused fail alike. The file
  // must then hold the commands of the one that was told it saved.
  EXPECT_NE(first.has_value(), other_saved);
  EXPECT_EQ(get().value()["commands"][0]["name"], first ? "meu" : "deles");
}

// Puts something of the wrong kind first where the folder goes, then where the document goes. Each
// time the save must answer with the system's error and leave the obstacle as it was.
TEST_F(ProjectCommandsTest, FailedSavesAnswerTheSystemsTextAndLeaveNoTrace) {
  write_file(project_dir() / ".tarvo", "not a folder");
  EXPECT_EQ(save(Json::object()).error(), "File exists (os error 17)");
  EXPECT_EQ(read_file(project_dir() / ".tarvo"), "not a folder");
  stdfs::remove(project_dir() / ".tarvo");

  write_file(file() / "keep", "x");  // a folder where the document goes
  EXPECT_EQ(save(Json::object()).error(), "Is a directory (os error 21)");
  EXPECT_EQ(read_file(file() / "keep"), "x");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(project_dir() / ".tarvo")) ++entries;
  // Only the folder named commands.json may be there: it is neither set aside nor joined by a
  // temporary.
  EXPECT_EQ(entries, 1u);
}

TEST_F(ProjectCommandsTest, AFailedSaveLeavesTheOldFile) {
  ASSERT_TRUE(save(Json::object()));
  const std::string before = read_file(file());
  // Without write permission no entry can be added to or renamed in the folder, while the old
  // document can still be read for the last check.
  stdfs::permissions(project_dir() / ".tarvo", stdfs::perms::owner_read | stdfs::perms::owner_exec);
  // Root is not held back by permission bits, so the save would succeed and the test would prove
  // nothing.
  if (::access((project_dir() / ".tarvo").c_str(), W_OK) == 0) GTEST_SKIP() << "running with full file access";
  auto r = save({{"commands", {{{"name", "x"}, {"template", "y"}}}}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Permission denied (os error 13)");
  EXPECT_EQ(read_file(file()), before);
}

// Six threads save ten times each. The documents differ in name and in a template of 20000 equal
// letters, "a" to "f", so a file mixed from two saves would match none of the six expected texts.
TEST_F(ProjectCommandsTest, ConcurrentSavesNeverMix) {
  std::vector<std::string> files;
  std::vector<std::thread> savers;
  for (int i = 0; i < 6; ++i) {
    const Json doc = {{"commands", {{{"name", "c" + std::to_string(i)}, {"template", std::string(20000, 'a' + i)}}}}};
    files.push_back(json::dump_sorted_pretty(kTemplateDocument.encode(normalize_commands(doc))) + "\n");
    // The document is copied into the thread, since the loop's `doc` is gone before the thread is
    // done. No `loaded` is passed, so all sixty saves must succeed whoever wrote last.
    savers.emplace_back([this, doc] {
      for (int k = 0; k < 10; ++k) EXPECT_TRUE(save_in(project(), doc));
    });
  }
  for (auto& t : savers) t.join();
  EXPECT_NE(std::find(files.begin(), files.end(), read_file(file())), files.end());
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(project_dir() / ".tarvo")) ++entries;
  EXPECT_EQ(entries, 1u);  // no temporary file left behind
}

TEST_F(ProjectCommandsTest, LinksThatLeadOutOfTheProjectAreRefused) {
  const stdfs::path outside = root() / "outside";
  // The document outside is a valid one, so a refusal can only come from where the link leads.
  write_file(outside / "commands.json", R"({"commands":[],"version":1})");
  write_file(project_dir() / "inner" / "commands.json", R"({"commands":[],"version":1})");
  struct Case {
    const char* what;
    stdfs::path link, target;
    const char* error;  // nullptr: allowed
  };
  const Case cases[] = {
      {"a .tarvo link out", project_dir() / ".tarvo", outside, kTarvoOutside},
      {"a dangling .tarvo link", project_dir() / ".tarvo", root() / "gone", kTarvoOutside},
      {"a .tarvo link inside", project_dir() / ".tarvo", project_dir() / "inner", nullptr},
      {"a document link out", file(), outside / "commands.json", kDocumentOutside},
      {"a document link inside", file(), project_dir() / "inner" / "commands.json", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // For a link, remove_all takes away the link and not what it points to, so `outside` and
    // `inner` keep their files between cases.
    stdfs::remove_all(project_dir() / ".tarvo");
    stdfs::create_directories(c.link.parent_path());
    stdfs::create_symlink(c.target, c.link);
    // Reads and saves must agree: both give the same error, or both work through the link.
    if (c.error) {
      EXPECT_EQ(get().error(), c.error);
      EXPECT_EQ(call("save_project_commands", {{"projectPath", project()}}).error(), c.error);
    } else {
      EXPECT_TRUE(get());
      EXPECT_TRUE(call("save_project_commands", {{"projectPath", project()}}));
    }
  }
  EXPECT_EQ(read_file(outside / "commands.json"), R"({"commands":[],"version":1})");
  EXPECT_FALSE(stdfs::exists(outside / "commands.json.tmp"));
  // Catches a temporary or set-aside copy of any name left outside, beyond the one name checked
  // above.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(outside), stdfs::directory_iterator()), 1);
}

TEST_F(ProjectCommandsTest, ReadsAreBoundedAndNeverWait) {
  stdfs::create_directories(file().parent_path());
  // Larger than the cap without taking the space: a sparse file.
  {
    std::ofstream big(file());
    // Seeking past the end and writing one byte gives a file of kMaxDocumentBytes + 2 bytes that
    // is mostly a hole.
    big.seekp(static_cast<std::streamoff>(kMaxDocumentBytes + 1));
    big << ' ';
  }
  EXPECT_EQ(get().error(), kDocumentTooLarge);
  stdfs::remove(file());
  // Named, not taken for a missing document.
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  // Nothing ever opens the FIFO for writing, so a read that blocked on opening it would hang the
  // test here.
  EXPECT_EQ(get().error(), "O arquivo .tarvo/commands.json não é um arquivo comum.");
  stdfs::remove(file());
  ASSERT_EQ(::mkfifo((file().parent_path() / "pipe").c_str(), 0600), 0);
  // The relative target is resolved from the link's own folder, so the link stays inside the
  // project and it is the kind of file behind it that gets refused.
  stdfs::create_symlink("pipe", file());
  EXPECT_EQ(get().error(), "O arquivo .tarvo/commands.json não é um arquivo comum.");
}

}  // namespace
}  // namespace tarvo::project_commands
