/*
 * Checks what the skill listing returns for user and project folders in various states. Tests lay
 * out folders on disk, call list_vund_skills through the fixture and compare the JSON entries,
 * mostly by scope and folder name. Two outcomes are kept apart: some odd folders and records are
 * left out or read as absent, while others make the whole listing fail with a message. Tests of
 * the second kind use call directly, because list treats an error as a test failure.
 */
#include "skills/listing.h"

#include <sys/stat.h>

#include <functional>

#include "skills/backups.h"
#include "skills/provenance.h"
#include "skills_env.h"

namespace tarvo::skills {
namespace {

namespace stdfs = std::filesystem;

class ListingTest : public testing::SkillsTest {
 protected:
  // Lays the extra fields over the default request, so a test can add a project path or replace
  // the binary. On an error it reports the failure and returns an empty array.
  Json list(Json extra = Json::object()) {
    Json request = {{"binary", binary()}};
    for (auto it = extra.begin(); it != extra.end(); ++it) request[it.key()] = it.value();
    auto r = call("list_vund_skills", request);
    EXPECT_TRUE(r) << r.error();
    return r.value_or(Json::array());
  }
  Json list_with_project() { return list({{"projectPath", project_dir().string()}}); }

  // Uses the folder name and not the displayed name, since two skills may both be called "Same".
  // The scope in front tells the two roots apart.
  static std::vector<std::string> keys(const Json& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e["scope"].get<std::string>() + "/" + e["folderName"].get<std::string>());
    return out;
  }

  // Builds a record that differs between tests just in its tree hash and pack. The schema keeps
  // its default unless a test changes it afterwards.
  static SkillImportProvenance record(std::optional<std::string> tree, std::optional<SkillPackDetails> pack = {}) {
    SkillImportProvenance r;
    r.sha256 = std::string(64, 'a');
    r.source_name = "repo";
    r.imported_at_unix = 1700000000;
    r.license_files = {"LICENSE", "NOTICE"};
    r.pack = std::move(pack);
    r.installed_tree_sha256 = std::move(tree);
    return r;
  }
  static SkillPackDetails pack(std::string version) {
    // The values are matched to fields by position, so a field added or moved in SkillPackDetails
    // has to be followed here.
    return {"dev-team", "Dev Team", std::move(version), "", std::nullopt, {}, {}, {}, std::string(64, 'c')};
  }
};

TEST_F(ListingTest, BothScopesSortedByNameWithTheirFields) {
  make_skill(user_skills(), "b-skill", "b", "lower");
  make_skill(user_skills(), "shared", "Same", "user one");
  make_skill(project_skills(), "a-skill", "A", "upper");
  make_skill(project_skills(), "same", "Same", "project one");
  make_skill(project_skills(), "off", "Off", "", "SKILL.md.vund-disabled");
  // A folder without an instruction file and a loose file in the root are both missing from the
  // expected list.
  stdfs::create_directories(user_skills() / "no-instructions");
  write_file(user_skills() / "loose.md", "x");

  const Json entries = list_with_project();
  // Names sort without regard to case: A, b, Off, Same, Same, where byte order would put b last.
  // The two equal names come user first, although both "project" and the folder "same" would sort
  // ahead of "user" and "shared".
  EXPECT_EQ(keys(entries),
            (std::vector<std::string>{"project/a-skill", "user/b-skill", "project/off", "user/shared", "project/same"}));
  // Comparing the text fixes the order of the fields as well, and shows that a skill without a
  // record has null or empty values rather than missing keys.
  EXPECT_EQ(json::dump_compact(entries[0]),
            R"({"name":"A","description":"upper","folderName":"a-skill","scope":"project","path":")" +
                (project_skills() / "a-skill").string() +
                R"(","enabled":true,"imported":false,"importSource":null,"sha256":null,"licenseFiles":[],)"
                R"("pack":null,"rollbackAvailable":false,"rollbackVersion":null})");
  // This is "off", whose instruction file has the disabled name. It is still listed.
  EXPECT_EQ(entries[2]["enabled"], false);
}

TEST_F(ListingTest, ProjectOnlyWhenGivenAndPresent) {
  make_skill(user_skills(), "mine");
  make_skill(project_skills(), "theirs");
  // A missing, null or blank project path all mean the user's skills alone.
  EXPECT_EQ(keys(list()), std::vector<std::string>{"user/mine"});
  EXPECT_EQ(keys(list({{"projectPath", nullptr}})), std::vector<std::string>{"user/mine"});
  EXPECT_EQ(keys(list({{"projectPath", "  "}})), std::vector<std::string>{"user/mine"});
  stdfs::remove_all(project_dir() / ".vund");
  EXPECT_EQ(keys(list_with_project()), std::vector<std::string>{"user/mine"});
  // Nothing at all yet: an empty list, not an error.
  stdfs::remove_all(user_skills());
  EXPECT_EQ(list_with_project(), Json::array());
}

