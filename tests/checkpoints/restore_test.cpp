#include "checkpoints/restore.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <sstream>

#include "checkpoint_env.h"
#include "checkpoints/inspect.h"
#include "checkpoints/messages.h"
#include "support/store_key.h"
#include "testlib/growth.h"
#include "testlib/own_mounts.h"

namespace tarvo::checkpoints {
namespace {

namespace stdfs = std::filesystem;

using testing::CheckpointTest;
using V = std::vector<std::string>;

class RestoreTest : public CheckpointTest {
 protected:
  Result<CheckpointRestore> restore(const std::string& id, std::optional<V> paths = std::nullopt) {
    return restore_in(data_dir(), project(), id, paths);
  }
  size_t diff_size(const std::string& id) { return diff_in(data_dir(), project(), id).value().files.size(); }
};

// What a restore kept instead of restoring or removing, as path -> reason.
std::map<std::string, std::string> kept(const CheckpointRestore& r) {
  std::map<std::string, std::string> out;
  const Json answer = kCheckpointRestore.encode(r);
  if (answer.contains("skipped")) {
    for (const auto& s : answer["skipped"]) out[s["path"].get<std::string>()] = s["reason"].get<std::string>();
  }
  return out;
}

TEST_F(RestoreTest, RestoringEverythingLeavesAnEmptyDiff) {
  put("old.txt", "old\n");
  put("edit.txt", "v1");
  put("gone/deep.txt", "deep");
  const auto c = must_capture();
  stdfs::rename(project_dir() / "old.txt", project_dir() / "new.txt");
  put("edit.txt", "v2");
  stdfs::remove_all(project_dir() / "gone");
  put("added/fresh.txt", "fresh");

  auto r = restore(c.id).value();
  EXPECT_EQ(kCheckpointRestore.encode(r).dump(), R"({"checkpointId":")" + c.id +
                                        R"(","restored":["edit.txt","gone/deep.txt","old.txt"],)"
                                        R"("removed":["added/fresh.txt","new.txt"]})");
  EXPECT_EQ(read_file(project_dir() / "edit.txt"), "v1");
  EXPECT_EQ(read_file(project_dir() / "gone/deep.txt"), "deep");
  EXPECT_FALSE(stdfs::exists(project_dir() / "new.txt"));
  EXPECT_TRUE(stdfs::is_directory(project_dir() / "added"));  // folders stay
  EXPECT_EQ(diff_size(c.id), 0u);
  EXPECT_EQ(list_in(data_dir(), project(), std::nullopt).value().size(), 1u);  // no new checkpoint
}

TEST_F(RestoreTest, SelectionByPath) {
  put("a.txt", "a1");
  put("b.txt", "b1");
  const auto c = must_capture();
  put("a.txt", "a2");
  put("b.txt", "b2");

  auto none = restore(c.id, V{}).value();
  EXPECT_TRUE(none.restored.empty());
  EXPECT_TRUE(none.removed.empty());

  auto one = restore(c.id, V{"./a.txt", "a.txt", "unchanged.txt"}).value();
  EXPECT_EQ(one.restored, V{"a.txt"});
  EXPECT_EQ(read_file(project_dir() / "a.txt"), "a1");
  EXPECT_EQ(read_file(project_dir() / "b.txt"), "b2");
}

TEST_F(RestoreTest, AnInvalidPathChangesNothing) {
  put("a.txt", "a1");
  const auto c = must_capture();
  put("a.txt", "a2");
  put("new.txt", "n");
  EXPECT_EQ(restore(c.id, V{"a.txt", "new.txt", "../etc"}).error(), "O caminho precisa ficar dentro do projeto.");
  EXPECT_EQ(restore(c.id, V{"/abs"}).error(), "Caminho de arquivo inválido.");
  EXPECT_EQ(restore("unknown", V{"../etc"}).error(), "Checkpoint não encontrado para este projeto.");
  EXPECT_EQ(read_file(project_dir() / "a.txt"), "a2");
  EXPECT_TRUE(stdfs::exists(project_dir() / "new.txt"));
}

