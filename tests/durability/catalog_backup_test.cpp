/*
 * Runs catalog backups and restores under failed syncs, journaled power cuts and kills, then opens
 * the database files left behind to see which catalog they hold. Project names serve as the
 * markers: a test puts "restored" into the backup and "before" into the live catalog, so the names
 * read back tell which of the two survived. The first fixture runs the commands in this process
 * with faults set on its syncs; the second starts a separate process per command, so that a kill
 * ends only that process.
 */
#include <signal.h>

#include <gtest/gtest.h>

#include "catalog/backup/backup.h"
#include "catalog/catalog_env.h"
#include "durability/durability_env.h"
#include "support/json.h"
#include "support/process.h"
#include "support/sqlite.h"

namespace tarvo::testing {
namespace {

// The project names, sorted and joined, of the catalog file at `path`;
// what went wrong when it cannot be read.
std::string projects_in(const stdfs::path& path) {
  // Failures come back as text in angle brackets, which matches none of the expected names, so a
  // failed comparison prints its own reason.
  if (!stdfs::exists(path)) return "<missing>";
  auto db = sqlite::Db::open_file(path, {.create = false});
  if (!db) return "<" + db.error() + ">";
  // The inner query sorts before the names are joined, so "b" and "a" read as "a,b". group_concat
  // over no rows is NULL, which COALESCE turns into an empty string, keeping an empty catalog
  // apart from an unreadable one.
  auto names = db->prepare("SELECT COALESCE(group_concat(name, ','), '') FROM (SELECT name FROM projects ORDER BY name)");
  if (!names) return "<" + names.error() + ">";
  if (auto row = names->first_row(); !row) return "<" + row.error() + ">";
  return names->text(0).value_or("<not text>");
}

class CatalogBackupDurability : public WithFaults<catalog::testing::CatalogTest> {
 protected:
  std::string live() const { return state_->database_path.string(); }

  // A backup holding only the project "restored"; the live catalog then
  // holds only "before".
  std::string restored_backup() {
    const Json restored = project("restored");
    const std::string backup = (root() / "backups" / "b.sqlite3").string();
    ok("backup_catalog", {{"destination", backup}});
    // Must follow the backup: the copy keeps "restored" while the live catalog loses it, so the
    // two share no project.
    ok("delete_project_record", {{"projectId", restored["id"]}});
    project("before");
    return backup;
  }

  int leftovers() const {
    int n = 0;
    for (const auto& entry : stdfs::directory_iterator(data_dir())) {
      const std::string name = entry.path().filename().string();
      // A name holding both marks still counts once, as the condition adds 0 or 1.
      n += name.find(".restoring-") != std::string::npos || name.find(".pre-restore-") != std::string::npos;
    }
    return n;
  }
};

TEST_F(CatalogBackupDurability, AnAnsweredBackupSurvivesAPowerCut) {
  project("kept");
  const auto folder = root() / "backups" / "new";
  // Made before the journal starts, so it counts as synced. "new" is left for the backup to make,
  // so its entry in this folder has to reach the disk as well.
  stdfs::create_directories(root() / "backups");
  auto& journal = power_cut_journal(root() / "backups");
  ok("backup_catalog", {{"destination", (folder / "b.sqlite3").string()}});
  const auto after = journal.restore(journal.mark(), cut());
  EXPECT_EQ(projects_in(after / "new" / "b.sqlite3"), "kept");
}

TEST_F(CatalogBackupDurability, ABackupWhoseSyncFailsIsNotAnsweredAsMade) {
  project("kept");
  const auto folder = root() / "backups";
  const std::string dest = (folder / "b.sqlite3").string();
  ok("backup_catalog", {{"destination", dest}});
  project("later");

  // The pattern wants a dot on both sides of the name, so it matches a temporary file beside the
  // destination and not "/b.sqlite3" itself.
  fail_syncs(".b.sqlite3.", SyncKind::file);
  EXPECT_EQ(err("backup_catalog", {{"destination", dest}}), "não foi possível criar o backup do catálogo: disk I/O error");
  EXPECT_EQ(projects_in(dest), "kept");
  // The one entry is the earlier backup: the failed attempt left no temporary file behind.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(folder), {}), 1);

  // The folder is synced for the copy's journal and after the rename.
  fail_syncs(folder.string(), SyncKind::folder);
  const std::string failed = err("backup_catalog", {{"destination", dest}});
  EXPECT_TRUE(failed == "não foi possível criar o backup do catálogo: disk I/O error" ||
              failed == "não foi possível substituir o backup anterior: Input/output error (os error 5)")
      << failed;
}

TEST_F(CatalogBackupDurability, ARestoreLeavesAWholeCatalogAtEveryMomentOfAPowerCut) {
  const std::string backup = restored_backup();
  auto& journal = power_cut_journal(data_dir());
  const size_t before = journal.mark();
  const std::string pre = ok("restore_catalog", {{"source", backup}});
  const size_t answered = journal.mark();
  // Without a journaled sync the loop below would look at a single state and prove little.
  ASSERT_GT(answered, before);
  // Both ends count: `before` is the disk as the restore found it, `answered` the disk when it
  // replied. In between either catalog will do, but not a missing, unreadable or mixed one.
  for (size_t syncs = before; syncs <= answered; ++syncs) {
    const std::string found = projects_in(journal.restore(syncs, cut()) / "workspace.sqlite3");
    EXPECT_TRUE(found == "before" || found == "restored") << "after " << syncs << " syncs: " << found;
  }
  const auto after = journal.restore(answered, cut());
  EXPECT_EQ(projects_in(after / "workspace.sqlite3"), "restored");
  // The command answers with the path of the catalog it set aside. Only the file name is used,
  // since the journal rebuilds the folder elsewhere.
  EXPECT_EQ(projects_in(after / stdfs::path(pre).filename()), "before");
}

TEST_F(CatalogBackupDurability, ARestoreWhoseSyncFailsKeepsTheEarlierCatalog) {
  const std::string backup = restored_backup();
  fail_syncs(".restoring-", SyncKind::file);
  EXPECT_EQ(err("restore_catalog", {{"source", backup}}),
            "não foi possível restaurar o catálogo: Input/output error (os error 5)");
  EXPECT_EQ(projects_in(live()), "before");
  EXPECT_EQ(leftovers(), 0);

  // Replaces the earlier pattern, so the staged copy now syncs and the failure falls on a folder
  // sync while the current catalog is being preserved.
  fail_syncs(data_dir().string(), SyncKind::folder);
  EXPECT_EQ(err("restore_catalog", {{"source", backup}}),
            "não foi possível preservar o catálogo atual: Input/output error (os error 5)");
  stop_failing_syncs();
  EXPECT_EQ(projects_in(live()), "before");
  EXPECT_EQ(leftovers(), 0);
}

// A catalog restore killed at any change it makes, the copy of the backup
// into the data folder included (made with sendfile), leaves a whole
// catalog under the catalog's name: the earlier one or the restored one.
// Each run is a tarvo-invoke of its own, so no connection of this process
// stands in the way.
class CatalogRestoreKill : public DurabilityTest {
 protected:
  // One call through tarvo-invoke, killed at the `kill_at`-th change below
  // the data folder (0: not killed).
  process::RunOutput invoke(const std::string& name, const Json& args, int kill_at = 0) {
    EnvChanges env;
    // The settings go to the child alone, whose count of changes starts afresh with its process.
    if (kill_at > 0) env = {{"TARVO_FAULTS_ROOT", data_dir().string()}, {"TARVO_FAULTS_KILL_AT", std::to_string(kill_at)}};
    return invoke_run({.args = {name, args.dump()}, .env = std::move(env)});
  }