TEST_F(ListingTest, LinkedFoldersAndLinkedInstructionFilesAreNotListed) {
  // A complete skill outside the listed root, so that the links below have a valid target and are
  // left out for being links.
  const auto real = make_skill(root() / "elsewhere", "real");
  stdfs::create_directories(user_skills());
  stdfs::create_symlink(real, user_skills() / "linked");
  stdfs::create_directories(user_skills() / "file-link");
  stdfs::create_symlink(real / "SKILL.md", user_skills() / "file-link" / "SKILL.md");
  make_skill(user_skills(), "both");
  // With both instruction files present the skill counts as enabled, even though the disabled one
  // exists.
  write_file(user_skills() / "both" / "SKILL.md.vund-disabled", "");
  make_skill(user_skills(), "My Skill");
  const Json entries = list();
  EXPECT_EQ(keys(entries), (std::vector<std::string>{"user/both", "user/My Skill"}));
  EXPECT_EQ(entries[0]["enabled"], true);
}

TEST_F(ListingTest, ProvenanceAndRollbackFields) {
  const auto skill = make_skill(user_skills(), "review", "Review");
  ASSERT_TRUE(write_skill_import_provenance(skill, record(std::string(64, 'b'), pack("2.0.0"))));
  const auto rollback = skill_backup_paths(user_skills(), "review").rollback;
  // The folder name is chosen by skill_backup_paths, so the path is split to give make_skill its
  // parent and name.
  make_skill(rollback.parent_path(), rollback.filename().string(), "Review");
  // The tree hash is in upper case here and the rollback is still offered, so hex digits of either
  // case are valid.
  ASSERT_TRUE(write_skill_import_provenance(rollback, record(std::string(64, 'B'), pack("1.0.0"))));

  Json entry = list()[0];
  EXPECT_EQ(entry["imported"], true);
  EXPECT_EQ(entry["importSource"], "repo");
  EXPECT_EQ(entry["sha256"], std::string(64, 'a'));
  EXPECT_EQ(entry["licenseFiles"], Json({"LICENSE", "NOTICE"}));
  EXPECT_EQ(entry["pack"], kSkillPackDetails.encode(pack("2.0.0")));
  EXPECT_EQ(entry["rollbackAvailable"], true);
  // The version comes from the record inside the rollback copy, while the pack field above
  // describes the installed 2.0.0.
  EXPECT_EQ(entry["rollbackVersion"], "1.0.0");

  // A rollback record whose tree hash is not 64 hex digits, read as schema 1.
  for (const std::string& tree : std::vector<std::string>{std::string(63, 'b'), std::string(63, 'b') + "g"}) {
    stdfs::remove(rollback / ".tarvo-skill-import.json");
    // The first hash is one digit short. The second has the right length, but its last character
    // is not a hex digit.
    auto bad = record(tree);
    bad.schema = 1;
    ASSERT_TRUE(write_skill_import_provenance(rollback, bad));
    entry = list()[0];
    EXPECT_EQ(entry["rollbackAvailable"], false) << tree;
    EXPECT_EQ(entry["rollbackVersion"], nullptr);
  }

  stdfs::remove(skill / ".tarvo-skill-import.json");
  // Without its record the skill is still listed, as one that was not imported.
  entry = list()[0];
  EXPECT_EQ(entry["imported"], false);
  EXPECT_EQ(entry["importSource"], nullptr);
  EXPECT_EQ(entry["sha256"], nullptr);
  EXPECT_EQ(entry["licenseFiles"], Json::array());
  EXPECT_EQ(entry["pack"], nullptr);
}

TEST_F(ListingTest, PlantedRecordsReadAsNoneAtOnce) {
  const auto fifo = make_skill(project_skills(), "fifo");
  make_fifo(fifo / ".tarvo-skill-import.json");  // no writer: a blocking read would hang the lock
  const auto linked = make_skill(project_skills(), "linked");
  // The record is valid and lies outside the skill, so the link to it is what makes it read as
  // none.
  write_file(root() / "record.json", json::dump_pretty(kSkillImportProvenance.encode(record(std::string(64, 'b')))));
  stdfs::create_symlink(root() / "record.json", linked / ".tarvo-skill-import.json");
  const auto big = make_skill(project_skills(), "big");
  write_file(big / ".tarvo-skill-import.json", std::string(2 * 1024 * 1024, ' '));
  for (const auto& entry : list_with_project()) EXPECT_EQ(entry["imported"], false) << entry["folderName"];
}

