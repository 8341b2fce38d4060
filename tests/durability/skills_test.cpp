#include <fcntl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <optional>
#include <set>

#include "durability/durability_env.h"
#include "skills/import_env.h"
#include "skills/backups.h"
#include "skills/import.h"
#include "skills/listing.h"
#include "skills/provenance.h"
#include "skills/rollback.h"
#include "skills/update.h"
#include "support/beneath.h"
#include "support/fd.h"

namespace tarvo::testing {
namespace {

class SkillsDurability : public WithFaults<skills::testing::ImportTest> {
 protected:
  void SetUp() override {
    WithFaults::SetUp();
    make_pack({"alpha"});
    stdfs::create_directories(project_dir() / ".vund");
  }

  Json request() { return import_request(preview(pack()), {"alpha"}); }

  // What the listing of the skills folder at `skills` shows: "" when no
  // skill, "alpha" when alpha is there whole (every file as in the pack,
  // and its record), anything else names what is wrong.
  std::string listed(const stdfs::path& skills) {
    auto entries = skills::list_skills_at(skills, "project");
    if (!entries) return "<" + entries.error() + ">";
    if (entries->empty()) return "";
    if (entries->size() != 1 || (*entries)[0].folder_name != "alpha") return "<other skills>";
    const skills::VundSkillEntry& alpha = (*entries)[0];
    auto files = snapshot(skills / "alpha");
    if (auto off = files.extract(std::string(skills::kDisabledSkillFile))) {
      off.key() = std::string(skills::kSkillFile);
      files.insert(std::move(off));
    }
    const bool recorded = files.erase(std::string(skills::kProvenanceFile)) == 1 && alpha.imported;
    auto expected = snapshot(pack() / "alpha");
    expected["LICENSE"] = read_file(pack() / "LICENSE");
    if (!recorded || files != expected) return "<half: " + std::to_string(files.size()) + " files>";
    return alpha.enabled ? "alpha" : "alpha (disabled)";
  }

  std::vector<std::string> staging_left() {
    std::vector<std::string> out;
    const auto backups = project_dir() / ".vund" / ".tarvo-skill-backups";
    if (!stdfs::exists(backups)) return out;
    for (const auto& entry : stdfs::directory_iterator(backups)) out.push_back(entry.path().filename().string());
    return out;
  }

  Result<Json> import_once() { return call("import_skills", request()); }

  // The pack holding alpha at `version` (its notes name it), and the request
  // that installs it as previewed now.
  Json version_request(const std::string& version) {
    write_file(pack() / "alpha" / "notes.md", notes(version));
    make_pack({"alpha"}, version);
    return request();
  }
  static std::string notes(const std::string& version) { return "notes of alpha " + version + "\n"; }

  // alpha at 2.0.0, 1.0.0 its rollback copy.
  void updated_once() {
    ASSERT_TRUE(call("import_skills", version_request("1.0.0")));
    ASSERT_TRUE(call("import_skills", version_request("2.0.0")));
  }

  stdfs::path rollback_copy() const { return skills::skill_backup_paths(project_skills(), "alpha").rollback; }
  Json rollback_request() const {
    return Json{{"folderName", "alpha"}, {"scope", "project"}, {"projectPath", project_dir().string()}};
  }