  Json ok(const std::string& name, const Json& args) {
    const auto run = invoke(name, args);
    EXPECT_TRUE(run.status.success()) << name << ": " << run.err;
    return json::parse_json(run.out).value_or(Json());
  }

  Json add_project(const std::string& name) {
    stdfs::create_directories(root() / name);
    return ok("create_project", {{"request", {{"name", name}, {"folderPath", (root() / name).string()}}}});
  }

  // The size of the restore's staged copy of the backup; none when there is none.
  std::optional<uintmax_t> staged_size() const {
    for (const auto& entry : stdfs::directory_iterator(data_dir())) {
      const std::string name = entry.path().filename();
      if (name.find(".restoring-") != std::string::npos && name.ends_with(".tmp")) return entry.file_size();
    }
    return std::nullopt;
  }
};

TEST_F(CatalogRestoreKill, ARestoreKilledAtAnyChangeLeavesAWholeCatalog) {
  const Json restored = add_project("restored");
  const auto backup = root() / "b.sqlite3";
  ok("backup_catalog", {{"destination", backup.string()}});
  ok("delete_project_record", {{"projectId", restored["id"]}});
  add_project("before");
  const auto saved = root() / "saved";
  // Taken once so that each run starts from the same files, and change number `at` falls at the
  // same step of the restore.
  stdfs::copy(data_dir(), saved, stdfs::copy_options::recursive);
  const auto live = data_dir() / "workspace.sqlite3";

  bool finished = false;
  bool cut_in_copy = false;
  // Moves the kill one change later per run until a restore outruns it: with 20 changes, runs 1 to
  // 20 are killed and run 21 finishes. The limit stops a restore that never succeeds.
  for (int at = 1; at < 400 && !finished; ++at) {
    SCOPED_TRACE("killed at change " + std::to_string(at));
    stdfs::remove_all(data_dir());
    stdfs::copy(saved, data_dir(), stdfs::copy_options::recursive);
    const auto run = invoke("restore_catalog", {{"source", backup.string()}}, at);
    finished = run.status.success();
    if (!finished) {
      // An unsuccessful run must have died by the kill; an ordinary error exit would say nothing
      // about interruption.
      EXPECT_EQ(run.status.signal, SIGKILL) << run.err;
    }
    const auto staged = staged_size();
    // A staged file shorter than the backup shows that the kill fell inside the copy, for example
    // 4096 bytes of 40960. One of full size was cut later.
    cut_in_copy = cut_in_copy || (!finished && staged && *staged < stdfs::file_size(backup));
    const std::string found = projects_in(live);
    EXPECT_TRUE(found == "before" || found == "restored") << found;
    if (finished) {
      EXPECT_EQ(found, "restored");
    }
  }
  EXPECT_TRUE(finished);
  // Keeps the test from passing when the copy was never interrupted partway, the case the staged
  // size is measured for.
  EXPECT_TRUE(cut_in_copy) << "no kill fell on the copy of the backup";
}

}  // namespace
}  // namespace tarvo::testing
