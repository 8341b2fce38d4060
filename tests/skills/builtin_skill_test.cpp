/*
 * Exercises the built-in development skill: the text and manifest the program carries, installing
 * them through the install_builtin_development_skill command, and the refusals. The first tests
 * look at the result in the fixture's project or user skills folder; the last calls
 * install_builtin_development_skill_at directly, so it can hand in altered content and a folder of
 * its own. Steps within a test build on what the step before left on disk, so their order matters.
 */
#include "skills/builtin_skill.h"

#include <sys/stat.h>

#include "import_env.h"

namespace tarvo::skills {
namespace {

namespace stdfs = std::filesystem;

class BuiltinSkill : public testing::ImportTest {
 protected:
  Result<Json> install(const Json& request) { return call("install_builtin_development_skill", request); }
  Json project_request() const { return Json{{"scope", "project"}, {"projectPath", project_dir().string()}}; }
  stdfs::path target() const { return project_skills() / "tarvo-development-quality"; }
};

TEST_F(BuiltinSkill, CarriedFilesAreAsShipped) {
  // An edit that changes the manifest's length fails here, so this number has to move with it.
  EXPECT_EQ(development_skill_manifest_bytes().size(), 542u);
  const std::string_view text = development_skill_text();
  EXPECT_TRUE(
      text.starts_with("---\n"
                       "name: tarvo-development-quality\n"
                       "description: Orienta auditoria, implementação, usabilidade, validação e uso seletivo "
                       "de IA em mudanças de software.\n"
                       "metadata:\n"
                       "  version: 1.0.0\n"
                       "---\n"));
  // The newlines on both sides make each heading match as a whole line at its exact level: "##
  // Encerramento" inside a sentence, or with a third #, is not found.
  for (const char* heading :
       {"\n# Desenvolvimento com qualidade\n", "\n## Antes de mudar\n", "\n## Implementar e revisar\n",
        "\n## Skills, memória e subagentes\n", "\n## Encerramento\n"}) {
    EXPECT_NE(text.find(heading), std::string_view::npos) << heading;
  }
  const auto manifest = parse_builtin_skill_manifest(development_skill_manifest_bytes()).value();
  EXPECT_EQ(manifest.name, "Desenvolvimento com qualidade");
  EXPECT_TRUE(manifest.requires_new_session);
}

TEST_F(BuiltinSkill, InstallsOnceAndNeverOverwrites) {
  const Json first = install(project_request()).value();
  // The whole object is compared, so a missing key or an added one fails as well as a wrong value.
  EXPECT_EQ(first, (Json{{"packName", "Desenvolvimento com qualidade"},
                         {"skillFolder", "tarvo-development-quality"},
                         {"scope", "project"},
                         {"skillPath", target().string()},
                         {"installed", true},
                         {"alreadyInstalled", false},
                         {"requiresNewSession", true}}));
  EXPECT_EQ(read_file(target() / "SKILL.md"), std::string(development_skill_text()));
  EXPECT_EQ(std::distance(stdfs::directory_iterator(project_skills()), {}), 1);  // no staging left

  // A SKILL.md with other content still counts as installed, and the user's edit survives the
  // second request.
  write_file(target() / "SKILL.md", "edited\n");
  EXPECT_FALSE(install(project_request()).value()["installed"]);
  EXPECT_EQ(read_file(target() / "SKILL.md"), "edited\n");
  // A skill that was switched off is also "already installed". The snapshots must be equal, so no
  // fresh SKILL.md may appear beside the disabled file and switch the skill back on.
  stdfs::rename(target() / "SKILL.md", target() / "SKILL.md.vund-disabled");
  const auto before = snapshot(project_skills());
  EXPECT_TRUE(install(project_request()).value()["alreadyInstalled"]);
  EXPECT_EQ(snapshot(project_skills()), before);

  // The array form: binary, scope, projectPath.
  EXPECT_FALSE(install(Json::array({nullptr, "project", project_dir().string()})).value()["installed"]);
}

// The agent's folder holds its settings and the user's MCP servers (tokens
// among them): made for a user's skill it is the user's alone.
TEST_F(BuiltinSkill, TheAgentFolderMadeForAUserSkillIsTheUsersAlone) {
  // Creating `guard` sets the mask to 022 and keeps the old one, which the destructor puts back
  // even when an ASSERT leaves the test early. Under 022 an ordinary mkdir with 0777 gives 0755,
  // so the 0700 expected below can't be a gift of the mask the tests were started with.
  struct UmaskGuard {
    mode_t saved;
    ~UmaskGuard() { ::umask(saved); }
  } guard{::umask(022)};
  // Were the folder there already, the modes below would tell nothing about how the install
  // creates it.
  ASSERT_FALSE(stdfs::exists(agent_dir()));
  ASSERT_TRUE(install(Json{{"binary", binary()}, {"scope", "user"}}));
  for (const stdfs::path& folder : {agent_dir(), user_skills()}) {
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
}

TEST_F(BuiltinSkill, ThingsInTheWayArePreserved) {
  // An empty folder at the target is refused just as one whose SKILL.md is itself a folder:
  // neither is a skill, and neither is filled in.
  stdfs::create_directories(target());
  EXPECT_EQ(install(project_request()).error(), std::string(kBuiltinFolderNotSkill));
  stdfs::create_directories(target() / "SKILL.md");  // a folder, not a file
  EXPECT_EQ(install(project_request()).error(), std::string(kBuiltinFolderNotSkill));
  stdfs::remove_all(target());

  // The link leads to a complete skill, yet it is refused as an existing item and not taken for an
  // installed one.
  const stdfs::path elsewhere = make_skill(root(), "elsewhere", "Elsewhere");
  stdfs::create_directory_symlink(elsewhere, target());
  EXPECT_EQ(install(project_request()).error(), std::string(kBuiltinItemExists));
  // Removes the link itself; the skill it leads to stays.
  stdfs::remove(target());
  // A dangling link gets a different error from a link to a real folder. More text follows the
  // constant, so the start alone is compared.
  stdfs::create_symlink(root() / "nowhere", target());
  EXPECT_TRUE(install(project_request()).error().starts_with(std::string(kBuiltinUnfinished)));
  EXPECT_TRUE(stdfs::is_symlink(target()));
  EXPECT_EQ(std::distance(stdfs::directory_iterator(project_skills()), {}), 1);  // staging removed
}

TEST_F(BuiltinSkill, CarriedContentIsCheckedFirst) {
  const stdfs::path folder = root() / "skills";
  // A valid object followed by " x" is invalid: the manifest must be the whole text.
  EXPECT_TRUE(install_builtin_development_skill_at(folder, "{\"schema\": 1} x")
                  .error()
                  .starts_with(std::string(kBuiltinManifestInvalid)));
  std::string manifest(development_skill_manifest_bytes());
  // 17 is the length of `"executables": []`. If the manifest's spacing changes, find gives npos
  // and replace throws, so the test can't pass on an unaltered manifest.
  manifest.replace(manifest.find("\"executables\": []"), 17, "\"executables\": [\"sh\"]");
  EXPECT_EQ(install_builtin_development_skill_at(folder, manifest).error(), std::string(kBuiltinManifestUnsafe));
  EXPECT_EQ(install_builtin_development_skill_at(folder, development_skill_manifest_bytes(), "---\n---\n").error(),
            std::string(kBuiltinSkillIncomplete));
  // All three refusals came before anything was created.
  EXPECT_FALSE(stdfs::exists(folder));
  // A regular file as the parent stops folder creation even for root, which a test built on
  // permissions would not.
  write_file(root() / "file", "x");
  EXPECT_TRUE(install_builtin_development_skill_at(root() / "file" / "skills")
                  .error()
                  .starts_with(std::string(kBuiltinSkillsFolderUncreated)));
}

}  // namespace
}  // namespace tarvo::skills