  // One request through tarvo-invoke whose changes below `.vund` numbered
  // in `at` (comma-separated) fail with EIO: its error text, none when it
  // was answered as made.
  std::optional<std::string> failing_at(const std::string& command, const Json& request, const std::string& at) {
    const auto answer = invoke_command(
        command, Json{{"request", request}},
        {.env = {{"TARVO_FAULTS_ROOT", (project_dir() / ".vund").string()}, {"TARVO_FAULTS_FAIL_AT", at}}});
    if (answer) return std::nullopt;
    return answer.error();
  }
};

constexpr std::string_view kEio = "Input/output error (os error 5)";

// The rollback folder made for a backup, whose sync the disk did not
// confirm once, is made again: a backup saved in it later survives a cut.
TEST_F(SkillsDurability, ABackupSavedAfterTheRollbackFoldersSyncFailedOnceSurvivesAPowerCut) {
  const auto vund = project_dir() / ".vund";
  auto& journal = power_cut_journal(vund);
  const Fd parent(::open(vund.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(parent);
  fail_one_sync(vund.string(), SyncKind::folder);
  ASSERT_FALSE(skills::safe_skill_backup_root(parent.get()));
  const auto backups = skills::safe_skill_backup_root(parent.get());
  ASSERT_TRUE(backups) << backups.error();
  ASSERT_TRUE(fs::write_atomic_at(backups->get(), "backup", "saved"));
  const auto after = journal.restore(journal.mark(), cut());
  EXPECT_EQ(read_file(after / skills::kBackupRootName / "backup"), "saved");
}

TEST_F(SkillsDurability, AnImportOrSwitchWhoseSyncFailsIsNotAnsweredAsMade) {
  fail_syncs("notes.md", SyncKind::file);
  auto failed = import_once();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "importação interrompida: alpha: não foi possível copiar um arquivo da skill: "
                            "Input/output error (os error 5)");
  fail_syncs(project_skills().string(), SyncKind::folder);
  failed = import_once();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "importação interrompida: alpha: não foi possível colocar a skill na pasta do Vund: "
                            "Input/output error (os error 5)");
  EXPECT_EQ(listed(project_skills()), "");
  EXPECT_TRUE(staging_left().empty());

  stop_failing_syncs();
  ASSERT_EQ(import_once().value()["imported"], Json::array({"alpha"}));
  const Json off{{"folderName", "alpha"}, {"scope", "project"}, {"projectPath", project_dir().string()},
                 {"enabled", false}};
  fail_syncs(project_skills().string(), SyncKind::folder);
  EXPECT_EQ(call("set_vund_skill_enabled", off).error(),
            "não foi possível desativar a skill: Input/output error (os error 5)");
  EXPECT_EQ(listed(project_skills()), "alpha");

  // An update whose swap cannot be synced puts the installed version back.
  stop_failing_syncs();
  write_file(pack() / "alpha" / "notes.md", "notes of alpha, version two\n");
  make_pack({"alpha"}, "1.1.0");
  const Json update = request();
  fail_syncs(project_skills().string(), SyncKind::folder);
  EXPECT_EQ(call("import_skills", update).error(),
            "atualização interrompida: alpha: atualização interrompida e versão anterior restaurada: "
            "Input/output error (os error 5)");
  EXPECT_EQ(read_file(project_skills() / "alpha" / "notes.md"), "notes of alpha\n");
}

TEST_F(SkillsDurability, AnsweredImportsAndSwitchesSurviveAPowerCutWhole) {
  auto& journal = power_cut_journal(project_dir() / ".vund");
  const size_t before = journal.mark();
  ASSERT_EQ(import_once().value()["imported"], Json::array({"alpha"}));
  const size_t imported = journal.mark();
  for (size_t syncs = before; syncs <= imported; ++syncs) {
    const std::string found = listed(journal.restore(syncs, cut()) / "skills");
    EXPECT_TRUE(found == "" || found == "alpha") << "after " << syncs << " syncs: " << found;
  }
  EXPECT_EQ(listed(journal.restore(imported, cut()) / "skills"), "alpha");

  const Json request{{"folderName", "alpha"}, {"scope", "project"}, {"projectPath", project_dir().string()}};
  for (const bool enabled : {false, true}) {
    Json switched = request;
    switched["enabled"] = enabled;
    ASSERT_TRUE(call("set_vund_skill_enabled", switched));
    EXPECT_EQ(listed(journal.restore(journal.mark(), cut()) / "skills"), enabled ? "alpha" : "alpha (disabled)");
  }
}

// Several new skills of one request go to the disk together: a cut at any
// sync finds each of them listed whole (every file as in the pack, and its
// record) or not at all, and all of them once the request was answered.
TEST_F(SkillsDurability, SeveralSkillsOfOneImportCutAtAnySyncAreEachWholeOrAbsent) {
  make_pack({"alpha", "beta", "gamma"});
  write_file(pack() / "beta" / "refs" / "guide.md", "guide of beta\n");
  const Json several = import_request(preview(pack()), {"alpha", "beta", "gamma"});
  // The skills listed in the skills folder at `skills`, each "<half>" when
  // it is not whole.
  auto found = [&](const stdfs::path& skills) {
    std::vector<std::string> names;
    auto entries = skills::list_skills_at(skills, "project");
    if (!entries) return std::vector<std::string>{"<" + entries.error() + ">"};
    for (const skills::VundSkillEntry& entry : *entries) {
      auto files = snapshot(skills / entry.folder_name);
      const bool recorded = files.erase(std::string(skills::kProvenanceFile)) == 1 && entry.imported;
      auto expected = snapshot(pack() / entry.folder_name);
      expected["LICENSE"] = read_file(pack() / "LICENSE");
      names.push_back(recorded && files == expected ? entry.folder_name : "<half " + entry.folder_name + ">");
    }
    std::sort(names.begin(), names.end());
    return names;
  };

  auto& journal = power_cut_journal(project_dir() / ".vund");
  const size_t before = journal.mark();
  ASSERT_EQ(call("import_skills", several).value()["imported"], Json::array({"alpha", "beta", "gamma"}));
  const size_t imported = journal.mark();
  for (size_t syncs = before; syncs <= imported; ++syncs) {
    for (const std::string& name : found(journal.restore(syncs, cut()) / "skills")) {
      EXPECT_FALSE(name.starts_with("<")) << "after " << syncs << " of " << imported << " syncs: " << name;
    }
  }
  EXPECT_EQ(found(journal.restore(imported, cut()) / "skills"), (std::vector<std::string>{"alpha", "beta", "gamma"}));
}

// An update answered as made survives a power cut whole, and a cut at any
// sync before its answer finds the previous version whole: every file of the
// copy (one in a folder below its root too) is on the disk before the rename
// puts the copy in place. Files synced after that rename, or never, are
// found empty by some cut.
TEST_F(SkillsDurability, AnUpdateCutAtAnySyncLeavesOneVersionWhole) {
  write_file(pack() / "alpha" / "refs" / "guide.md", "guide of alpha 1.0.0\n");
  ASSERT_TRUE(call("import_skills", version_request("1.0.0")));
  const auto previous = snapshot(project_skills() / "alpha");
  write_file(pack() / "alpha" / "refs" / "guide.md", "guide of alpha 2.0.0\n");
  const Json update = version_request("2.0.0");

  auto& journal = power_cut_journal(project_dir() / ".vund");
  const size_t before = journal.mark();
  ASSERT_EQ(call("import_skills", update).value()["updated"], Json::array({"alpha"}));
  const size_t updated = journal.mark();
  const auto current = snapshot(project_skills() / "alpha");
  ASSERT_EQ(current.at("refs/guide.md"), "guide of alpha 2.0.0\n");
  for (size_t syncs = before; syncs <= updated; ++syncs) {
    const auto found = snapshot(journal.restore(syncs, cut()) / "skills" / "alpha");
    EXPECT_TRUE(found == previous || found == current) << "after " << syncs << " of " << updated << " syncs";
  }
  EXPECT_EQ(snapshot(journal.restore(updated, cut()) / "skills" / "alpha"), current);
}

// The import killed at each of its writes in turn: the skill is never listed
// half-copied, and the next import brings it in whole and removes what the
// killed one left.
TEST_F(SkillsDurability, AnImportKilledAtAnyWriteLeavesTheSkillWholeOrAbsent) {
  const Json fresh = request();  // as previewed with nothing installed
  const std::string args = Json{{"request", fresh}}.dump();
  bool finished = false;
  for (int at = 1; at < 200 && !finished; ++at) {
    const auto run = invoke_run({.args = {"import_skills", args},
                                 .env = {{"TARVO_FAULTS_ROOT", (project_dir() / ".vund").string()},
                                         {"TARVO_FAULTS_KILL_AT", std::to_string(at)}}});
    finished = run.status.success();
    if (!finished) {
      ASSERT_EQ(run.status.signal, SIGKILL) << at << ": " << run.err;
    }

    const std::string after_kill = listed(project_skills());
    ASSERT_TRUE(after_kill == "" || after_kill == "alpha") << "killed at write " << at << ": " << after_kill;
    auto again = call("import_skills", fresh);
    ASSERT_TRUE(again) << at << ": " << again.error();
    EXPECT_EQ(again->value("imported", Json()), after_kill.empty() ? Json::array({"alpha"}) : Json::array())
        << at << ": " << again->dump();
    EXPECT_EQ(listed(project_skills()), "alpha") << at;
    EXPECT_EQ(staging_left(), std::vector<std::string>{}) << at;
    stdfs::remove_all(project_skills() / "alpha");
  }
  EXPECT_TRUE(finished);
}

// The built-in skill's installation killed at each of its writes in turn:
// the listing shows the skill at its own folder or nothing, never the
// folder it was being written in, and the next installation puts it in.
TEST_F(SkillsDurability, ABuiltinSkillInstallKilledAtAnyWriteListsOneSkillOrNone) {
  const Json request{{"request", Json{{"scope", "project"}, {"projectPath", project_dir().string()}}}};
  const auto folders = [&] {
    std::vector<std::string> names;
    auto entries = skills::list_skills_at(project_skills(), "project");
    if (!entries) return std::vector<std::string>{"<" + entries.error() + ">"};
    for (const auto& entry : *entries) names.push_back(entry.folder_name);
    return names;
  };
  const std::vector<std::string> installed{"tarvo-development-quality"};
  bool finished = false;
  for (int at = 1; at < 100 && !finished; ++at) {
    stdfs::remove_all(project_skills());
    const auto run = invoke_run({.args = {"install_builtin_development_skill", request.dump()},
                                 .env = {{"TARVO_FAULTS_ROOT", (project_dir() / ".vund").string()},
                                         {"TARVO_FAULTS_KILL_AT", std::to_string(at)}}});
    finished = run.status.success();
    const auto found = folders();
    EXPECT_TRUE(found.empty() || found == installed) << "killed at write " << at << ": " << Json(found).dump();
    ASSERT_TRUE(call("install_builtin_development_skill", request.at("request"))) << at;
    EXPECT_EQ(folders(), installed) << at;
  }
  EXPECT_TRUE(finished);
}

// An update, then a rollback, killed at each of their writes in turn: the
// skill stays listed whole in one of its two versions, never missing from
// the skills folder with a version only in the backup root.
TEST_F(SkillsDurability, AnUpdateOrRollbackKilledAtAnyWriteLeavesTheSkillInstalledWhole) {
  updated_once();
  const Json update = version_request("3.0.0");
  const stdfs::path vund = project_dir() / ".vund";
  const stdfs::path pristine = project_dir().parent_path() / "vund-before-kill";
  stdfs::copy(vund, pristine, stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks);
  const auto reset = [&] {
    stdfs::remove_all(vund);
    stdfs::copy(pristine, vund, stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks);
  };
  // A version's files without its record (which holds the time of its
  // writing); none when the folder has no record, or (the installed one)
  // is not listed as an imported skill.
  using Files = std::optional<std::map<std::string, std::string>>;
  const auto version_at = [&](const stdfs::path& folder) -> Files {
    if (!stdfs::exists(folder)) return std::nullopt;
    auto files = snapshot(folder);
    if (files.erase(std::string(skills::kProvenanceFile)) != 1) return std::nullopt;
    return files;
  };
  const auto installed = [&]() -> Files {
    auto entries = skills::list_skills_at(project_skills(), "project");
    if (!entries || entries->size() != 1 || !(*entries)[0].imported) return std::nullopt;
    return version_at(project_skills() / "alpha");
  };
  const Files one = version_at(rollback_copy());
  const Files two = installed();
  ASSERT_TRUE(call("import_skills", update));
  const Files three = installed();
  ASSERT_TRUE(one && two && three && *one != *two && *two != *three);

  const auto killed_at = [&](const std::string& command, const Json& request, int at) {
    reset();
    const auto run = invoke_run({.args = {command, Json{{"request", request}}.dump()},
                                 .env = {{"TARVO_FAULTS_ROOT", vund.string()},
                                         {"TARVO_FAULTS_KILL_AT", std::to_string(at)}}});
    if (run.status.success()) return false;
    EXPECT_EQ(run.status.signal, SIGKILL) << command << " at " << at << ": " << run.err;
    return true;
  };
  for (const std::string command : {"import_skills", "rollback_vund_skill"}) {
    const Json request = command == "import_skills" ? update : rollback_request();
    const Files after = command == "import_skills" ? three : one;
    int at = 1;
    for (; at < 200 && killed_at(command, request, at); ++at) {
      const auto found = installed();
      EXPECT_TRUE(found == two || found == after)
          << command << " killed at write " << at << ": " << (found ? "another version" : "no skill");
      // The rollback copy stays a whole version too, never missing.
      const auto kept = version_at(rollback_copy());
      EXPECT_TRUE(kept && (kept == one || kept == two || kept == three))
          << command << " killed at write " << at << ": " << (kept ? "another rollback copy" : "no rollback copy");
      if (command != "import_skills") continue;
      // A rollback now goes back, never forward to the incoming version:
      // from the new version to the one the update replaced.
      const auto rolled = call("rollback_vund_skill", rollback_request());
      const auto back = installed();
      EXPECT_TRUE(rolled) << "rollback after a kill at write " << at << ": " << rolled.error();
      EXPECT_TRUE(back == (found == three ? two : one) || (found == two && back == two))
          << "rollback after a kill at write " << at << ": "
          << (back == three ? "the incoming version" : back ? "another version" : "no skill");
    }
    EXPECT_LT(at, 200) << command;
    EXPECT_EQ(installed(), after) << command;
  }
}

// An update and a rollback killed at each of their writes in turn, on a
// file system that swaps two entries in one step and on one that does not:
// the next operation on the skills folder (a rollback) finds alpha whole,
// and leaves in the backup root nothing but the rollback copy, where the
// killed one's temporary folders piled up (a skill's worth of files each),
// and the installed version of a swap cut short waited under one of them.
TEST_F(SkillsDurability, WhatAKilledUpdateOrRollbackLeftIsGoneAfterTheNextOperation) {
  updated_once();
  const Json update = version_request("3.0.0");
  const stdfs::path vund = project_dir() / ".vund";
  const stdfs::path pristine = project_dir().parent_path() / "vund-before-leftovers";
  stdfs::copy(vund, pristine, stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks);
  const auto versions = [&] {
    std::set<std::string> notes;
    for (const std::string v : {"1.0.0", "2.0.0", "3.0.0"}) notes.insert(this->notes(v));
    return notes;
  }();
  const auto whole = [&] {
    const auto entries = skills::list_skills_at(project_skills(), "project");
    const stdfs::path notes_file = project_skills() / "alpha" / "notes.md";
    return entries && entries->size() == 1 && (*entries)[0].imported && stdfs::exists(notes_file) &&
           versions.count(read_file(notes_file)) == 1;
  };
  const std::string previous = rollback_copy().filename().string();
  for (const bool exchange : {true, false}) {
    for (const std::string command : {"import_skills", "rollback_vund_skill"}) {
      const Json request = command == "import_skills" ? update : rollback_request();
      bool finished = false;
      for (int at = 1; at < 200 && !finished; ++at) {
        stdfs::remove_all(vund);
        stdfs::copy(pristine, vund, stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks);
        EnvChanges env{{"TARVO_FAULTS_ROOT", vund.string()},
                       {"TARVO_FAULTS_KILL_AT", std::to_string(at)}};
        if (!exchange) env.emplace_back("TARVO_FAULTS_NO_EXCHANGE", "1");
        const auto run = invoke_run({.args = {command, Json{{"request", request}}.dump()}, .env = env});
        finished = run.status.success();
        const std::string where = command + (exchange ? "" : " without a swap") + " killed at write " +
                                  std::to_string(at);
        ASSERT_TRUE(finished || run.status.signal == SIGKILL) << where << ": " << run.err;
        const auto next = call("rollback_vund_skill", rollback_request());
        EXPECT_TRUE(next) << where << ": " << next.error();
        EXPECT_TRUE(whole()) << where;
        EXPECT_EQ(staging_left(), std::vector<std::string>{previous}) << where;
      }
      EXPECT_TRUE(finished) << command;
    }
  }
}

// A request that updates alpha and then fails to place beta takes the
// update back; killed at each write of that undo in turn, it leaves alpha
// installed whole in one of its two versions.
TEST_F(SkillsDurability, AnUndoKilledAtAnyWriteLeavesTheSkillInstalledWhole) {
  updated_once();
  write_file(pack() / "alpha" / "notes.md", notes("3.0.0"));
  make_pack({"alpha", "beta"}, "3.0.0");
  const Json request = Json{{"request", import_request(preview(pack()), {"alpha", "beta"})}};
  const stdfs::path vund = project_dir() / ".vund";
  const stdfs::path pristine = project_dir().parent_path() / "vund-before-undo";
  stdfs::copy(vund, pristine, stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks);
  const auto reset = [&] {
    stdfs::remove_all(vund);
    stdfs::copy(pristine, vund, stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks);
  };
  const std::string unplaced = "importação interrompida: beta: " + std::string(skills::kImportUnplaced);
  int beta_at = 0;  // the change that puts beta in place, after alpha's swap
  for (int at = 1; at < 200 && beta_at == 0; ++at) {
    reset();
    const auto answer = invoke_command("import_skills", request,
                                       {.env = {{"TARVO_FAULTS_ROOT", vund.string()},
                                                {"TARVO_FAULTS_FAIL_AT", std::to_string(at)}}});
    if (!answer && answer.error().starts_with(unplaced)) beta_at = at;
  }
  ASSERT_GT(beta_at, 0);
  bool ended = false;
  for (int at = beta_at + 1; at < beta_at + 100 && !ended; ++at) {
    reset();
    const auto run = invoke_run({.args = {"import_skills", request.dump()},
                                 .env = {{"TARVO_FAULTS_ROOT", vund.string()},
                                         {"TARVO_FAULTS_FAIL_AT", std::to_string(beta_at)},
                                         {"TARVO_FAULTS_KILL_AT", std::to_string(at)}}});
    ended = run.status.signal != SIGKILL;
    const std::string version =
        stdfs::exists(project_skills() / "alpha" / "notes.md") ? read_file(project_skills() / "alpha" / "notes.md") : "";
    EXPECT_TRUE(version == notes("2.0.0") || version == notes("3.0.0"))
        << "killed at write " << at << ": alpha " << (version.empty() ? "missing" : version);
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(read_file(project_skills() / "alpha" / "notes.md"), notes("2.0.0"));
}

// Where the file system knows no swap in one step, an update and then a
// rollback go through three renames: each of their changes failing in turn
// is said and leaves both versions as they were, and both are made once
// nothing fails.
TEST_F(SkillsDurability, WithoutASwapInOneStepAnUpdateOrRollbackFailingAtAnyChangeLeavesBothVersions) {
  updated_once();
  const Json update = version_request("3.0.0");
  const stdfs::path vund = project_dir() / ".vund";
  for (const std::string command : {"import_skills", "rollback_vund_skill"}) {
    const Json request = command == "import_skills" ? update : rollback_request();
    const auto before = snapshot(vund);
    const stdfs::path pristine = project_dir().parent_path() / ("vund-before-" + command);
    stdfs::copy(vund, pristine, stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks);
    bool made = false;
    for (int at = 1; at < 100 && !made; ++at) {
      stdfs::remove_all(vund);
      stdfs::copy(pristine, vund, stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks);
      const auto answer = invoke_command(command, Json{{"request", request}},
                                         {.env = {{"TARVO_FAULTS_ROOT", vund.string()},
                                                  {"TARVO_FAULTS_FAIL_AT", std::to_string(at)},
                                                  {"TARVO_FAULTS_NO_EXCHANGE", "1"}}});
      made = answer.has_value();
      if (!made) {
        EXPECT_EQ(snapshot(vund), before) << command << " failing at " << at << ": " << answer.error();
      }
    }
    EXPECT_TRUE(made) << command;
  }
  EXPECT_EQ(read_file(project_skills() / "alpha" / "notes.md"), notes("2.0.0"));
  EXPECT_EQ(read_file(rollback_copy() / "notes.md"), notes("3.0.0"));
}

// An update whose changes below `.vund` fail, each in turn: a failed update
// says so and leaves both versions and the backup root as they were; when
// the restore after its last rename fails too, the message names where the
// previous version stayed.
TEST_F(SkillsDurability, AnUpdateFailingAtAnyChangeLeavesBothVersionsAsTheyWere) {
  updated_once();
  const Json update = version_request("3.0.0");
  const stdfs::path vund = project_dir() / ".vund";
  const auto before = snapshot(vund);
  const stdfs::path pristine = project_dir().parent_path() / "vund-before-update";
  stdfs::copy(vund, pristine, stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks);
  int restore_at = 0;  // the change whose failure the restore mends: the swap
  bool finished = false;
  // A folder sync that fails once is retried and the update is made: each
  // try starts from the same `.vund`, and only two answered tries in a row
  // (no single failure absorbed) mean every change was failed once.
  int answered_in_a_row = 0;
  for (int at = 1; at < 200 && !finished; ++at) {
    stdfs::remove_all(vund);
    stdfs::copy(pristine, vund, stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks);
    const auto error = failing_at("import_skills", update, std::to_string(at));
    answered_in_a_row = error ? 0 : answered_in_a_row + 1;
    finished = answered_in_a_row == 2;
    if (!error) continue;
    EXPECT_TRUE(error->starts_with("atualização interrompida: alpha: ")) << at << ": " << *error;
    EXPECT_EQ(snapshot(project_dir() / ".vund"), before) << at << ": " << *error;
    if (restore_at == 0 && error->ends_with(std::string(skills::kUpdateRestored) + std::string(kEio))) restore_at = at;
  }
  ASSERT_TRUE(finished);
  EXPECT_EQ(read_file(project_skills() / "alpha" / "notes.md"), notes("3.0.0"));
  EXPECT_EQ(read_file(rollback_copy() / "notes.md"), notes("2.0.0"));

  // The swap failing, and then the first step that takes the new version
  // back out of the rollback copy's name: the installed version never left
  // its place, and the older rollback copy is back at its name.
  ASSERT_GT(restore_at, 0);
  ASSERT_TRUE(call("rollback_vund_skill", rollback_request()));  // 2.0.0 installed again
  const auto rolled_back = snapshot(vund);
  const std::string both = std::to_string(restore_at) + "," + std::to_string(restore_at + 1);
  EXPECT_EQ(failing_at("import_skills", update, both),
            "atualização interrompida: alpha: " + std::string(skills::kUpdateRestored) + std::string(kEio));
  EXPECT_EQ(snapshot(vund), rolled_back);
  EXPECT_EQ(read_file(project_skills() / "alpha" / "notes.md"), notes("2.0.0"));
}

// A request that updates alpha and then imports beta, on a disk that fails
// every change from the N-th on, for each N in turn: the update itself, its
// undo after beta failed and the restore after a failed sync each meet the
// failure at every one of their steps. The answer is a failure, and alpha
// is whole in one version: in place, or (when its place is empty) the
// previous version at its rollback path; the previous version is never lost.
// A suite of its own: its hundred-odd requests are a run of their own.
class SkillsUndoDurability : public SkillsDurability {};

TEST_F(SkillsUndoDurability, AnUndoFailingAtAnyStepLeavesTheSkillWholeInOneVersion) {
  updated_once();
  write_file(pack() / "alpha" / "notes.md", notes("3.0.0"));
  make_pack({"alpha", "beta"}, "3.0.0");
  const Json update = import_request(preview(pack()), {"alpha", "beta"});
  const stdfs::path vund = project_dir() / ".vund";
  const stdfs::path pristine = project_dir().parent_path() / "vund-before-update";
  stdfs::copy(vund, pristine, stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks);
  // Each version's files without its record, which holds the time of its
  // writing; a whole version has its record too.
  auto files_of = [&](const stdfs::path& folder) {
    auto files = snapshot(folder);
    const bool recorded = files.erase(std::string(skills::kProvenanceFile)) == 1;
    return std::pair(recorded, files);
  };
  const auto previous = files_of(project_skills() / "alpha").second;
  ASSERT_TRUE(call("import_skills", update));
  const auto next = files_of(project_skills() / "alpha").second;
  ASSERT_NE(previous, next);
  auto version_at = [&](const stdfs::path& folder) -> std::string {
    if (!stdfs::exists(folder)) return "";
    const auto [recorded, files] = files_of(folder);
    if (recorded && files == previous) return "2.0.0";
    if (recorded && files == next) return "3.0.0";
    return "<half: " + std::to_string(files.size()) + " files>";
  };

  // One run of the request with the changes numbered in `at` failing, from
  // the same `.vund`: its error, none when answered as made.
  auto checked = [&](const std::string& at) {
    stdfs::remove_all(vund);
    stdfs::copy(pristine, vund, stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks);
    const auto error = failing_at("import_skills", update, at);
    if (!error) return error;
    const bool said = error->starts_with("atualização interrompida: alpha: ") ||
                      error->starts_with("importação interrompida: beta: ");
    EXPECT_TRUE(said) << "failing " << at << ": " << *error;
    const std::string installed = version_at(project_skills() / "alpha");
    const std::string kept = version_at(rollback_copy());
    EXPECT_TRUE(installed == "2.0.0" || installed == "3.0.0" || (installed.empty() && kept == "2.0.0"))
        << "failing " << at << ": alpha " << installed << ", its rollback copy " << kept << "; " << *error;
    EXPECT_TRUE(installed == "2.0.0" || kept == "2.0.0")
        << "failing " << at << ": the previous version lost; " << *error;
    return error;
  };

  // The disk failing from the N-th change on: the undo meets it at once.
  std::vector<int> in_beta;  // where beta fails after alpha was updated
  bool finished = false;
  for (int from = 1; from < 300 && !finished; ++from) {
    std::string at;
    for (int n = from; n < from + 400; ++n) at += (at.empty() ? "" : ",") + std::to_string(n);
    const auto error = checked(at);
    finished = !error;
    if (error && error->starts_with("importação interrompida: beta: ")) in_beta.push_back(from);
  }
  EXPECT_TRUE(finished);
  // beta failing once, and then each of the first changes of the undo.
  ASSERT_GT(in_beta.size(), 3u);
  int undo_failed = 0;
  for (const int n : in_beta) {
    for (int step = 1; step <= 4; ++step) {
      const auto error = checked(std::to_string(n) + "," + std::to_string(n + step));
      undo_failed += error && version_at(project_skills() / "alpha") != "2.0.0" ? 1 : 0;
    }
  }
  EXPECT_GT(undo_failed, 0);
}

// A rollback whose changes below `.vund` fail, each in turn (its swap,
// then the syncs of both folders): a failed rollback says so and leaves both
// versions where they were; an answered one survives a power cut.
TEST_F(SkillsDurability, ARollbackFailingAtAnyChangeIsUndoneAndAnAnsweredOneSurvivesAPowerCut) {
  updated_once();
  const auto before = snapshot(project_dir() / ".vund");
  // The swap (one step), then the syncs of both folders.
  const std::vector<std::string_view> failures = {skills::kRollbackUnrestored, skills::kRollbackUnfinished,
                                                  skills::kRollbackUnfinished};
  for (size_t at = 1; at <= failures.size(); ++at) {
    EXPECT_EQ(failing_at("rollback_vund_skill", rollback_request(), std::to_string(at)),
              std::string(failures[at - 1]) + std::string(kEio))
        << at;
    EXPECT_EQ(snapshot(project_dir() / ".vund"), before) << at;
  }
  EXPECT_EQ(failing_at("rollback_vund_skill", rollback_request(), std::to_string(failures.size() + 1)), std::nullopt);
  EXPECT_EQ(read_file(project_skills() / "alpha" / "notes.md"), notes("1.0.0"));

  auto& journal = power_cut_journal(project_dir() / ".vund");
  ASSERT_TRUE(call("rollback_vund_skill", rollback_request()));
  const stdfs::path after = journal.restore(journal.mark(), cut());
  EXPECT_EQ(read_file(after / "skills" / "alpha" / "notes.md"), notes("2.0.0"));
  EXPECT_EQ(read_file(after / ".tarvo-skill-backups" / rollback_copy().filename() / "notes.md"), notes("1.0.0"));
}

}  // namespace
}  // namespace tarvo::testing