TEST_F(RestoreTest, CheckoutsNameAtMost200Paths) {
  for (int i = 0; i < 450; ++i) put("f/" + std::to_string(i) + ".txt", "v1");
  const auto c = must_capture();
  for (int i = 0; i < 450; ++i) put("f/" + std::to_string(i) + ".txt", "v2");
  const auto log = log_git_runs();

  auto r = restore(c.id).value();
  EXPECT_EQ(r.restored.size(), 450u);
  std::istringstream lines(read_file(log));
  std::vector<size_t> batch_sizes;
  for (std::string line; std::getline(lines, line);) {
    const std::string marker = "--literal-pathspecs checkout " + c.commit + " -- ";
    const auto at = line.find(marker);
    if (at == std::string::npos) continue;
    std::istringstream names(line.substr(at + marker.size()));
    size_t n = 0;
    for (std::string name; names >> name;) ++n;
    batch_sizes.push_back(n);
  }
  EXPECT_EQ(batch_sizes, (std::vector<size_t>{200, 200, 50}));
  EXPECT_EQ(read_file(project_dir() / "f/449.txt"), "v1");
  EXPECT_EQ(diff_size(c.id), 0u);
}

TEST_F(RestoreTest, RestoringManyChosenPathsCostsTimeInProportionToThem) {
  // Each path chosen must not be sought among every change, nor each
  // change among every path chosen.
  put("keep.txt", "k");
  const auto c = must_capture();
  const auto cost = [&](size_t files) {
    V paths;
    for (size_t i = 0; i < files; ++i) {
      paths.push_back("generated/output-of-a-build-step-" + std::to_string(1'000'000 + i) + ".txt");
      put(paths.back(), "x");
    }
    const double start = tarvo::testing::cpu_seconds();
    const auto r = restore(c.id, paths);
    const double spent = tarvo::testing::cpu_seconds() - start;
    EXPECT_TRUE(r && r->removed.size() == files);
    return spent;
  };
  constexpr size_t kSmall = 500;
  constexpr size_t kGrowth = 16;
  tarvo::testing::expect_proportional_growth(cost, kSmall, kGrowth);
}

TEST_F(RestoreTest, AddedFileAlreadyGoneCountsAsRemoved) {
  put("a.txt", "a");
  const auto c = must_capture();
  put("tmp/added.txt", "x");
  ASSERT_EQ(diff_size(c.id), 1u);  // the private index now holds it
  stdfs::remove_all(project_dir() / "tmp");
  // The staging of the restore itself drops it again, so nothing is listed.
  EXPECT_TRUE(restore(c.id).value().removed.empty());
}

TEST_F(RestoreTest, AddedFolderIsNotDeleted) {
  put("a.txt", "a");
  const auto c = must_capture();
  put("a.txt", "b");
  stdfs::create_directories(project_dir() / "dir");
  stdfs::create_symlink("dir", project_dir() / "link");  // an added entry that is a link to a folder
  auto r = restore(c.id);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->removed, V{"link"});
  EXPECT_TRUE(stdfs::is_directory(project_dir() / "dir"));  // the link went, not its target
  EXPECT_EQ(read_file(project_dir() / "a.txt"), "a");
}

TEST_F(RestoreTest, RemovalNeverLeavesTheProject) {
  // The checkpoint holds "inner" as a link to a folder outside the project;
  // since then "inner" became a real folder with a new file in it. Putting
  // the link back would lose that folder, and the added "inner/victim.txt"
  // would then name the file outside: the folder is kept whole instead.
  const stdfs::path outside = root() / "outside";
  write_file(outside / "victim.txt", "keep me");
  put("a.txt", "a");
  stdfs::create_symlink(outside, project_dir() / "inner");
  const auto c = must_capture();
  stdfs::remove(project_dir() / "inner");
  put("inner/victim.txt", "inside");

  auto r = restore(c.id);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->restored.empty());
  EXPECT_TRUE(r->removed.empty());
  EXPECT_EQ(read_file(outside / "victim.txt"), "keep me");
  EXPECT_EQ(read_file(project_dir() / "inner/victim.txt"), "inside");
  EXPECT_EQ(kept(*r).count("inner"), 1u);
}

