#include <gtest/gtest.h>

#include <csignal>

#include "durability/durability_env.h"
#include "skills/import_env.h"
#include "skills/listing.h"
#include "skills/provenance.h"
#include "support/process.h"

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
};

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

// The import killed at each of its writes in turn: the skill is never listed
// half-copied, and the next import brings it in whole and removes what the
// killed one left.
TEST_F(SkillsDurability, AnImportKilledAtAnyWriteLeavesTheSkillWholeOrAbsent) {
  const Json fresh = request();  // as previewed with nothing installed
  const std::string args = Json{{"request", fresh}}.dump();
  bool finished = false;
  for (int at = 1; at < 200 && !finished; ++at) {
    process::RunOptions options;
    options.spawn.argv = {invoke_binary().string(), "import_skills", args};
    options.spawn.env = {{"TARVO_FAULTS_ROOT", (project_dir() / ".vund").string()},
                         {"TARVO_FAULTS_KILL_AT", std::to_string(at)}};
    auto run = process::run_bounded(options, process::deadline_in(std::chrono::seconds(60)));
    ASSERT_TRUE(run) << run.error();
    finished = run->status.success();
    if (!finished) {
      ASSERT_EQ(run->status.signal, SIGKILL) << at << ": " << run->err;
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

}  // namespace
}  // namespace tarvo::testing
