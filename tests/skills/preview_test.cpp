/*
 * Checks what a user is shown before skills are imported: which folders of a source count as
 * skills, the JSON for each candidate, and the summary of changed files. Source folders and packs
 * are built below root(), and the preview is then requested through helpers of the fixture. The
 * central distinction is how far a fault reaches. In an ordinary folder a bad skill becomes a
 * candidate with a warning, whereas a bad skill in a pack, or an unusable source or scope, ends
 * the preview with an error.
 */
#include "skills/preview.h"

#include "import_env.h"
#include "skills/import_source.h"
#include "skills/update_status.h"

namespace tarvo::skills {
namespace {

namespace stdfs = std::filesystem;
using Preview = testing::ImportTest;

// Compared as a list, so the order of the keys counts as well as their presence. The order is not
// alphabetical, so the comparison relies on a JSON type that keeps insertion order.
const std::vector<std::string> kCandidateKeys = {"name",
                                                 "description",
                                                 "folderName",
                                                 "compatible",
                                                 "alreadyInstalled",
                                                 "updateStatus",
                                                 "installedVersion",
                                                 "expectedInstalledSha256",
                                                 "warning",
                                                 "sha256",
                                                 "changeSummary",
                                                 "licenseFiles",
                                                 "sourceLicenseFiles"};

std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// Keeps the order of the candidates, because packs and plain folders are expected to list them
// differently.
std::vector<std::string> folder_names(const Json& preview) {
  std::vector<std::string> names;
  for (const Json& c : preview["candidates"]) names.push_back(c["folderName"]);
  return names;
}

TEST_F(Preview, SkillEntriesOfAFolderAndOfASkill) {
  const stdfs::path source = root() / "src";
  for (const char* name : {"b", "A", "a"}) make_skill(source, name, name);
  make_skill(source, "disabled", "x", "", "SKILL.md.vund-disabled");  // no SKILL.md: not a skill here
  stdfs::create_directories(source / "linked-file");
  // Neither a real folder whose SKILL.md is a link nor a link to a whole skill folder may be
  // listed, which leaves three entries out of the six folders made here.
  stdfs::create_symlink(source / "b" / "SKILL.md", source / "linked-file" / "SKILL.md");
  stdfs::create_directory_symlink(source / "b", source / "linked-folder");
  auto entries = skill_directories(source).value();
  std::vector<std::string> names;
  for (const SkillEntry& e : entries) names.push_back(e.folder_name);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[2], "b");  // A and a first, in listing order

