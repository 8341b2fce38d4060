// The Pipelines tab's listing over the table of program folders that the
// goal extension's reader is run against too (program_folders.json beside
// this file): what the tab lists is what the agent runs.
#include <sys/stat.h>

#include "pipelines/store.h"
#include "pipelines_env.h"

namespace tarvo::pipelines {
namespace {

namespace stdfs = std::filesystem;

class ProgramFolders : public testing::PipelinesTest {
 protected:
  // Lays out one of the program's files as the case says.
  void place(const stdfs::path& folder, const std::string& name, const Json& doc, const std::string& how) {
    const stdfs::path file = folder / name;
    if (how == "missing") return;
    if (how == "folder") {
      stdfs::create_directories(file);
    } else if (how == "fifo") {
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    } else if (how == "not json") {
      write_file(file, "{nope");
    } else if (how == "not utf-8") {
      write_file(file, "{\"sourcePath\":\"\xff\"}");
    } else if (how == "link") {
      write_file(folder / ("target-" + name), json::dump_compact(doc));
      stdfs::create_symlink("target-" + name, file);
    } else if (how == "dangling link") {
      stdfs::create_symlink("gone.json", file);
    } else {
      ASSERT_EQ(how, "sound") << "a layout the table does not know";
      write_file(file, json::dump_compact(doc));
    }
  }
};

TEST_F(ProgramFolders, EveryFolderOfTheSharedTableIsListedAsTheTableSays) {
  const auto table =
      json::parse_json(read_file(tarvo::testing::source_dir() / "tests" / "pipelines" / "program_folders.json"));
  ASSERT_TRUE(table) << table.error();
  for (const auto& c : (*table)["cases"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const std::string scope = c["scope"];
    const stdfs::path folder = scope == "user" ? user_scope() : project_scope();
    stdfs::remove_all(folder);
    stdfs::create_directories(folder / "flow");
    place(folder / "flow", "program.json", (*table)["program"], c.value("program", "sound"));
    place(folder / "flow", "manifest.json", (*table)["manifest"], c.value("manifest", "sound"));
    std::vector<std::string> listed;
    for (const auto& entry : managed_pipelines_at(folder, scope)) listed.push_back(entry.id);
    const auto expected = c["expect"] == "program" ? std::vector<std::string>{"flow"} : std::vector<std::string>{};
    EXPECT_EQ(listed, expected);
  }
}

}  // namespace
}  // namespace tarvo::pipelines
