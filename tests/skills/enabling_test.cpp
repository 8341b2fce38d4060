/*
 * Exercises switching skills on and off, which is a rename between SKILL.md and
 * SKILL.md.vund-disabled in the skill's folder. Requests go through the set_vund_skill_enabled
 * command, and the tests then look at both names on disk. Beyond the round trip they cover
 * refusals that must leave the entries alone, the shape of the request, and the lock that makes
 * simultaneous calls take turns. Many error texts are compared in full, so a change of wording has
 * to be made here too.
 */
#include "skills/enabling.h"

#include <functional>
#include <thread>

#include "skills/operations.h"
#include "skills_env.h"
#include "testlib/no_wait.h"

namespace tarvo::skills {
namespace {

namespace stdfs = std::filesystem;

class EnablingTest : public testing::SkillsTest {
 protected:
  // Fills in projectPath for project scope alone; the tests of a missing or wrong project path
  // write their request by hand.
  Json request(const std::string& folder, bool enabled, const std::string& scope = "user") {
    Json r = {{"binary", binary()}, {"folderName", folder}, {"scope", scope}, {"enabled", enabled}};
    if (scope == "project") r["projectPath"] = project_dir().string();
    return r;
  }
  Result<Json> set(const std::string& folder, bool enabled, const std::string& scope = "user") {
    return call("set_vund_skill_enabled", request(folder, enabled, scope));
  }
};

TEST_F(EnablingTest, DisableAndEnableRoundTrip) {
  const auto skill = make_skill(user_skills(), "review", "Review", "checks");
  // The answer is the skill folder's path, whichever way the switch goes and whether or not a file
  // had to be renamed.
  const Json path = (user_skills() / "review").string();
  EXPECT_EQ(set("review", false).value(), path);
  EXPECT_FALSE(stdfs::exists(skill / "SKILL.md"));
  // The full content is compared, since a disable must keep the instructions intact for the enable
  // that follows.
  EXPECT_EQ(read_file(skill / "SKILL.md.vund-disabled"), "---\nname: Review\ndescription: checks\n---\n# Instructions\n");
  EXPECT_EQ(set("review", false).value(), path);  // already disabled: nothing changes
  EXPECT_EQ(set("review", true).value(), path);
  EXPECT_EQ(set("review", true).value(), path);
  EXPECT_TRUE(stdfs::exists(skill / "SKILL.md"));
  EXPECT_FALSE(stdfs::exists(skill / "SKILL.md.vund-disabled"));
}

TEST_F(EnablingTest, ProjectScope) {
  const auto skill = make_skill(project_skills(), "local");
  EXPECT_EQ(set("local", false, "project").value(), (project_skills() / "local").string());
  EXPECT_TRUE(stdfs::exists(skill / "SKILL.md.vund-disabled"));
  // The skill is still disabled from the call above. This request fails for want of a project
  // path, so the enable that works is the next one.
  auto r = call("set_vund_skill_enabled", Json{{"folderName", "local"}, {"scope", "project"}, {"enabled", true}});
  EXPECT_EQ(r.error(), "selecione um projeto para gerenciar as skills dele");
  // Spaces around the path are dropped: "  <path> " finds the same project.
  r = call("set_vund_skill_enabled",
           Json{{"folderName", "local"}, {"scope", "project"}, {"enabled", true}, {"projectPath", "  " + project_dir().string() + " "}});
  EXPECT_TRUE(r) << r.error();
  // A path that is a file and a path that is absent give different errors; the second carries the
  // system's own message.
  write_file(root() / "file", "");
  r = call("set_vund_skill_enabled",
           Json{{"folderName", "local"}, {"scope", "project"}, {"enabled", true}, {"projectPath", (root() / "file").string()}});
  EXPECT_EQ(r.error(), "a pasta do projeto não existe");
  r = call("set_vund_skill_enabled",
           Json{{"folderName", "local"}, {"scope", "project"}, {"enabled", true}, {"projectPath", (root() / "nope").string()}});
  EXPECT_EQ(r.error(), "não foi possível validar a pasta do projeto: No such file or directory (os error 2)");
}

TEST_F(EnablingTest, RefusalsLeaveFilesAsTheyWere) {
  // With both names present, a plain rename would silently replace the older disabled file. The
  // refusal keeps both, as the two checks after it show.
  const auto both = make_skill(user_skills(), "both");
  write_file(both / "SKILL.md.vund-disabled", "older");
  EXPECT_EQ(set("both", false).error(), "já existe um arquivo de skill desativado; confira a pasta manualmente");
  EXPECT_EQ(read_file(both / "SKILL.md.vund-disabled"), "older");
  EXPECT_TRUE(stdfs::exists(both / "SKILL.md"));

  // In a folder with neither file, enabling fails because there is nothing to bring back, while
  // disabling succeeds because the skill is already off.
  stdfs::create_directories(user_skills() / "bare");
  EXPECT_EQ(set("bare", true).error(), "arquivo de skill desativado não encontrado");
  EXPECT_EQ(set("bare", false).value(), (user_skills() / "bare").string());  // nothing to disable
  EXPECT_EQ(set("absent", true).error(), "pasta de skill não encontrada");
  // Scope is matched with its case, so "User" is refused although "user" is valid.
  EXPECT_EQ(set("both", true, "User").error(), "escopo de skills inválido");
}

// Whatever stands at the name a switch renames to and is not the skill's
// own file (a link to the user's file elsewhere, one that leads nowhere, a
// FIFO) is never replaced: the switch is refused and both entries stay.
TEST_F(EnablingTest, ASwitchNeverReplacesWhatStandsAtTheOtherName) {
  write_file(root() / "shared.md", "shared");
  // One switch whose destination name is occupied. `enabled` picks the direction and with it which
  // of the two names `make` fills.
  struct Case {
    const char* what;
    bool enabled;  // the switch asked for
    std::function<void(const stdfs::path&)> make;  // puts the entry at the taken name
    std::string error;
  } cases[] = {
      {"a link at SKILL.md", true, [&](const stdfs::path& p) { tarvo::testing::make_link(p, root() / "shared.md"); },
       std::string(kEnabledNameTaken)},
      {"a dangling link at SKILL.md", true, [&](const stdfs::path& p) { tarvo::testing::make_link(p, root() / "gone"); },
       std::string(kEnabledNameTaken)},
      {"a FIFO at SKILL.md", true, [](const stdfs::path& p) { tarvo::testing::make_fifo(p); }, std::string(kEnabledNameTaken)},
      {"a dangling link at SKILL.md.vund-disabled", false,
       [&](const stdfs::path& p) { tarvo::testing::make_link(p, root() / "gone"); }, std::string(kBothInstructionFiles)},
  };
  // Gives each case a folder of its own, s0 to s3, so no case sees what another left.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "s" + std::to_string(n++);
    const auto skill = make_skill(user_skills(), name);
    const std::string own = read_file(skill / "SKILL.md");
    // `file` is the name the switch would rename from and `taken` the one it would rename to. For
    // an enable these are SKILL.md.vund-disabled and SKILL.md; for a disable, the reverse.
    const auto file = skill / (c.enabled ? "SKILL.md.vund-disabled" : "SKILL.md");
    const auto taken = skill / (c.enabled ? "SKILL.md" : "SKILL.md.vund-disabled");
    // make_skill leaves the instructions at SKILL.md, so an enable case first moves them to the
    // disabled name, which also frees SKILL.md for the odd entry.
    if (c.enabled) stdfs::rename(skill / "SKILL.md", file);
    c.make(taken);
    // symlink_status describes the entry itself. Following the link would report a dangling one as
    // absent and a good one as a common file.
    const auto before = stdfs::symlink_status(taken).type();
    const std::string target = stdfs::is_symlink(taken) ? stdfs::read_symlink(taken).string() : "";
    const auto answer = set(name, c.enabled);
    // A switch that wrongly succeeds shows up as "switched" against the expected error.
    EXPECT_EQ(answer ? std::string("switched") : answer.error(), c.error);
    EXPECT_EQ(read_file(file), own);
    EXPECT_TRUE(stdfs::symlink_status(taken).type() == before);
    // The type alone would miss a link that now points elsewhere. `target` is empty for the FIFO,
    // which has nothing to compare.
    if (!target.empty()) {
      EXPECT_EQ(stdfs::read_symlink(taken).string(), target);
    }
  }
  // Catches a write that went through the link into the user's file.
  EXPECT_EQ(read_file(root() / "shared.md"), "shared");
}

// A SKILL.md that is a link or a FIFO is read by the agent all the same:
// a disable that left it would answer success for a skill still on.
TEST_F(EnablingTest, DisablingASkillWhoseFileIsNotACommonFileIsRefused) {
  write_file(root() / "shared.md", "shared");
  // Here the odd entry is the skill's own SKILL.md and the disabled name is free, so a rename
  // would have worked; the refusal comes from the kind of entry. The checks below never open it,
  // because opening a FIFO for reading waits until a writer comes.
  const std::function<void(const stdfs::path&)> makers[] = {
      [&](const stdfs::path& p) { tarvo::testing::make_link(p, root() / "shared.md"); },
      [&](const stdfs::path& p) { tarvo::testing::make_link(p, root() / "gone"); },
      [](const stdfs::path& p) { tarvo::testing::make_fifo(p); },
  };
  int n = 0;
  for (const auto& make : makers) {
    const std::string name = "odd" + std::to_string(n++);
    stdfs::create_directories(user_skills() / name);
    make(user_skills() / name / "SKILL.md");
    const auto before = stdfs::symlink_status(user_skills() / name / "SKILL.md").type();
    const auto answer = set(name, false);
    EXPECT_EQ(answer ? std::string("disabled") : answer.error(), kEnabledNotCommonFile) << name;
    EXPECT_TRUE(stdfs::symlink_status(user_skills() / name / "SKILL.md").type() == before) << name;
    // Goes through symlink_status because exists() on the path follows links, and would miss a
    // dangling link that had been renamed to the disabled name.
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(user_skills() / name / "SKILL.md.vund-disabled"))) << name;
  }
  EXPECT_EQ(read_file(root() / "shared.md"), "shared");
}

