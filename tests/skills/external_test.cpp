/*
 * Exercises listing the skills kept in the folders of Claude, Agents, OpenCode and Codex, for the
 * user and for a project. external_skill_roots turns HOME, CODEX_HOME and the project path into an
 * ordered list of folders, and the list_external_skills command answers with the skills found in
 * them, sorted by name. Tests change those variables as they go, so a later step runs with what an
 * earlier one set.
 */
#include "skills/external.h"

#include "skills/skill_files.h"
#include "skills_env.h"

namespace tarvo::skills {
namespace {

namespace stdfs = std::filesystem;

class ExternalTest : public testing::SkillsTest {
 protected:
  // The agent named here doesn't exist, so each listing made this way also shows that none is
  // needed. A failed call is recorded and becomes an empty array, so the caller's comparison still
  // runs.
  Json list(std::optional<std::string> project = std::nullopt) {
    Json request = {{"binary", (root() / "no-such-agent").string()}};
    if (project) request["projectPath"] = *project;
    auto r = call("list_external_skills", request);
    EXPECT_TRUE(r) << r.error();
    return r.value_or(Json::array());
  }
  // Flattens each entry to "origin:scope:name", such as "Claude:user:Review", so one comparison
  // covers both content and order.
  static std::vector<std::string> rows(const Json& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
      out.push_back(e["origin"].get<std::string>() + ":" + e["scope"].get<std::string>() + ":" +
                    e["name"].get<std::string>());
    }
    return out;
  }
};

TEST_F(ExternalTest, RootsInOrder) {
  const std::optional<stdfs::path> project = project_dir();
  std::vector<std::string> folders;
  for (const auto& root : external_skill_roots(project)) {
    folders.push_back(std::string(root.origin) + " " + std::string(root.scope) + " " + root.folder.string());
  }
  const std::string h = home().string(), p = project_dir().string();
  EXPECT_EQ(folders, (std::vector<std::string>{
                         "Claude user " + h + "/.claude/skills", "Agents user " + h + "/.agents/skills",
                         "OpenCode user " + h + "/.opencode/skills", "Codex user " + h + "/.codex/skills",
                         "Codex user " + h + "/.codex/skills/.system", "Claude project " + p + "/.claude/skills",
                         "Codex project " + p + "/.codex/skills", "Agents project " + p + "/.agents/skills",
                         "OpenCode project " + p + "/.opencode/skills"}));

  // An empty CODEX_HOME counts as unset. Index 3 is the user's Codex folder and 4 its .system
  // folder, as in the list above.
  set_env("CODEX_HOME", "");
  EXPECT_EQ(external_skill_roots(std::nullopt)[3].folder, home() / ".codex/skills");
  set_env("CODEX_HOME", (root() / "codex").string());
  EXPECT_EQ(external_skill_roots(std::nullopt)[4].folder, root() / "codex/skills/.system");
  // CODEX_HOME is still set here, yet without HOME no user folder is given, not even the Codex
  // ones.
  unset_env("HOME");
  EXPECT_TRUE(external_skill_roots(std::nullopt).empty());
}

TEST_F(ExternalTest, ListsEveryRootWithoutAnAgent) {
  // The same folder and display name for user and project: both must be listed, as neither hides
  // the other.
  make_skill(home() / ".claude/skills", "review", "Review", "user review");
  make_skill(project_dir() / ".claude/skills", "review", "Review", "project review");
  make_skill(home() / ".codex/skills/.system", "sys", "Zeta");
  make_skill(project_dir() / ".opencode/skills", "op", "alpha");
  make_skill(project_dir() / ".agents/skills", "off", "Off", "", "SKILL.md.vund-disabled");
  // One byte over the limit here, and a byte that UTF-8 doesn't allow in the next file. Both
  // skills stay in the list under their folder names with no description, and don't spoil the
  // rest.
  write_file(home() / ".agents/skills/huge/SKILL.md", std::string(kMaxSkillFileBytes + 1, 'x'));
  write_file(home() / ".agents/skills/bad/SKILL.md", "---\nname: \xFF\n---\n");

  const Json entries = list(project_dir().string());
  // Case is ignored in the order; by plain bytes "Review" and "Zeta" would come before "alpha".
  // "Off" is missing because it has just the disabled file.
  EXPECT_EQ(rows(entries), (std::vector<std::string>{"OpenCode:project:alpha", "Agents:user:bad", "Agents:user:huge",
                                                     "Claude:user:Review", "Claude:project:Review",
                                                     "Codex:user:Zeta"}));
  // Comparing the dumped text also fixes the order of the keys.
  EXPECT_EQ(json::dump_compact(entries[2]), R"({"name":"huge","description":"","folderName":"huge","scope":"user",)"
                                            R"("path":")" + (home() / ".agents/skills/huge").string() +
                                                R"(","origin":"Agents"})");
  EXPECT_EQ(entries[3]["description"], "user review");
}

TEST_F(ExternalTest, EqualNamesAreOrderedByPath) {
  // "Same" and "same" tie once case is ignored, so the path decides and "a" comes first, although
  // it was made second and its name sorts later by bytes.
  make_skill(project_dir() / ".claude/skills", "b", "Same");
  make_skill(project_dir() / ".claude/skills", "a", "same");
  const Json entries = list(project_dir().string());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["folderName"], "a");
  EXPECT_EQ(entries[1]["folderName"], "b");
}

TEST_F(ExternalTest, FailuresAndEmptyAnswers) {
  // Stays unset for the rest of the test, so the project's folders are the only ones left to read
  // and .claude/skills is the first to fail.
  unset_env("HOME");
  EXPECT_EQ(list(), Json::array());

  write_file(root() / "plain", "");
  // A project path that is a file gets past validation here, and the error comes from opening the
  // folder below it. Missing folders are skipped in the other tests; this failure is reported.
  auto r = call("list_external_skills", Json{{"projectPath", (root() / "plain").string()}});
  EXPECT_EQ(r.error(), "não foi possível listar " + (root() / "plain/.claude/skills").string() +
                           ": Not a directory (os error 20)");
  r = call("list_external_skills", Json{{"projectPath", (root() / "absent").string()}});
  EXPECT_EQ(r.error(), "não foi possível validar a pasta do projeto: No such file or directory (os error 2)");
}

TEST_F(ExternalTest, CodexHomeNamingAnotherRootListsTwice) {
  make_skill(home() / ".claude/skills", "x", "X");
  // Makes the Codex folder the same as the user's Claude folder. Entries are not merged: the skill
  // appears once for each origin.
  set_env("CODEX_HOME", (home() / ".claude").string());
  EXPECT_EQ(rows(list()), (std::vector<std::string>{"Claude:user:X", "Codex:user:X"}));
}

}  // namespace
}  // namespace tarvo::skills
