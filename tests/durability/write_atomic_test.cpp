#include <fcntl.h>

#include <gtest/gtest.h>

#include <functional>

#include "durability/durability_env.h"
#include "support/beneath.h"
#include "support/fd.h"
#include "support/fs.h"
#include "support/own_folder.h"
#include "support/process.h"

namespace tarvo::testing {
namespace {

class WriteAtomicDurability : public DurabilityTest {};

TEST_F(WriteAtomicDurability, AFailedSyncOfTheFileOrTheFolderIsAnError) {
  const auto folder = root() / "w";
  const auto target = folder / "state.json";
  ASSERT_TRUE(fs::write_atomic(target, "old", {.create_parents = true}));

  fail_syncs(".tmp", SyncKind::file);
  auto file = fs::write_atomic(target, "new");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().step, fs::WriteStep::write);
  EXPECT_EQ(file.error().text(), "Input/output error (os error 5)");
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(std::distance(stdfs::directory_iterator(folder), {}), 1);  // no temporary left

  fail_syncs(folder.string(), SyncKind::folder);
  auto dir = fs::write_atomic(target, "new");
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().step, fs::WriteStep::replace);
  EXPECT_EQ(fs::fsync_dir(folder).error(), "Input/output error (os error 5)");

  stop_failing_syncs();
  EXPECT_TRUE(fs::write_atomic(target, "new"));
  EXPECT_TRUE(fs::fsync_dir(folder));
  EXPECT_EQ(fs::fsync_dir(root() / "missing").error(), "No such file or directory (os error 2)");
}

TEST_F(WriteAtomicDurability, EveryAnsweredWriteSurvivesAPowerCutWhole) {
  const auto folder = root() / "w";
  stdfs::create_directories(folder);
  auto& journal = power_cut_journal(folder);
  size_t before = journal.mark();
  std::string previous;  // nothing yet
  for (const std::string text : {"first", "second", "third"}) {
    ASSERT_TRUE(fs::write_atomic(folder / "state.json", text));
    const size_t answered = journal.mark();
    for (size_t syncs = before; syncs <= answered; ++syncs) {
      const auto after = journal.restore(syncs, cut());
      const bool present = stdfs::exists(after / "state.json");
      const std::string found = present ? read_file(after / "state.json") : "";
      if (syncs == answered) {
        EXPECT_EQ(found, text) << syncs;
      } else {
        EXPECT_TRUE(found == text || found == previous) << syncs << ": " << found;
        EXPECT_EQ(present, !previous.empty() || found == text) << syncs;
      }
    }
    before = answered;
    previous = text;
  }
}

TEST_F(WriteAtomicDurability, AFileSavedInNewFoldersSurvivesAPowerCutWithThem) {
  const auto folder = root() / "w";
  stdfs::create_directories(folder);
  auto& journal = power_cut_journal(folder);
  const auto file = stdfs::path("a") / "b" / "state.json";
  ASSERT_TRUE(fs::make_dirs(folder / file.parent_path()));
  ASSERT_TRUE(fs::write_atomic(folder / file, "saved"));
  const auto after = journal.restore(journal.mark(), cut());
  EXPECT_EQ(read_file(after / file), "saved");
  // With the folder syncs failing, making them is an error, not a success
  // that a power cut would undo.
  fail_syncs(folder.string(), SyncKind::folder);
  EXPECT_EQ(fs::make_dirs(folder / "c").error(), "Input/output error (os error 5)");
}

TEST_F(WriteAtomicDurability, AFileSavedInFoldersMadeBeneathARootSurvivesAPowerCutWithThem) {
  const auto folder = root() / "w";
  stdfs::create_directories(folder);
  auto& journal = power_cut_journal(folder);
  const Fd root_fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(root_fd);
  auto made = fs::make_folders_beneath(root_fd.get(), stdfs::path("a") / "b");
  ASSERT_TRUE(made);
  ASSERT_TRUE(fs::write_atomic_at(made->get(), "state.json", "saved"));
  const auto after = journal.restore(journal.mark(), cut());
  EXPECT_EQ(read_file(after / "a" / "b" / "state.json"), "saved");
  fail_syncs(folder.string(), SyncKind::folder);
  EXPECT_EQ(fs::make_folders_beneath(root_fd.get(), "c").error(), EIO);
}

// The disk reports a lost write-back once: a folder whose making failed so
// is not taken, at the next save, for one already on the disk.
TEST_F(WriteAtomicDurability, ASaveAfterAFolderSyncFailedOnceStillSurvivesAPowerCut) {
  const auto folder = root() / "w";
  stdfs::create_directories(folder);
  const Fd root_fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(root_fd);
  struct Case {
    const char* name;
    std::function<bool(const stdfs::path&)> save;
  } cases[] = {
      {"by path", [&](const stdfs::path& file) {
         return fs::write_atomic(folder / file, "saved", {.create_parents = true}).has_value();
       }},
      {"beneath a root", [&](const stdfs::path& file) {
         auto made = fs::make_folders_beneath(root_fd.get(), file.parent_path());
         return made && fs::write_atomic_at(made->get(), file.filename(), "saved").has_value();
       }},
      {"own folder", [&](const stdfs::path& file) {
         auto made = fs::open_own_folder(stdfs::canonical(folder), file.parent_path(), fs::Missing::make);
         return made && fs::write_atomic_at(made->get(), file.filename(), "saved").has_value();
       }},
  };
  auto& journal = power_cut_journal(folder);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = stdfs::path(c.name) / "state.json";
    fail_one_sync(folder.string(), SyncKind::folder);
    ASSERT_FALSE(c.save(file));
    ASSERT_TRUE(c.save(file));
  }
  const auto after = journal.restore(journal.mark(), cut());
  for (const auto& c : cases) EXPECT_EQ(read_file(after / c.name / "state.json"), "saved") << c.name;
}