  const stdfs::path single = make_skill(root(), "single", "Single");
  // A folder with its own SKILL.md is one skill named ".", and the skill nested in it is not
  // listed separately.
  make_skill(single, "inner", "Inner");
  EXPECT_EQ(skill_directories(single).value(), (std::vector<SkillEntry>{{".", single}}));
  // An instruction file that is a link makes it a folder of skills instead.
  const stdfs::path linked = root() / "linked";
  stdfs::create_directories(linked);
  stdfs::create_symlink(single / "SKILL.md", linked / "SKILL.md");
  make_skill(linked, "inner", "Inner");
  EXPECT_EQ(skill_directories(linked).value().at(0).folder_name, "inner");
}

TEST_F(Preview, OneSkillFolderOfSkillsAndPackGiveAllKeys) {
  const stdfs::path single = make_skill(root(), "reviewer", "Reviewer", "Reviews");
  make_skill(single, "inner", "Inner");
  Json shown = preview(single);
  ASSERT_EQ(shown["candidates"].size(), 1u);
  const Json& one = shown["candidates"][0];
  EXPECT_EQ(keys_of(one), kCandidateKeys);
  EXPECT_EQ(one["folderName"], ".");
  EXPECT_EQ(one["name"], "Reviewer");
  EXPECT_EQ(one["updateStatus"], "new");
  EXPECT_EQ(one["warning"], std::string(kNoLicenseWarning));
  EXPECT_TRUE(one["compatible"]);
  EXPECT_EQ(keys_of(shown), (std::vector<std::string>{"sourcePath", "targetPath", "pack", "candidates"}));
  EXPECT_TRUE(shown["pack"].is_null());
  EXPECT_EQ(shown["targetPath"], project_skills().string());

  // The names are given out of alphabetical order to show that a pack keeps the order of its
  // manifest, and that the undeclared skill next to them is left out.
  make_pack({"zeta", "alpha"});
  make_skill(pack(), "undeclared", "Undeclared");
  shown = preview(pack());
  EXPECT_EQ(folder_names(shown), (std::vector<std::string>{"zeta", "alpha"}));
  for (const Json& c : shown["candidates"]) {
    EXPECT_EQ(keys_of(c), kCandidateKeys);
    EXPECT_TRUE(c["warning"].is_null()) << c;  // the pack's LICENSE is inherited
    EXPECT_EQ(c["sourceLicenseFiles"], Json::array({"LICENSE"}));
  }
  EXPECT_EQ(shown["pack"]["id"], "dev-team");
  EXPECT_EQ(shown["pack"]["lockSha256"].get<std::string>().size(), 64u);

  // Without the manifest the same folder is an ordinary collection: undeclared shows up and the
  // order becomes alphabetical.
  stdfs::remove(pack() / "tarvo-skill-pack.json");
  EXPECT_EQ(folder_names(preview(pack())), (std::vector<std::string>{"alpha", "undeclared", "zeta"}));
}

TEST_F(Preview, WarningsAndStatusesOfSingleSkills) {
  const stdfs::path source = root() / "src";
  make_skill(source, "with space", "Spaced");
  // The text is unreadable but the folder name is fine, so the candidate stays in the list with
  // its folder as name, an empty description and the parser's message as warning.
  write_file(source / "bad-text" / "SKILL.md", "---\nname: \xff\n---\n");
  make_skill(source, "linked", "Linked");
  // A link anywhere in a skill keeps its tree from being hashed, which is why sha256 is null for
  // this candidate.
  stdfs::create_symlink("SKILL.md", source / "linked" / "alias.md");
  write_file(source / "licensed" / "SKILL.md", "---\nname: Licensed\n---\n");
  write_file(source / "licensed" / "LICENSE.txt", "MIT\n");
  const Json shown = preview(source);
  // Indexing by folder name keeps the checks independent of the listing order. A candidate that
  // was missing would be created as null by the lookup and fail its comparison.
  std::map<std::string, Json> by;
  for (const Json& c : shown["candidates"]) by[c["folderName"]] = c;
  EXPECT_EQ(by["with space"]["warning"], std::string(kUnsupportedFolderName));
  EXPECT_EQ(by["with space"]["updateStatus"], "unmanaged");
  EXPECT_FALSE(by["with space"]["compatible"]);
  EXPECT_EQ(by["bad-text"]["name"], "bad-text");
  EXPECT_EQ(by["bad-text"]["description"], "");
  EXPECT_TRUE(by["bad-text"]["warning"].get<std::string>().starts_with("SKILL.md não é texto UTF-8 válido: "));
  EXPECT_EQ(by["bad-text"]["updateStatus"], "new");
  EXPECT_EQ(by["linked"]["warning"], "skills com links simbólicos precisam ser revisadas manualmente");
  EXPECT_TRUE(by["linked"]["sha256"].is_null());
  EXPECT_EQ(by["licensed"]["licenseFiles"], Json::array({"LICENSE.txt"}));
  EXPECT_TRUE(by["licensed"]["warning"].is_null());

  // A file, a folder without a record and a folder with a record of a pack.
  write_file(project_skills() / "licensed", "a file");
  make_skill(project_skills(), "bad-text", "Other");
  // Sorted by folder name the candidates are bad-text, licensed, linked and "with space", so index
  // 1 is licensed, whose place in the project is taken by a plain file.
  EXPECT_EQ(preview(source)["candidates"][1]["updateStatus"], "unmanaged");
}

TEST_F(Preview, FailuresThatEndThePreview) {
  auto ask = [&](const std::string& source) {
    // The scope is invalid in every call, so the earlier messages also show that the source is
    // checked first. The scope error appears once the source is an existing folder.
    return call("preview_skill_import", Json{{"sourcePath", source}, {"scope", "nowhere"}});
  };
  EXPECT_TRUE(ask("  ").error().starts_with(std::string(kSourceUnresolved)));
  write_file(root() / "file.txt", "x");
  EXPECT_EQ(ask((root() / "file.txt").string()).error(), std::string(kSourceNotFolder));
  stdfs::create_directories(root() / "empty");
  EXPECT_EQ(ask((root() / "empty").string()).error(), "escopo de skills inválido");

  make_pack({"alpha", "beta"});
  // In a plain folder this link would give one candidate with a warning; in a pack it ends the
  // whole preview, with the skill named in the error.
  stdfs::create_symlink("SKILL.md", pack() / "beta" / "alias.md");
  auto failed =
      call("preview_skill_import",
           Json{{"sourcePath", pack().string()}, {"scope", "project"}, {"projectPath", project_dir().string()}});
  EXPECT_EQ(failed.error(), "não foi possível verificar a skill “beta” do pack");
}

TEST_F(Preview, ChangeSummaryListsEightLinesAndCountsAll) {
  SkillTreeInspection installed, candidate;
  // The prefixes give the expected fate of each path: r exists only in the installed tree, a only
  // in the candidate, and c in both with different digests. The path "same" has equal digests and
  // must not be reported.
  for (int i = 0; i < 4; ++i) installed.file_digests["r" + std::to_string(i)] = "x";
  for (int i = 0; i < 4; ++i) candidate.file_digests["a" + std::to_string(i)] = "x";
  for (int i = 0; i < 4; ++i) {
    installed.file_digests["c" + std::to_string(i)] = "old";
    candidate.file_digests["c" + std::to_string(i)] = "new";
  }
  installed.file_digests["same"] = candidate.file_digests["same"] = "x";
  const std::vector<SkillSourceDocument> docs = {{"LICENSE", "text"}};
  const SkillChangeSummary s = skill_change_summary(installed, candidate, docs);
  EXPECT_EQ(s.added_count, 5u);  // LICENSE too
  EXPECT_EQ(s.changed_count, 4u);
  EXPECT_EQ(s.removed_count, 4u);
  // There are 5 + 4 + 4 = 13 changes but room for 8 lines. Additions come first and fill five,
  // three of the four changed files take the rest, and no removal is shown although the counts
  // include all four.
  EXPECT_EQ(s.files, (std::vector<std::string>{"+ LICENSE", "+ a0", "+ a1", "+ a2", "+ a3", "~ c0", "~ c1", "~ c2"}));
  installed.file_digests = {{"gone", "x"}};
  // Removed files are marked with the minus sign U+2212 and not with an ASCII hyphen, so code that
  // matches these lines has to use the same character.
  EXPECT_EQ(skill_change_summary(installed, {}, {}).files, std::vector<std::string>{"\u2212 gone"});
}

}  // namespace
}  // namespace tarvo::skills
