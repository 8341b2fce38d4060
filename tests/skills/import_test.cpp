/*
 * Checks that importing, updating and rolling back skills either completes or leaves the project
 * as it was. The usual path is make_pack, then preview, then import_request, which turns what the
 * preview showed into a request carrying the expected hashes, then the command itself. A test that
 * must change the pack halfway calls import_skills_blocking directly and does so from its
 * per-entry callback. Refusals are checked by their exact text, often with a snapshot taken before
 * and after. The order matters: a change made to the pack after its preview is what the import is
 * expected to notice.
 */
#include "skills/import.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <thread>

#include "import_env.h"
#include "skills/backups.h"
#include "skills/provenance.h"
#include "skills/tree.h"
#include "skills/update.h"
#include "skills/update_record.h"
#include "support/fd.h"
#include "testlib/lock_waiter.h"

namespace tarvo::skills {
namespace {

namespace stdfs = std::filesystem;

class Import : public testing::ImportTest {
 protected:
  Result<Json> run(const Json& request) { return call("import_skills", request); }
  // Takes a new preview on every call, so the request matches the pack as it stands at that
  // moment. A failed import is reported here, and the test goes on with an empty Json.
  Json imported(const std::vector<std::string>& names) {
    auto done = run(import_request(preview(pack()), names));
    EXPECT_TRUE(done) << done.error();
    return done.value_or(Json());
  }
  // Turns a JSON request into the struct that import_skills_blocking takes, for tests that need
  // its callback. Scope and project path come from the fixture and not from the request.
  ImportSkillsRequest decoded(const Json& request) {
    ImportSkillsRequest r;
    r.source_path = request["sourcePath"];
    r.scope = "project";
    r.project_path = project_dir().string();
    r.folder_names = request["folderNames"].get<std::vector<std::string>>();
    r.expected_sha256 = request["expectedSha256"].get<std::map<std::string, std::string>>();
    r.expected_installed_sha256 = request["expectedInstalledSha256"].get<std::map<std::string, std::string>>();
    // The request is const, so reading a key it lacks is not allowed. The lock hash therefore
    // stays unset when the key is absent.
    if (request.contains("expectedPackLockSha256")) r.expected_pack_lock_sha256 = request["expectedPackLockSha256"];
    return r;
  }
};

// The faulty skill is listed last, so a and b have had their turn when c fails. The empty snapshot
// then shows that the whole request is undone, not just c.
TEST_F(Import, NewSkillsAndALinkInTheLastOne) {
  const stdfs::path source = root() / "src";
  for (const char* name : {"a", "b", "c"}) make_skill(source, name, name);
  // The link points to a file in the same skill folder. Staying inside the skill does not make a
  // link acceptable.
  stdfs::create_symlink("SKILL.md", source / "c" / "alias");
  Json request = import_request(preview(source), {"a", "b", "c"});
  EXPECT_EQ(run(request).error(),
            "importação interrompida: c: skills com links simbólicos precisam ser revisadas manualmente");
  EXPECT_TRUE(snapshot(project_skills()).empty());  // the skills folder stays, empty

  // Narrows the names and keeps the hashes of the first preview. They still hold, because the
  // failed run changed nothing in the source.
  request["folderNames"] = {"a", "b"};
  const Json done = run(request).value();
  EXPECT_EQ(done["imported"], Json::array({"a", "b"}));
  EXPECT_EQ(done["targetPath"], project_skills().string());
  // The recorded source name is the last part of the source path, here "src".
  EXPECT_EQ(read_skill_import_provenance(project_skills() / "a")->source_name, "src");
  // Imported again: both exist and nothing offers an update.
  EXPECT_EQ(run(request).value()["skipped"], Json::array({"a", "b"}));
}

// Every case alters one part of a request that would otherwise succeed, so the error can be traced
// to that part.
TEST_F(Import, RequestChecksBeforeAnyWrite) {
  make_pack({"alpha", "beta"});
  const Json shown = preview(pack());
  Json request = import_request(shown, {"alpha"});
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no names", [](Json& r) { r["folderNames"] = Json::array(); }, "selecione ao menos uma skill"},
      {"no lock", [](Json& r) { r.erase("expectedPackLockSha256"); },
       "confirme a prévia do pack antes de importar suas skills"},
      {"other lock", [](Json& r) { r["expectedPackLockSha256"] = std::string(64, 'a'); },
       "o pack mudou desde a prévia; escaneie novamente antes de importar"},
      {"undeclared",
       [](Json& r) {
         // alpha is declared and would pass alone. One undeclared name beside it refuses the whole
         // request.
         r["folderNames"] = {"alpha", "gamma"};
       },
       "a skill “gamma” não pertence ao pack declarado"},
      {"changed payload", [](Json& r) { r["expectedSha256"]["alpha"] = std::string(64, '0'); },
       "importação interrompida: alpha: a skill mudou desde a prévia; escaneie novamente antes de importar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Works on a copy, so the original request stays valid for the import after the loop.
    Json changed = request;
    c.change(changed);
    EXPECT_EQ(run(changed).error(), c.error);
    EXPECT_TRUE(snapshot(project_skills()).empty());
  }
  // The payload hash and the pack lock pass in upper case.
  for (std::string* text : {&request["expectedPackLockSha256"].get_ref<std::string&>(),
                            &request["expectedSha256"]["alpha"].get_ref<std::string&>()}) {
    // The pointers lead into the request itself, so this changes it in place. The cast matters
    // because toupper is undefined for a negative char.
    for (char& ch : *text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  }
  EXPECT_EQ(run(request).value()["imported"], Json::array({"alpha"}));

  // A manifest-less source with a lock from before.
  stdfs::remove(pack() / "tarvo-skill-pack.json");
  // beta has not been installed yet, so it cannot be passed over as already present. The request
  // still carries the lock hash from when the manifest existed.
  request["folderNames"] = {"beta"};
  EXPECT_EQ(run(request).error(), "o manifesto do pack mudou desde a prévia; escaneie novamente");
}

// When the source folder is itself the skill, the request names it "." and the installed folder
// takes the source folder's name. That is why a space in that name stops the import, although the
// preview accepts it.
TEST_F(Import, SourceFolderThatIsOneSkill) {
  const stdfs::path single = make_skill(root(), "lone-skill", "Lone");
  Json request = import_request(preview(single), {"."});
  EXPECT_EQ(run(request).value()["imported"], Json::array({"lone-skill"}));
  const stdfs::path spaced = make_skill(root(), "lone skill", "Lone");
  request = import_request(preview(spaced), {"."});
  EXPECT_EQ(run(request).error(), "renomeie a pasta da skill para um nome simples antes de importar");
}

// Follows two skills from 1.0.0 to 1.1.0 and updates just alpha. beta stays at 1.0.0, which the
// last check relies on.
TEST_F(Import, UpdateKeepsThePreviousVersionForRollback) {
  make_pack({"alpha", "beta"});
  imported({"alpha", "beta"});
  Json shown = preview(pack());
  EXPECT_EQ(shown["candidates"][0]["updateStatus"], "current");

  write_file(pack() / "alpha" / "notes.md", "new notes\n");
  write_file(pack() / "alpha" / "added.md", "added\n");
  // Raises the version after the edits. make_pack keeps files that are already there: the summary
  // below still counts notes.md as changed and added.md as added.
  make_pack({"alpha", "beta"}, "1.1.0");
  shown = preview(pack());
  // A reference into shown, so shown must not be assigned again while alpha is in use.
  const Json& alpha = shown["candidates"][0];
  EXPECT_EQ(alpha["updateStatus"], "update-available");
  EXPECT_EQ(alpha["installedVersion"], "1.0.0");
  EXPECT_EQ(
      alpha["changeSummary"],
      (Json{{"addedCount", 1}, {"changedCount", 1}, {"removedCount", 0}, {"files", {"+ added.md", "~ notes.md"}}}));
  EXPECT_EQ(shown["candidates"][1]["updateStatus"], "update-available");  // same files, new version
  EXPECT_EQ(shown["candidates"][1]["changeSummary"]["files"], Json::array());

  const Json done = run(import_request(shown, {"alpha"})).value();
  EXPECT_EQ(done["updated"], Json::array({"alpha"}));
  const SkillBackupPaths paths = skill_backup_paths(project_skills(), "alpha");
  // The rollback copy is the whole earlier folder with its own record: the old notes and version
  // 1.0.0, while the installed folder has the new file and 1.1.0.
  EXPECT_EQ(read_file(paths.rollback / "notes.md"), "notes of alpha\n");
  EXPECT_EQ(read_skill_import_provenance(paths.rollback)->pack->version, "1.0.0");
  EXPECT_EQ(read_file(project_skills() / "alpha" / "added.md"), "added\n");
  EXPECT_EQ(read_skill_import_provenance(project_skills() / "alpha")->pack->version, "1.1.0");
  EXPECT_EQ(preview(pack())["candidates"][0]["updateStatus"], "current");
  // Only the rollback copy is left in the backup root.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(paths.root), {}), 1);

  // Local edits: the preview and the update both see them.
  write_file(project_skills() / "beta" / "notes.md", "edited\n");
  // beta also has 1.1.0 waiting, so two statuses would fit. The local edit takes precedence over
  // the offered update.
  EXPECT_EQ(preview(pack())["candidates"][1]["updateStatus"], "local-changes");
}

// A temporary folder in the backup root belongs to the operation holding
// the root's kernel lock (another process's import copying into it): the
// next operation waits for that lock, and only then clears the folder.
TEST_F(Import, LeftoversAreClearedOnlyUnderTheBackupRootsLock) {
  make_pack({"alpha"});
  imported({"alpha"});
  const stdfs::path backups = skill_backup_paths(project_skills(), "alpha").root;
  const stdfs::path copying = backups / ".stage-4242-17";
  write_file(copying / "SKILL.md", "half\n");
  // A flock lock belongs to the open file description, so this separate open blocks the import
  // just as another process would, even though both run in this one.
  Fd other(::open(backups.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(other);
  ASSERT_EQ(::flock(other.get(), LOCK_EX), 0);

  // The preview runs on this thread while the lock is held, so it must not need that lock itself.
  // The pack is unchanged since alpha was installed, so clearing the leftovers does not depend on
  // a new version to copy.
  const Json again = import_request(preview(pack()), {"alpha"});
  std::optional<Result<Json>> answer;
  // Created before the thread starts, so that the wait cannot begin ahead of the watch.
  const tarvo::testing::LockWaitWatch watch;
  // From here to the join the checks must be EXPECT and not ASSERT: an early return would destroy
  // a joinable thread and end the process. The answer is read only after the join, so the two
  // threads do not race on it.
  std::thread next([&] { answer = run(again); });
  EXPECT_TRUE(watch.waited());
  // The operation is waiting at this point and the folder must still be whole. Its removal is
  // checked after the lock is released and the thread has finished.
  EXPECT_TRUE(stdfs::exists(copying / "SKILL.md"));

  EXPECT_EQ(::flock(other.get(), LOCK_UN), 0);
  next.join();
  ASSERT_TRUE(answer && *answer) << (answer ? answer->error() : "no answer");
  EXPECT_FALSE(stdfs::exists(copying));
}

TEST_F(Import, UpdateRefusals) {
  make_pack({"alpha"});
  imported({"alpha"});
  make_pack({"alpha"}, "2.0.0");
  const Json shown = preview(pack());
  Json request = import_request(shown, {"alpha"});
  std::string upper = request["expectedInstalledSha256"]["alpha"];
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  Json changed = request;
  // The installed hash must match in letter case too, unlike the payload hash and the pack lock,
  // which are accepted in upper case.
  changed["expectedInstalledSha256"]["alpha"] = upper;
  EXPECT_EQ(run(changed).error(),
            "atualização interrompida: alpha: a skill mudou desde a prévia; escaneie novamente antes de atualizar");

  // Local edits made since the preview are kept.
  write_file(project_skills() / "alpha" / "notes.md", "edited\n");
  // The request holds the hash from before the edit, so "changed since the preview" would fit as
  // well. The answer about local changes comes first.
  EXPECT_EQ(run(request).error(),
            "atualização interrompida: alpha: a skill instalada tem alterações locais; elas foram preservadas");
  EXPECT_EQ(read_file(project_skills() / "alpha" / "notes.md"), "edited\n");
  write_file(project_skills() / "alpha" / "notes.md", "notes of alpha\n");

  // The same skill from a loose folder (no manifest).
  const stdfs::path loose = root() / "loose";
  stdfs::create_directories(loose);
  // The recursive option brings along subfolders, which a plain copy of a folder leaves out. The
  // target's parent must exist beforehand, because copy creates just the last folder.
  stdfs::copy(pack() / "alpha", loose / "alpha", stdfs::copy_options::recursive);
  Json from_loose = import_request(preview(loose), {"alpha"});
  EXPECT_EQ(preview(loose)["candidates"][0]["updateStatus"], "different-pack");
  // Sets the installed hash by hand, so that the request asks for an update which the preview did
  // not offer. The refusal then has to come from the import.
  from_loose["expectedInstalledSha256"] = {{"alpha", request["expectedInstalledSha256"]["alpha"]}};
  EXPECT_EQ(run(from_loose).error(),
            "atualização interrompida: alpha: atualizações seguras exigem um pack manifestado");
  // None of the refusals above may leave a rollback copy behind.
  EXPECT_FALSE(stdfs::exists(skill_backup_paths(project_skills(), "alpha").rollback));
}

// An installed skill edited by its user, or no longer the folder and record
// the import wrote, is never replaced: the update says why and every file
// stays as the user left it. The request names the edited tree as
// installed, as a preview made after the edit would, so only the guard
// itself stands between the edits and the update.
TEST_F(Import, UpdateKeepsTheUsersEditsAndSaysWhy) {
  make_pack({"alpha"});
  imported({"alpha"});
  const stdfs::path installed = project_skills() / "alpha";
  // This folder holds both the installed skills and the backup root, so putting it back resets the
  // two together.
  const stdfs::path vund = project_dir() / ".vund";
  const stdfs::path pristine = root() / "vund-as-imported";
  // Copied before the pack moves to 2.0.0, so every case starts from the unedited first import.
  stdfs::copy(vund, pristine, stdfs::copy_options::recursive);
  write_file(pack() / "alpha" / "notes.md", "notes of alpha, version two\n");
  make_pack({"alpha"}, "2.0.0");
  // One request serves all cases, because each starts from the same installed tree that this
  // preview saw.
  const Json request = import_request(preview(pack()), {"alpha"});
  const struct {
    const char* what;
    std::function<void()> edit;
    std::string_view answer;
  } cases[] = {
      {"a file changed", [&] { write_file(installed / "notes.md", "my notes\n"); }, kUpdateLocalChanges},
      {"a file added", [&] { write_file(installed / "mine.md", "mine\n"); }, kUpdateLocalChanges},
      {"a file removed", [&] { stdfs::remove(installed / "notes.md"); }, kUpdateLocalChanges},
      {"its SKILL.md changed", [&] { write_file(installed / "SKILL.md", "---\nname: mine\n---\n"); },
       kUpdateLocalChanges},
      {"its record removed", [&] { stdfs::remove(installed / kProvenanceFile); }, kUpdateNoRecord},
      {"a link in its place",
       [&] {
         // The link leads to the very files that were installed, so their content gives no reason
         // to refuse. What differs is that the installed path is no longer a real folder.
         stdfs::rename(installed, project_skills() / "alpha-real");
         stdfs::create_directory_symlink("alpha-real", installed);
       },
       kUpdateInstalledNotFolder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing first is needed: the copy would fail on files that exist, and files added by the
    // previous case would remain.
    stdfs::remove_all(vund);
    stdfs::copy(pristine, vund, stdfs::copy_options::recursive);
    c.edit();
    Json edited = request;
    // If the edited tree cannot be inspected, the request keeps the hash of the unedited one.
    if (auto tree = inspect_skill_tree(installed)) edited["expectedInstalledSha256"]["alpha"] = tree->tree_sha256;
    // Taken after the edit, so the comparison is with the user's version and not with the imported
    // one.
    const auto before = snapshot(project_skills());
    const auto done = run(edited);
    // A success becomes a text that cannot match, so the failure shows what happened instead of
    // asking a successful result for its error.
    EXPECT_EQ(done ? "answered as made" : done.error(), "atualização interrompida: alpha: " + std::string(c.answer));
    EXPECT_EQ(snapshot(project_skills()), before);
    EXPECT_FALSE(stdfs::exists(skill_backup_paths(project_skills(), "alpha").rollback));
  }
}

// alpha is installed and gets an update, while beta is new, so the undo has to restore one folder
// and remove another.
TEST_F(Import, PackChangedMidRequestUndoesEverything) {
  make_pack({"alpha", "beta", "gamma"});
  imported({"alpha"});
  make_pack({"alpha", "beta", "gamma"}, "1.1.0");
  // The parent of the skills folder also contains the backup root, so leftover staging or rollback
  // folders would show up in the comparison.
  const auto before = snapshot(project_skills().parent_path());
  const ImportSkillsRequest request = decoded(import_request(preview(pack()), {"alpha", "beta"}));
  // The callback receives the position of an entry in the request, here 0 for alpha, so the change
  // lands while the request is under way.
  auto done = import_skills_blocking(request, [&](size_t index) {
    if (index == 0) write_file(pack() / "gamma" / "late.md", "late\n");  // declared, not imported
  });
  EXPECT_EQ(done.error(), "o pack mudou durante a importação; nenhuma alteração foi mantida");
  EXPECT_EQ(snapshot(project_skills().parent_path()), before);
}

// Test builds may vouch for stamps at once: every skill read by the preview
// (or while copied) is then confirmed by its stamps, not read again, and a
// change mid-request (of a size, here) still shows.
TEST_F(Import, StampsConfirmThePackAtTheEnd) {
  set_env("TARVO_TEST_SKILL_TREE_SETTLE_MS", "-60000");
  make_pack({"alpha", "beta", "gamma"});
  const ImportSkillsRequest request = decoded(import_request(preview(pack()), {"alpha", "beta"}));
  auto done = import_skills_blocking(request, [&](size_t index) {
    if (index == 0) write_file(pack() / "gamma" / "notes.md", "notes of gamma, and more\n");  // declared, not imported
  });
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "o pack mudou durante a importação; nenhuma alteração foi mantida");
  // Nothing was installed before this request, so undoing it means an empty skills folder.
  EXPECT_TRUE(snapshot(project_skills()).empty());

  // A new preview accepts the pack as it now is, with gamma's longer notes, and the same two names
  // go through.
  EXPECT_EQ(run(import_request(preview(pack()), {"alpha", "beta"})).value()["imported"], Json::array({"alpha", "beta"}));
  write_file(pack() / "alpha" / "notes.md", "notes of alpha, version two\n");
  make_pack({"alpha", "beta", "gamma"}, "1.1.0");
  EXPECT_EQ(run(import_request(preview(pack()), {"alpha"})).value()["updated"], Json::array({"alpha"}));
  for (const char* name : {"alpha", "beta"}) {
    // alpha was updated and beta was imported just once, so the recorded hash is compared with the
    // installed tree after both kinds of write.
    const auto record = read_skill_import_provenance(project_skills() / name).value();
    EXPECT_EQ(record.installed_tree_sha256, inspect_skill_tree(project_skills() / name)->tree_sha256) << name;
  }
  EXPECT_EQ(preview(pack())["candidates"][0]["updateStatus"], "current");
}

// beta fails after alpha was updated, while its copy is made or once both
// are in place (the pack changed at the end): alpha, its rollback copy and
// the older one set aside are as before the request.
TEST_F(Import, LaterFailureRestoresAnOlderRollbackCopy) {
  const struct {
    const char* what;
    size_t after;                                     // the entry after which
    std::function<void(const stdfs::path&)> change;  // the pack changes
    std::string answer;
  } cases[] = {
      {"beta's copy fails", 0,
       [](const stdfs::path& pack) { stdfs::create_symlink("SKILL.md", pack / "beta" / "alias"); },
       "importação interrompida: beta: skills com links simbólicos precisam ser revisadas manualmente"},
      {"the pack changed when both were copied", 1,
       [this](const stdfs::path& pack) { write_file(pack / "beta" / "late.md", "late\n"); },
       "o pack mudou durante a importação; nenhuma alteração foi mantida"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The first case leaves a link in beta, which would make the next case fail for the wrong
    // reason. Clearing .vund drops the installed and rollback copies as well.
    stdfs::remove_all(pack());
    stdfs::remove_all(project_dir() / ".vund");
    make_pack({"alpha", "beta"});
    imported({"alpha"});
    make_pack({"alpha", "beta"}, "1.1.0");
    imported({"alpha"});  // the 1.0.0 copy is now the rollback copy
    // Three versions now exist: 1.1.0 installed, 1.0.0 as the rollback copy and 1.2.0 in the pack.
    // Updating alpha puts 1.1.0 in the rollback place, so 1.0.0 has to come back when beta fails.
    make_pack({"alpha", "beta"}, "1.2.0");
    const auto before = snapshot(project_skills().parent_path());
    const ImportSkillsRequest request = decoded(import_request(preview(pack()), {"alpha", "beta"}));
    auto done = import_skills_blocking(request, [&](size_t index) {
      if (index == c.after) c.change(pack());
    });
    EXPECT_EQ(done ? "answered as made" : done.error(), c.answer);
    EXPECT_EQ(snapshot(project_skills().parent_path()), before);
  }
}

// A name that the request lists twice is imported once and then found
// there, as if its entries went one by one.
TEST_F(Import, ANameListedTwiceIsImportedThenSkipped) {
  make_pack({"alpha", "beta"});
  // The entries give imported, imported, skipped, so alpha appears in both lists of the answer.
  const Json done = imported({"alpha", "beta", "alpha"});
  EXPECT_EQ(done["imported"], Json::array({"alpha", "beta"}));
  EXPECT_EQ(done["skipped"], Json::array({"alpha"}));
  EXPECT_EQ(read_skill_import_provenance(project_skills() / "alpha")->pack->version, "1.0.0");
}

// A rollback exchanges the installed folder with the rollback copy, so a second one undoes the
// first.
TEST_F(Import, RollbackSwapsBothWays) {
  make_pack({"alpha"});
  imported({"alpha"});
  const Json request{{"scope", "project"}, {"projectPath", project_dir().string()}, {"folderName", "alpha"}};
  // With a single version imported there is nothing to go back to, yet the backup root exists
  // afterwards.
  EXPECT_EQ(call("rollback_vund_skill", request).error(), "a versão anterior não está mais disponível");
  EXPECT_TRUE(stdfs::is_directory(project_dir() / ".vund" / ".tarvo-skill-backups"));

  write_file(pack() / "alpha" / "notes.md", "v2\n");
  make_pack({"alpha"}, "1.1.0");
  imported({"alpha"});
  const auto updated = snapshot(project_skills() / "alpha");
  const stdfs::path previous = skill_backup_paths(project_skills(), "alpha").rollback;
  const auto older = snapshot(previous);

  // The answer names the version that is installed after the swap: 1.0.0 here and 1.1.0 on the
  // second call.
  EXPECT_EQ(call("rollback_vund_skill", request).value(), (Json{{"folderName", "alpha"}, {"version", "1.0.0"}}));
  EXPECT_EQ(snapshot(project_skills() / "alpha"), older);
  EXPECT_EQ(snapshot(previous), updated);
  EXPECT_EQ(call("rollback_vund_skill", request).value(), (Json{{"folderName", "alpha"}, {"version", "1.1.0"}}));
  EXPECT_EQ(snapshot(project_skills() / "alpha"), updated);

  write_file(project_skills() / "alpha" / "notes.md", "edited\n");
  EXPECT_EQ(call("rollback_vund_skill", request).error(),
            "a skill atual tem alterações locais; elas foram preservadas e a reversão foi cancelada");
  // Restores the exact bytes of 1.1.0, so the current skill passes its check and the next refusal
  // can only concern the previous version.
  write_file(project_skills() / "alpha" / "notes.md", "v2\n");
  write_file(previous / "extra", "x");
  EXPECT_EQ(call("rollback_vund_skill", request).error(),
            "a versão anterior foi alterada; ela foi preservada e a reversão foi cancelada");
}

// An update's record that cannot be read is never guessed at: the rollback
// is refused with its name, and nothing in the backup root moves (the
// staging folder it could name included) until it is dealt with.
TEST_F(Import, ADamagedUpdateRecordStopsTheRollbackAndMovesNothing) {
  make_pack({"alpha"});
  imported({"alpha"});
  write_file(pack() / "alpha" / "notes.md", "v2\n");
  make_pack({"alpha"}, "1.1.0");
  imported({"alpha"});
  const SkillBackupFolder names = skill_backup_folder(project_skills());
  // The name carries the digest of this skills folder, which ties the record to the folder being
  // rolled back.
  const std::string record = std::string(kUpdateRecordPrefix) + names.folder_digest + "-4242-17";
  // Without a damaged record the next operation would clear this folder, as the end of the test
  // shows.
  write_file(names.root / ".stage-4242-18" / "SKILL.md", "older\n");
  const Json request{{"scope", "project"}, {"projectPath", project_dir().string()}, {"folderName", "alpha"}};
  // The first text has no end line, the second has an entry starting with zz, and the third has a
  // different number in its heading. All three must be treated alike.
  for (const std::string damaged : {"tarvo skill update 1\n", "tarvo skill update 1\nzz 00 00 1 2\nend\n",
                                    "tarvo skill update 2\nend\n"}) {
    write_file(names.root / record, damaged);
    // Taken with the damaged record in place, so the record itself must survive the refusal too.
    const auto before = snapshot(project_dir() / ".vund");
    EXPECT_EQ(call("rollback_vund_skill", request).error(),
              std::string(kUpdateRecordDamaged) + names.root.string() + " (" + record + ")")
        << damaged;
    EXPECT_EQ(snapshot(project_dir() / ".vund"), before) << damaged;
  }
  stdfs::remove(names.root / record);
  // With the record gone the same request succeeds and also clears the staging folder that was
  // held back.
  EXPECT_EQ(call("rollback_vund_skill", request).value(), (Json{{"folderName", "alpha"}, {"version", "1.0.0"}}));
  EXPECT_FALSE(stdfs::exists(names.root / ".stage-4242-18"));
}

TEST_F(Import, RollbackRefusals) {
  auto ask = [&](const std::string& name) {
    return call("rollback_vund_skill",
                Json{{"scope", "project"}, {"projectPath", project_dir().string()}, {"folderName", name}});
  };
  // No skill is installed yet, and the answer is still about the name, so names are checked before
  // any folder is looked for.
  for (const std::string& name : std::vector<std::string>{"..", "", std::string(101, 'a'), " alpha"}) {
    EXPECT_EQ(ask(name).error(), "nome de pasta de skill inválido") << name;
  }
  // Written straight into the skills folder, so it has no import record and counts as the user's
  // own skill.
  make_skill(project_skills(), "plain", "Plain");
  EXPECT_EQ(ask("plain").error(), "não há uma skill importada com rollback disponível");
  // remove deletes a folder only when it is empty, so this also shows that the refused call left
  // nothing inside. The link below then takes its name.
  stdfs::remove(project_dir() / ".vund" / ".tarvo-skill-backups");  // made by the call above
  stdfs::create_directory_symlink(root(), project_dir() / ".vund" / ".tarvo-skill-backups");
  EXPECT_EQ(ask("plain").error(), "a pasta de rollback das skills não é uma pasta local segura");
}

}  // namespace
}  // namespace tarvo::skills