TEST_F(ListingTest, OneUnreadableInstructionFileFailsTheListing) {
  make_skill(user_skills(), "fine");
  // One byte over the limit. The good skill is in the other scope, which shows that a failure in
  // one root fails the whole answer.
  write_file(project_skills() / "huge" / "SKILL.md", std::string(kMaxSkillFileBytes + 1, 'x'));
  auto r = call("list_vund_skills", Json{{"binary", binary()}, {"projectPath", project_dir().string()}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "SKILL.md ultrapassa o limite de 1 MB");
}

TEST_F(ListingTest, AnInstructionFileOfAnotherKindFailsTheListingWithItsReason) {
  // ASSERT_EQ returns from this lambda alone and not from the test, and it needs a function
  // returning void.
  const auto fifo = [](const stdfs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); };
  struct Case {
    const char* what;
    std::function<void(const stdfs::path& skill)> make;
  } cases[] = {
      {"a FIFO", [&](const stdfs::path& skill) { fifo(skill / "SKILL.md"); }},
      {"a link to /dev/zero", [](const stdfs::path& skill) { stdfs::create_symlink("/dev/zero", skill / "SKILL.md"); }},
      {"a disabled FIFO", [&](const stdfs::path& skill) { fifo(skill / "SKILL.md.vund-disabled"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts every case with one good skill and one odd folder, so the file left by the previous
    // case cannot cause the error.
    stdfs::remove_all(user_skills());
    make_skill(user_skills(), "fine");
    stdfs::create_directories(user_skills() / "odd");
    c.make(user_skills() / "odd");
    auto r = call("list_vund_skills", Json{{"binary", binary()}});
    ASSERT_FALSE(r);
    // A link to a regular SKILL.md just drops the skill from the list, but a link to a device ends
    // here, like a FIFO does. The message is the same for the enabled and the disabled file name.
    EXPECT_EQ(r.error(), "não foi possível ler SKILL.md: não é um arquivo comum");
  }
}

TEST_F(ListingTest, FolderFailuresAndAgentFailures) {
  // A plain file takes the place of the skills folder, so opening it as a folder fails with the
  // system's own error, which the message passes on.
  write_file(user_skills(), "not a folder");
  auto r = call("list_vund_skills", Json{{"binary", binary()}});
  EXPECT_EQ(r.error(), "não foi possível listar skills do Vund: Not a directory (os error 20)");

  set_env("FAKE_VUND_CONFIG_FAIL", "sem configuração");
  r = call("list_vund_skills", Json{{"binary", binary()}, {"projectPath", project_dir().string()}});
  // The user folder is still a plain file, so both failures apply. The agent's one is reported,
  // and its text arrives unchanged.
  EXPECT_EQ(r.error(), "sem configuração");
}

TEST_F(ListingTest, ProjectVundLeavingTheProjectIsRefused) {
  make_skill(root() / "outside" / "skills", "stray");
  // First the whole .vund folder is a link that leads out of the project. Below, .vund is real and
  // just its skills folder leads out, with the same refusal.
  stdfs::create_symlink(root() / "outside", project_dir() / ".vund");
  auto r = call("list_vund_skills", Json{{"binary", binary()}, {"projectPath", project_dir().string()}});
  EXPECT_EQ(r.error(), "a pasta .vund do projeto aponta para fora do projeto");

  // Removes the link and not its target, so the outside skill remains for the second check.
  stdfs::remove(project_dir() / ".vund");
  stdfs::create_directories(project_dir() / ".vund");
  stdfs::create_symlink(root() / "outside" / "skills", project_skills());
  r = call("list_vund_skills", Json{{"binary", binary()}, {"projectPath", project_dir().string()}});
  EXPECT_EQ(r.error(), "a pasta .vund do projeto aponta para fora do projeto");

  // A link that stays inside the project is fine.
  stdfs::remove(project_skills());
  make_skill(project_dir() / "shared-skills", "kept");
  stdfs::create_symlink(project_dir() / "shared-skills", project_skills());
  // The skills folder itself may be a link if it stays in the project, unlike a single skill
  // folder, which is left out when it is a link.
  EXPECT_EQ(keys(list_with_project()), std::vector<std::string>{"project/kept"});
}

}  // namespace
}  // namespace tarvo::skills