// The carried packages' copies of their writer beneath a folder, kept
// identical; the code map's first.
std::vector<stdfs::path> carried_writers() {
  const auto node = source_dir() / "resources" / "node";
  return {node / "vexil-engine" / "scripts" / "lib" / "beneath.mjs", node / "parallel-host" / "beneath.mjs",
          node / "diagram-engine" / "bin" / "beneath.mjs", node / "extensions" / "beneath.mjs"};
}

// A carried writer beneath a project folder (the code map's unless
// `module` says which): `action` ("write" or "remove") of `file` beneath
// `base`; what the script printed.
std::string carried(const std::string& action, const stdfs::path& base, const stdfs::path& file,
                    const stdfs::path& module = carried_writers().front()) {
  process::RunOptions options;
  options.spawn.argv = {"node", (source_dir() / "tests" / "durability" / "write_beneath.mjs").string(),
                        module.string(), action, base.string(), file.string(), "saved"};
  auto run = process::run_bounded(options, process::deadline_in(std::chrono::seconds(60)));
  return run ? run->out : run.error();
}

// The same through the carried packages' writer.
TEST_F(WriteAtomicDurability, ACarriedSaveAfterAFolderSyncFailedOnceStillSurvivesAPowerCut) {
  const auto folder = root() / "w";
  stdfs::create_directories(folder);
  auto& journal = power_cut_journal(folder);
  const auto file = stdfs::path("a") / "b" / "state.json";
  fail_syncs(folder.string(), SyncKind::folder);
  ASSERT_EQ(carried("write", folder, file), "EIO\n");
  stop_failing_syncs();  // reported once, to the first save
  ASSERT_EQ(carried("write", folder, file), "saved\n");
  EXPECT_EQ(read_file(journal.restore(journal.mark(), cut()) / file), "saved");
}

// The disk reports a lost write-back once: a base folder (a map's `--out`)
// whose making failed so is made and synced anew by the next save through
// each carried copy of the writer, not taken for one already on the disk.
TEST_F(WriteAtomicDurability, ACarriedSaveIntoANewBaseAfterItsSyncFailedOnceStillSurvivesAPowerCut) {
  const auto modules = carried_writers();
  const auto folder = root() / "w";
  stdfs::create_directories(folder);
  auto& journal = power_cut_journal(folder);
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(modules[i]);
    const auto base = folder / std::to_string(i) / "out";
    fail_syncs(folder.string(), SyncKind::folder);
    ASSERT_EQ(carried("write", base, "map.json", modules[i]), "EIO\n");
    stop_failing_syncs();  // reported once, to the first save
    ASSERT_EQ(carried("write", base, "map.json", modules[i]), "saved\n");
  }
  const auto after = journal.restore(journal.mark(), cut());
  for (int i = 0; i < 4; i++) EXPECT_EQ(read_file(after / std::to_string(i) / "out" / "map.json"), "saved") << modules[i];
}

// A save whose base folder (a map's `--out`) or folder on the way (a
// repository's `.git/info`) was missing, and a removal, stay done after a
// power cut once the carried writer returned.
TEST_F(WriteAtomicDurability, CarriedSavesIntoNewFoldersAndRemovalsSurviveAPowerCut) {
  const auto folder = root() / "w";
  stdfs::create_directories(folder / "git");
  write_file(folder / "map" / "old" / "scan.json", "old");
  auto& journal = power_cut_journal(folder);
  const struct Case {
    const char* action;
    stdfs::path base;
    stdfs::path file;
  } cases[] = {
      {"write", folder / "out" / "deeper", "map.json"},
      {"write", folder / "git", stdfs::path("info") / "exclude"},
      {"remove", folder / "map", "old"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base / c.file);
    ASSERT_EQ(carried(c.action, c.base, c.file), c.action == std::string("write") ? "saved\n" : "removed\n");
    const auto after = journal.restore(journal.mark(), cut(n++)) / c.base.lexically_relative(folder) / c.file;
    if (c.action == std::string("write")) {
      EXPECT_EQ(read_file(after), "saved");
    } else {
      EXPECT_FALSE(stdfs::exists(after));
    }
  }
}

// A removal through each carried copy of that writer, answered as done,
// stays done after a power cut (a note moved out of a file does not come
// back beside its new place).
TEST_F(WriteAtomicDurability, ACarriedRemovalSurvivesAPowerCut) {
  const auto modules = carried_writers();
  const auto folder = root() / "w";
  const auto file = [](int i) { return stdfs::path(std::to_string(i)) / "note.md"; };
  for (int i = 0; i < 4; i++) ASSERT_TRUE(fs::write_atomic(folder / file(i), "note", {.create_parents = true}));
  auto& journal = power_cut_journal(folder);
  for (int i = 0; i < 4; i++) ASSERT_EQ(carried("remove", folder, file(i), modules[i]), "removed\n") << modules[i];
  const auto after = journal.restore(journal.mark(), cut());
  for (int i = 0; i < 4; i++) EXPECT_FALSE(stdfs::exists(after / file(i))) << modules[i];
}

}  // namespace
}  // namespace tarvo::testing