TEST_F(EnablingTest, BadFolderNameIsRefusedBeforeTheAgentRuns) {
  // The fake agent writes its calls to calls.jsonl in this folder, so the file's absence at the
  // end shows that the name was refused before the agent was started.
  set_env("FAKE_VUND_LOG_DIR", (root() / "agent-log").string());
  // The parent folder, a path separator, an empty name, a leading space and a name of 101
  // characters. The first two would lead out of the skills folder or below a skill.
  for (const std::string& name : std::vector<std::string>{"..", "a/b", "", " review", std::string(101, 'a')}) {
    EXPECT_EQ(set(name, false).error(), "nome de pasta de skill inválido") << name;
  }
  EXPECT_FALSE(stdfs::exists(root() / "agent-log" / "calls.jsonl"));
}

TEST_F(EnablingTest, LinkedSkillFolderCanBeSwitched) {
  const auto real = make_skill(root() / "elsewhere", "real");
  stdfs::create_directories(user_skills());
  // A link in place of the skill's folder is followed and the rename happens in the real folder,
  // unlike a link in place of SKILL.md, which is refused.
  stdfs::create_symlink(real, user_skills() / "linked");
  EXPECT_TRUE(set("linked", false));
  EXPECT_TRUE(stdfs::exists(real / "SKILL.md.vund-disabled"));
}

