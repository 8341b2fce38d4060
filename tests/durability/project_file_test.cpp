// A project file saved from the project panel: whatever cuts the save short
// (a kill at any change it makes, one of those changes failing with EIO or
// ENOSPC, a power cut after any sync), the file holds the old text or the
// new one, whole, with its permission bits; a save that failed says so and
// leaves no temporary behind, and an answered save survives a power cut.
#include <gtest/gtest.h>

#include <csignal>

#include "durability/durability_env.h"
#include "files/edits.h"
#include "support/fs.h"
#include "support/json.h"
#include "support/os_error.h"
#include "support/process.h"

namespace tarvo::testing {
namespace {

class ProjectFileDurability : public DurabilityTest {
 protected:
  stdfs::path file() const { return project_dir() / "notes.md"; }

  // The file with `text` and nothing else in the project (a killed save
  // leaves its hidden temporary behind).
  void reset(const std::string& text) {
    stdfs::remove_all(project_dir());
    write_file(file(), text);
    stdfs::permissions(file(), stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::group_read);
  }

  // One save through tarvo-invoke, the `at`-th change below the project
  // killed or failed with `err` (0: killed).
  process::RunOutput save(const std::string& text, int at, int err) {
    const Json args{{"root", project_dir().string()}, {"relativePath", "notes.md"}, {"text", text}};
    EnvChanges env = {{"TARVO_FAULTS_ROOT", project_dir().string()}};
    if (err == 0) {
      env.emplace_back("TARVO_FAULTS_KILL_AT", std::to_string(at));
    } else {
      env.emplace_back("TARVO_FAULTS_FAIL_AT", std::to_string(at));
      env.emplace_back("TARVO_FAULTS_FAIL_ERRNO", std::to_string(err));
    }
    return invoke_run({.args = {"write_project_file", args.dump()}, .env = std::move(env)});
  }

  std::vector<std::string> project_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(project_dir())) names.push_back(entry.path().filename());
    return names;
  }

  mode_t mode() const {
    struct stat st;
    return ::stat(file().c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  static std::string lines(const char* word, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += std::string(word) + " line " + std::to_string(i) + "\n";
    return out;
  }
};

TEST_F(ProjectFileDurability, ACutAtAnyChangeLeavesTheOldOrTheNewTextWhole) {
  const std::string old_text = lines("old", 2000), new_text = lines("new", 1000);
  for (const int err : {0, EIO, ENOSPC}) {
    bool finished = false;
    for (int at = 1; at < 50 && !finished; ++at) {
      SCOPED_TRACE((err == 0 ? std::string("kill") : os_error(err)) + " at change " + std::to_string(at));
      reset(old_text);
      const auto run = save(new_text, at, err);
      finished = run.status.success() && read_file(file()) == new_text && project_entries().size() == 1;
      const std::string now = read_file(file());
      EXPECT_TRUE(now == old_text || now == new_text) << now.size() << " bytes";
      EXPECT_EQ(mode(), 0640u);
      if (finished) continue;
      if (err == 0) {
        EXPECT_EQ(run.status.signal, SIGKILL) << run.err;
        // What the killed save left goes with the next save, once old.
        for (const auto& name : project_entries()) backdate(project_dir() / name);
        ASSERT_TRUE(files::write_project_file(project_dir().string(), "notes.md", now));
        EXPECT_EQ(project_entries(), std::vector<std::string>{"notes.md"});
      } else {
        EXPECT_FALSE(run.status.success());
        EXPECT_NE(run.err.find("Não foi possível salvar o arquivo: "), std::string::npos) << run.err;
        EXPECT_EQ(project_entries(), std::vector<std::string>{"notes.md"});
      }
    }
    EXPECT_TRUE(finished);
  }
}

TEST_F(ProjectFileDurability, AnAnsweredSaveSurvivesAPowerCutWhole) {
  reset("old text\n");
  auto& journal = power_cut_journal(project_dir());
  const size_t before = journal.mark();
  ASSERT_TRUE(files::write_project_file(project_dir().string(), "notes.md", "new text\n"));
  const size_t answered = journal.mark();
  for (size_t syncs = before; syncs <= answered; ++syncs) {
    const auto after = journal.restore(syncs, cut());
    const std::string found = read_file(after / "notes.md");
    if (syncs == answered) {
      EXPECT_EQ(found, "new text\n") << syncs;
    } else {
      EXPECT_TRUE(found == "old text\n" || found == "new text\n") << syncs << ": " << found;
    }
  }
}

TEST_F(ProjectFileDurability, ASaveWhoseFolderSyncFailsSaysTheNewTextIsInPlace) {
  reset("old text\n");
  fail_syncs(project_dir().string(), SyncKind::folder);
  EXPECT_EQ(files::write_project_file(project_dir().string(), "notes.md", "new text\n").error(),
            "Não foi possível salvar o arquivo: " + std::string(fs::kInPlaceNotDurable) +
                ": Input/output error (os error 5)");
  EXPECT_EQ(read_file(file()), "new text\n");
  EXPECT_EQ(project_entries(), std::vector<std::string>{"notes.md"});
}

TEST_F(ProjectFileDurability, AnAnsweredRenameSurvivesAPowerCutAndAnUnsyncedOneIsTakenBack) {
  reset("text\n");
  auto& journal = power_cut_journal(project_dir());
  ASSERT_TRUE(files::rename_project_entry(project_dir().string(), "notes.md", "summary.md"));
  const auto after = journal.restore(journal.mark(), cut());
  EXPECT_EQ(read_file(after / "summary.md"), "text\n");
  EXPECT_FALSE(stdfs::exists(after / "notes.md"));

  fail_syncs(project_dir().string(), SyncKind::folder);
  EXPECT_EQ(files::rename_project_entry(project_dir().string(), "summary.md", "notes.md").error(),
            "Não foi possível renomear a entrada: Input/output error (os error 5)");
  EXPECT_EQ(project_entries(), std::vector<std::string>{"summary.md"});
}

// A file, an empty folder and a folder with files, each deleted from the
// project panel: answered as done, none comes back with a power cut.
TEST_F(ProjectFileDurability, AnAnsweredDeletionSurvivesAPowerCut) {
  reset("text\n");
  stdfs::create_directories(project_dir() / "empty");
  write_file(project_dir() / "full" / "inner.md", "inner\n");
  struct Case {
    const char* name;
    bool recursive;
  };
  const Case cases[] = {{"notes.md", false}, {"empty", false}, {"full", true}};
  auto& journal = power_cut_journal(project_dir());
  for (const Case& c : cases) {
    const auto deleted = files::delete_project_entry(project_dir().string(), c.name, c.recursive);
    ASSERT_TRUE(deleted) << c.name << ": " << deleted.error();
  }
  const auto after = journal.restore(journal.mark(), cut());
  for (const Case& c : cases) EXPECT_FALSE(stdfs::exists(after / c.name)) << c.name;
}

TEST_F(ProjectFileDurability, ADeletionWhoseFolderSyncFailsIsAnError) {
  reset("text\n");
  fail_syncs(project_dir().string(), SyncKind::folder);
  const auto deleted = files::delete_project_entry(project_dir().string(), "notes.md", false);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error(), "Não foi possível excluir a entrada: Input/output error (os error 5)");
}

}  // namespace
}  // namespace tarvo::testing