TEST_F(RestoreTest, AProjectFolderReplacedByALinkIsNotRestoredThrough) {
  // The project folder moved away and a link to another folder took its
  // name: the restore must not write into, or remove from, that folder.
  put("a.txt", "a");
  const auto c = must_capture();
  put("a.txt", "changed");
  const stdfs::path elsewhere = root() / "elsewhere";
  write_file(elsewhere / "a.txt", "theirs");
  write_file(elsewhere / "extra.txt", "theirs");
  stdfs::rename(project_dir(), root() / "moved");
  stdfs::create_directory_symlink(elsewhere, project_dir());

  auto r = restore(c.id);
  EXPECT_EQ(r ? std::string("restored") : r.error(), kProjectFolderReplaced);
  EXPECT_EQ(read_file(elsewhere / "a.txt"), "theirs");
  EXPECT_EQ(read_file(elsewhere / "extra.txt"), "theirs");
  EXPECT_EQ(read_file(root() / "moved" / "a.txt"), "changed");

  // Put back, the folder is restored as before.
  stdfs::remove(project_dir());
  stdfs::rename(root() / "moved", project_dir());
  r = restore(c.id);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(read_file(project_dir() / "a.txt"), "a");
}

TEST_F(RestoreTest, TheCapturedFolderIsKnownByWhatItIsNotByItsPath) {
  // The project is opened through a link, as users do. Led since to the
  // same folder mounted again elsewhere, the restore goes ahead; led to
  // another folder holding the same names, it touches nothing.
  const stdfs::path real = root() / "real";
  const stdfs::path other = root() / "other";
  const stdfs::path mirror = root() / "mirror";
  stdfs::create_directories(real);
  stdfs::remove(project_dir());
  stdfs::create_directory_symlink(real, project_dir());
  put("a.txt", "a");
  const auto c = must_capture();
  put("a.txt", "changed");
  write_file(other / "a.txt", "theirs");
  stdfs::create_directories(mirror);
  const auto lead_to = [&](const stdfs::path& folder) {
    stdfs::remove(project_dir());
    stdfs::create_directory_symlink(folder, project_dir());
  };
  const auto answer = [&] {
    auto r = restore(c.id);
    return r ? std::string("restored") : r.error();
  };

  lead_to(other);
  EXPECT_EQ(answer(), kProjectFolderReplaced);
  EXPECT_EQ(read_file(other / "a.txt"), "theirs");
  // Moved away, the captured folder has no names left to vouch for the one
  // the path leads to (a folder made since may have its inode number).
  const stdfs::path moved = root() / "moved";
  stdfs::rename(real, moved);
  lead_to(moved);
  EXPECT_EQ(answer(), kProjectFolderReplaced);
  EXPECT_EQ(read_file(moved / "a.txt"), "changed");
  stdfs::rename(moved, real);
  lead_to(mirror);
  const std::string mounted = tarvo::testing::with_own_mounts([&]() -> std::string {
    if (::mount(real.c_str(), mirror.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return std::string("skip: cannot mount: ") + std::strerror(errno);
    }
    return answer();
  });
  if (mounted.starts_with("skip: ")) GTEST_SKIP() << mounted.substr(6);
  EXPECT_EQ(mounted, "restored");
  EXPECT_EQ(read_file(real / "a.txt"), "a");
}

TEST_F(RestoreTest, AFileIgnoredAtCaptureIsNeverRemoved) {
  put(".gitignore", "tmp/\n.env\n");
  put(".env", "SECRET=1");
  put("a.txt", "a");
  const auto c = must_capture();
  put(".gitignore", "tmp/\n");  // the user drops the line: .env now looks added
  put("fresh.txt", "x");

  auto r = restore(c.id);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(read_file(project_dir() / ".env"), "SECRET=1");
  EXPECT_EQ(read_file(project_dir() / ".gitignore"), "tmp/\n.env\n");
  EXPECT_FALSE(stdfs::exists(project_dir() / "fresh.txt"));
  EXPECT_EQ(r->restored, V{".gitignore"});
  EXPECT_EQ(r->removed, V{"fresh.txt"});
  EXPECT_EQ(kept(*r), (std::map<std::string, std::string>{
                          {".env", "Arquivo ignorado pelas regras do checkpoint; não foi removido."}}));
  EXPECT_EQ(diff_size(c.id), 0u);
}

TEST_F(RestoreTest, AFileIgnoredOnlyByTheGlobalExcludesSurvivesTheirChange) {
  const stdfs::path global = stdfs::path(std::getenv("XDG_CONFIG_HOME")) / "git" / "ignore";
  write_file(global, "*.local\n");
  put("settings.local", "mine");
  put("cache.local/a", "deep");
  put("a.txt", "a");
  const auto c = must_capture();
  write_file(global, "");  // the rule goes: both now look added
  put("fresh.txt", "x");

  auto r = restore(c.id);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(read_file(project_dir() / "settings.local"), "mine");
  EXPECT_EQ(read_file(project_dir() / "cache.local/a"), "deep");
  EXPECT_EQ(r->removed, V{"fresh.txt"});
  const std::string reason = "Arquivo que já existia fora do checkpoint quando ele foi criado; não foi removido.";
  EXPECT_EQ(kept(*r), (std::map<std::string, std::string>{{"cache.local/a", reason}, {"settings.local", reason}}));
}

// Only what existed is recorded: a folder whose files were all ignored
// does not cover a file put in it after the capture.
TEST_F(RestoreTest, AFileAddedSinceBesideIgnoredOnesIsRemoved) {
  const stdfs::path global = stdfs::path(std::getenv("XDG_CONFIG_HOME")) / "git" / "ignore";
  write_file(global, "*.local\n");
  put("cache/a.local", "mine");
  put("a.txt", "a");
  const auto c = must_capture();
  write_file(global, "");
  put("cache/new.txt", "x");

  auto r = restore(c.id);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(read_file(project_dir() / "cache/a.local"), "mine");
  EXPECT_FALSE(stdfs::exists(project_dir() / "cache/new.txt"));
  EXPECT_EQ(r->removed, V{"cache/new.txt"});
  const std::string reason = "Arquivo que já existia fora do checkpoint quando ele foi criado; não foi removido.";
  EXPECT_EQ(kept(*r), (std::map<std::string, std::string>{{"cache/a.local", reason}}));
}

TEST_F(RestoreTest, ALargeFileLeftOutOfTheCheckpointSurvivesShrinking) {
  put("big.bin", std::string(5 * 1024 * 1024 + 1, 'b'));
  put("a.txt", "a");
  const auto c = must_capture();
  ASSERT_EQ(c.skipped_large_files, V{"big.bin"});
  put("big.bin", "small now");

  auto r = restore(c.id);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(read_file(project_dir() / "big.bin"), "small now");
  EXPECT_TRUE(r->removed.empty());
  EXPECT_EQ(kept(*r), (std::map<std::string, std::string>{
                          {"big.bin", "Arquivo grande que ficou fora do checkpoint; não foi removido."}}));
}

TEST_F(RestoreTest, NamesThatAreNotUtf8AreRestoredAndRemovedByTheirBytes) {
  const std::string shown = "bad\xEF\xBF\xBD.txt";  // what both names below look like
  put(shown, "checkpointed");
  put("mod\xFF.txt", "v1");
  const auto c = must_capture();
  put("bad\xFF.txt", "added since");
  put("mod\xFF.txt", "v2");

  auto r = restore(c.id);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_FALSE(stdfs::exists(project_dir() / "bad\xFF.txt"));
  EXPECT_EQ(read_file(project_dir() / shown), "checkpointed");
  EXPECT_EQ(read_file(project_dir() / "mod\xFF.txt"), "v1");
  EXPECT_EQ(r->restored, V{"mod\xEF\xBF\xBD.txt"});
  EXPECT_EQ(r->removed, V{shown});
  EXPECT_EQ(diff_size(c.id), 0u);
}

TEST_F(RestoreTest, APartialRestoreRefusesADisplayNameOfSeveralFiles) {
  put("\xFF.txt", "checkpointed");
  put("a.txt", "a");
  const auto c = must_capture();
  put("\xFF.txt", "changed");
  put("\xFE.txt", "new work");

  auto r = restore(c.id, V{"\xEF\xBF\xBD.txt"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(),
            "Mais de um arquivo aparece com este nome; restaure todos os arquivos de uma vez para não trocar um pelo "
            "outro: \xEF\xBF\xBD.txt");
  EXPECT_EQ(read_file(project_dir() / "\xFF.txt"), "changed");
  EXPECT_EQ(read_file(project_dir() / "\xFE.txt"), "new work");
}

// The checkpoint knows only whether a file runs; who may read it is the
// file's own: a private file put back stays private, and one made runnable
// again runs for whoever may read it.
TEST_F(RestoreTest, ARestoredFileIsNeverMadeReadableByMoreThanBefore) {
  put("secret.env", "TOKEN=1\n");
  put("run.sh", "echo one\n");
  stdfs::permissions(project_dir() / "run.sh", stdfs::perms(0755));
  const auto c = must_capture();
  put("secret.env", "TOKEN=2\n");
  stdfs::permissions(project_dir() / "secret.env", stdfs::perms(0600));
  put("run.sh", "echo two\n");
  stdfs::permissions(project_dir() / "run.sh", stdfs::perms(0644));

  auto r = restore(c.id);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->restored, (V{"run.sh", "secret.env"}));
  EXPECT_EQ(read_file(project_dir() / "secret.env"), "TOKEN=1\n");
  struct stat st;
  ASSERT_EQ(::stat((project_dir() / "secret.env").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat((project_dir() / "run.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(RestoreTest, AFileThatBecameAFolderIsNotRestoredOverIt) {
  put("x", "a file");
  put("y", "another file");
  put("a.txt", "a");
  const auto c = must_capture();
  stdfs::remove(project_dir() / "x");
  put("x/new.txt", "new");
  put("x/run.log", "excluded");
  put("x/huge.bin", std::string(5 * 1024 * 1024 + 1, 'h'));
  stdfs::remove(project_dir() / "y");
  stdfs::create_directory(project_dir() / "y");  // empty: nothing to lose
  put("a.txt", "b");

  auto r = restore(c.id);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(read_file(project_dir() / "x/new.txt"), "new");
  EXPECT_EQ(read_file(project_dir() / "x/run.log"), "excluded");
  EXPECT_TRUE(stdfs::exists(project_dir() / "x/huge.bin"));
  EXPECT_EQ(read_file(project_dir() / "y"), "another file");
  EXPECT_EQ(read_file(project_dir() / "a.txt"), "a");
  EXPECT_EQ(r->restored, (V{"a.txt", "y"}));
  EXPECT_TRUE(r->removed.empty());
  EXPECT_EQ(kept(*r), (std::map<std::string, std::string>{
                          {"x", "Uma pasta com conteúdo ocupa agora o lugar deste arquivo; a pasta foi mantida e o "
                                "arquivo não foi restaurado."}}));
}

TEST_F(RestoreTest, AFileWhereAFolderWasIsRemovedFirstOrKept) {
  put("d/a.txt", "a");
  put("e/b.txt", "b");
  const auto c = must_capture();
  stdfs::remove_all(project_dir() / "d");
  put("d", "added since");  // removed by the restore, then d/a.txt comes back
  stdfs::remove_all(project_dir() / "e");
  put("e", std::string(5 * 1024 * 1024 + 1, 'e'));  // never captured: kept

  auto r = restore(c.id);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(read_file(project_dir() / "d/a.txt"), "a");
  EXPECT_EQ(stdfs::file_size(project_dir() / "e"), 5u * 1024 * 1024 + 1);
  EXPECT_EQ(r->restored, V{"d/a.txt"});
  EXPECT_EQ(r->removed, V{"d"});
  EXPECT_EQ(kept(*r), (std::map<std::string, std::string>{
                          {"e/b.txt", "Um arquivo ocupa agora o lugar da pasta deste arquivo; ele foi mantido e este "
                                      "arquivo não foi restaurado."}}));

  // Asked for alone, the path below a kept file is skipped the same way.
  put("d/a.txt", "changed");
  r = restore_in(data_dir(), project(), c.id, V{"e/b.txt", "d/a.txt"});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->restored, V{"d/a.txt"});
  EXPECT_EQ(kept(*r).count("e/b.txt"), 1u);
  EXPECT_EQ(stdfs::file_size(project_dir() / "e"), 5u * 1024 * 1024 + 1);
}

TEST_F(RestoreTest, TheDataFolderInsideTheProjectIsLeftOut) {
  // A project opened at the home folder holds the default data folder.
  const stdfs::path data = project_dir() / ".local" / "share" / "app";
  put("a.txt", "1");
  auto first = create_turn_checkpoint(data, CaptureRequest{project(), std::nullopt, "um", std::nullopt});
  ASSERT_TRUE(first.has_value()) << first.error();
  put("a.txt", "2");
  auto second = create_turn_checkpoint(data, CaptureRequest{project(), std::nullopt, "dois", std::nullopt});
  ASSERT_TRUE(second.has_value()) << second.error();
  const stdfs::path git = data / "checkpoints" / store_key(project()) / "git";
  auto tree = [&](const std::string& commit) {
    process::RunOptions options;
    options.spawn.argv = {"git", "--git-dir", git.string(), "ls-tree", "-r", "--name-only", commit};
    return process::run_bounded(options, process::deadline_in(std::chrono::seconds(60))).value().out;
  };
  EXPECT_EQ(tree(first->commit), "a.txt\n");
  EXPECT_EQ(tree(second->commit), "a.txt\n");

  auto r = restore_in(data, project(), first->id, std::nullopt);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->restored, V{"a.txt"});
  EXPECT_TRUE(r->removed.empty());
  EXPECT_EQ(read_file(project_dir() / "a.txt"), "1");
  EXPECT_EQ(list_in(data, project(), std::nullopt).value().size(), 2u);
  EXPECT_TRUE(diff_in(data, project(), second->id).has_value());
}

}  // namespace
}  // namespace tarvo::checkpoints

namespace tarvo::checkpoints {
namespace {

// A file the checkpoint left out (ignored then) is kept when it looks added
// since; a record of left-out paths that cannot be read, was cut short or
// is gone fails the restore instead of passing for an empty or shorter one,
// which would delete that file.
TEST_F(RestoreTest, AnUnreadableLeftOutRecordFailsTheRestoreAndDeletesNothing) {
  put(".gitignore", "other.env\nsecret.env\n");
  put("other.env", "KEY=0");
  put("secret.env", "KEY=1");
  const auto c = must_capture();
  put(".gitignore", "");
  const stdfs::path record = store_dir() / "left-out" / c.id;
  ASSERT_TRUE(stdfs::is_regular_file(record));

  auto kept_one = restore(c.id, V{"secret.env"}).value();
  EXPECT_EQ(kept(kept_one), (std::map<std::string, std::string>{{"secret.env", std::string(kKeptLeftOut)}}));

  const std::map<std::string, std::function<void()>> damages = {
      {"a folder", [&] { stdfs::create_directory(record); }},
      {"cut to nothing", [&] { write_file(record, ""); }},
      {"cut within its path", [&] { write_file(record, std::string("other.env") + '\0' + "secret.e"); }},
      {"cut after a path", [&] { write_file(record, std::string("other.env") + '\0'); }},
      {"deleted whole", [] {}},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0); }},
      {"a link", [&] {
         write_file(root() / "elsewhere", std::string("secret.env") + '\0');
         stdfs::create_symlink(root() / "elsewhere", record);
       }},
  };
  for (const auto& [name, damage] : damages) {
    SCOPED_TRACE(name);
    stdfs::remove_all(record);
    damage();
    auto r = restore(c.id, V{"secret.env"});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().starts_with(kLeftOutUnreadable)) << r.error();
    EXPECT_EQ(read_file(project_dir() / "secret.env"), "KEY=1");
  }
}

// A checkpoint listed before captures counted what they left out may have
// had nothing to record: its missing record still reads as none.
TEST_F(RestoreTest, AnOlderCheckpointWithoutARecordLeftNothingOut) {
  put("kept.txt", "kept");
  const auto c = must_capture();
  const stdfs::path list_file = store_dir() / "checkpoints.json";
  Json list = json::parse_json_strict(read_file(list_file)).value();
  ASSERT_EQ(list["checkpoints"][0]["leftOutCount"], 0);
  list["checkpoints"][0].erase("leftOutCount");
  write_file(list_file, list.dump());
  put("added.txt", "new");

  auto r = restore(c.id);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->removed, V{"added.txt"});
}

}  // namespace
}  // namespace tarvo::checkpoints