TEST_F(EnablingTest, RequestIsRequiredAndTyped) {
  const auto skill = make_skill(user_skills(), "review");
  // call_raw sends the arguments as they stand, which allows a call with no `request` key at all.
  // Each command must name itself in the error.
  auto r = call_raw("set_vund_skill_enabled", Json::object());
  EXPECT_EQ(r.error(),
            "invalid args `request` for command `set_vund_skill_enabled`: command set_vund_skill_enabled missing "
            "required key request");
  r = call_raw("list_vund_skills", Json::object());
  EXPECT_EQ(r.error(),
            "invalid args `request` for command `list_vund_skills`: command list_vund_skills missing required key "
            "request");
  r = call_raw("list_external_skills", Json::object());
  EXPECT_EQ(r.error(),
            "invalid args `request` for command `list_external_skills`: command list_external_skills missing "
            "required key request");
  Json bad = request("review", false);
  // The string "false" is not converted to a boolean. SKILL.md must still be there below, since a
  // bad request may change nothing.
  bad["enabled"] = "false";
  r = call("set_vund_skill_enabled", bad);
  EXPECT_EQ(r.error(),
            "invalid args `request` for command `set_vund_skill_enabled`: invalid type: string \"false\", expected a "
            "boolean");
  EXPECT_TRUE(stdfs::exists(skill / "SKILL.md"));
  // Positional form, in declared order.
  r = call("set_vund_skill_enabled", Json::array({binary(), nullptr, "review", "user", false}));
  EXPECT_TRUE(r) << r.error();
  EXPECT_TRUE(stdfs::exists(skill / "SKILL.md.vund-disabled"));
}

