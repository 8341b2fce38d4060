// The Pipelines tab's listing over the table of program folders that the
// goal extension's reader is run against too (program_folders.json beside
// this file): what the tab lists is what the agent runs.
#include <sys/stat.h>

#include "pipelines/store.h"
#include "pipelines_env.h"

namespace tarvo::pipelines {
namespace {

namespace stdfs = std::filesystem;

// The words that place understands are the layout vocabulary of the shared table, so a new word
// there needs a branch here. An ASSERT that fails inside place ends only place; the test case
// around it goes on.
class ProgramFolders : public testing::PipelinesTest {
 protected:
  // Lays out one of the program's files as the case says.
  void place(const stdfs::path& folder, const std::string& name, const Json& doc, const std::string& how) {
    const stdfs::path file = folder / name;
    // Nothing is created, so the reader meets a folder without this file.
    if (how == "missing") return;
    if (how == "folder") {
      stdfs::create_directories(file);
    } else if (how == "fifo") {
      // A plain blocking open of a FIFO for reading waits for a writer, and none comes here, so a
      // reader that opens the file without looking at its kind would hang the test.
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    } else if (how == "not json") {
      write_file(file, "{nope");
    } else if (how == "cut") {
      // Half of a compact object has lost its closing brace, so the text ends in the middle of the
      // document.
      const std::string text = json::dump_compact(doc);
      write_file(file, text.substr(0, text.size() / 2));
    } else if (how == "not an object") {
      write_file(file, "[]");
    } else if (how == "empty object") {
      write_file(file, "{}");
    } else if (how == "not utf-8") {
      write_file(file, "{\"sourcePath\":\"\xff\"}");
    } else if (how == "stray byte") {
      std::string text = json::dump_compact(doc);
      // The byte lands inside the word, as "Flu\xffxo", so the JSON around it stays well formed
      // and only the encoding is wrong. The document must contain "Fluxo" for this to hold.
      text.insert(text.find("Fluxo") + 3, "\xff");
      write_file(file, text);
    } else if (how == "byte order mark") {
      write_file(file, "\xEF\xBB\xBF" + json::dump_compact(doc));
    } else if (how == "too large") {
      // White space before a document is legal JSON, so the size alone can make this file
      // unacceptable.
      write_file(file, std::string(3 * 1024 * 1024, ' ') + json::dump_compact(doc));
    } else if (how == "wide") {
      Json wide = doc;
      std::string notes;
      // Each euro sign takes three bytes in UTF-8: 200000 characters are 600000 bytes, so a limit
      // counted in characters and one counted in bytes can disagree about this file.
      for (int i = 0; i < 200000; ++i) notes += "€";
      wide["notes"] = notes;
      write_file(file, json::dump_compact(wide));
    } else if (how == "link") {
      write_file(folder / ("target-" + name), json::dump_compact(doc));
      // The target is relative and is resolved from the link's own folder, where the real file was
      // just written.
      stdfs::create_symlink("target-" + name, file);
    } else if (how == "dangling link") {
      stdfs::create_symlink("gone.json", file);
    } else {
      ASSERT_EQ(how, "sound") << "a layout the table does not know";
      write_file(file, json::dump_compact(doc));
    }
  }
};

// Each copy listed as "<scope>:program" or "<scope>:damaged" (with the
// reason it cannot run, the table's own where it gives one), in the order
// of the table's own words.
TEST_F(ProgramFolders, EveryFolderOfTheSharedTableIsListedAsTheTableSays) {
  const auto table =
      json::parse_json(read_file(tarvo::testing::source_dir() / "tests" / "pipelines" / "program_folders.json"));
  ASSERT_TRUE(table) << table.error();
  for (const auto& c : (*table)["cases"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const std::string scope = c["scope"];
    const stdfs::path folder = scope == "user" ? user_scope() : project_scope();
    const stdfs::path elsewhere = root() / "elsewhere";
    // The cases share one root, so a copy left by the case before would be listed again.
    // remove_all deletes a link itself and not its target, which is why the linked tree is cleared
    // by its own path.
    for (const auto& gone : {user_scope(), project_scope(), elsewhere}) stdfs::remove_all(gone);
    const bool linked = c.value("folderLink", false);
    const stdfs::path flow = linked ? elsewhere / "flow" : folder / "flow";
    stdfs::create_directories(flow);
    // With a linked folder the line above made only the tree elsewhere, and the link still needs
    // its parent. Otherwise this changes nothing.
    stdfs::create_directories(folder);
    if (linked) stdfs::create_directory_symlink(flow, folder / "flow");
    place(flow, "program.json", (*table)["program"], c.value("program", "sound"));
    place(flow, "manifest.json", (*table)["manifest"], c.value("manifest", "sound"));
    std::vector<std::string> expected;
    if (c["expect"] != "none") expected.push_back(scope + ":" + c["expect"].get<std::string>());
    // The second copy has its own name but the same folder, so a case can show that both scopes
    // are listed under one id.
    if (c.value("userCopy", false)) {
      Json user_program = (*table)["program"];
      user_program["name"] = (*table)["userName"];
      stdfs::create_directories(user_scope() / "flow");
      place(user_scope() / "flow", "program.json", user_program, "sound");
      place(user_scope() / "flow", "manifest.json", (*table)["manifest"], "sound");
      expected.push_back("user:program");
    }
    std::vector<std::string> listed;
    // The project comes first because expected is filled in that order: the case's own copy, then
    // the sound user copy.
    for (const auto& [at, name] : {std::pair{project_scope(), "project"}, std::pair{user_scope(), "user"}}) {
      for (const auto& entry : managed_pipelines_at(at, name)) {
        EXPECT_EQ(entry.id, "flow");
        // Only the copy in the case's own scope may be damaged; the extra user copy has to stay
        // free of errors.
        EXPECT_EQ(entry.error.has_value(), c["expect"] == "damaged" && entry.scope == scope);
        // A missing error becomes "x" and passes, so this fails only for an error that is present
        // but empty.
        EXPECT_NE(entry.error.value_or("x"), "");
        if (entry.error && c.contains("reason")) {
          EXPECT_EQ(*entry.error, c["reason"].get<std::string>());
        }
        listed.push_back(entry.scope + (entry.error ? ":damaged" : ":program"));
      }
    }
    EXPECT_EQ(listed, expected);
  }
}

}  // namespace
}  // namespace tarvo::pipelines