// Two calls sent at once: both wait for the lock, then run one at a time,
// the second seeing what the first left.
TEST_F(EnablingTest, CallsSentAtOnceRunOneAfterTheOther) {
  const auto skill = make_skill(user_skills(), "review");
  const stdfs::path log = root() / "runs.log";
  // Answers `config` slowly and logs when it starts and ends; with other arguments it prints 1.0
  // and logs nothing. Two overlapping runs would leave "start, start" in the log, and the 0.2 s
  // sleep makes such an overlap easy to see.
  write_script(root() / "bin" / "slow-vund",
               "#!/bin/sh\n[ \"$1\" = config ] || { echo 1.0; exit 0; }\necho start >> '" + log.string() +
                   "'\nsleep 0.2\necho end >> '" + log.string() + "'\necho '" + agent_dir().string() + "'\n");
  Json r = request("review", false);
  r["binary"] = (root() / "bin" / "slow-vund").string();

  // Taken before the threads exist, so both calls have to queue.
  std::unique_lock held(SKILL_OPERATIONS.mutex());
  // Each thread writes one of these, and the test reads them after both joins, so they need no
  // lock of their own.
  Result<Json> first, second;
  std::thread a([&] { first = call("set_vund_skill_enabled", r); });
  std::thread b([&] { second = call("set_vund_skill_enabled", r); });
  // Gives a call that ignored the lock time to write its "start". On a slow machine the wait could
  // be too short to catch that, but it can't make a correct run fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Must stay an EXPECT: an ASSERT would return with both threads unjoined, and destroying a
  // joinable std::thread ends the whole process.
  EXPECT_FALSE(stdfs::exists(log));  // neither ran while the lock was held
  held.unlock();
  a.join();
  b.join();
  EXPECT_EQ(first.value(), skill.string());
  EXPECT_EQ(second.value(), skill.string());
  // Strict pairs show that the agent's run lies inside the lock, and that the second call asks the
  // agent again instead of reusing the first answer.
  EXPECT_EQ(read_file(log), "start\nend\nstart\nend\n");
  EXPECT_TRUE(stdfs::exists(skill / "SKILL.md.vund-disabled"));
}

}  // namespace
}  // namespace tarvo::skills
