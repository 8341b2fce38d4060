/*
 * Saves, renames and deletes entries of a project folder and checks the exact answer as well as
 * the disk, since a refused edit must leave the files as they were. The tests call the three edit
 * functions directly, with the root as text and a path relative to it. Another program's write is
 * played by a hook that runs in the middle of a save, and a full disk by a limit on file size.
 * Mounts and withheld permissions are set up through helpers that run a callback and bring its
 * answer back as a string; one that begins with "skip: " means the system did not allow the setup,
 * and the test is skipped.
 */
#include "files/edits.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files/paths.h"
#include "support/fd.h"
#include "support/fs.h"
#include "support/text.h"
#include "testlib/file_size_limit.h"
#include "testlib/own_mounts.h"
#include "testlib/race.h"
#include "testlib/test_env.h"

namespace tarvo::files {
namespace {

namespace stdfs = std::filesystem;

class EditsTest : public testing::TempEnvTest {
 protected:
  std::string root_text() const { return project_dir().string(); }
  stdfs::path at(const std::string& relative) const { return project_dir() / relative; }
  void put(const std::string& relative, const std::string& body = "x") { write_file(at(relative), body); }
  // Asks about the name itself, not what a link leads to, so a dangling link exists here. With the
  // error code a missing name gives false instead of an exception.
  bool exists(const stdfs::path& p) const {
    std::error_code ec;
    return stdfs::exists(stdfs::symlink_status(p, ec));
  }
  // Unsorted, so it suits comparisons with a single expected name. Hidden names are included,
  // which is how a forgotten temporary is noticed.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : stdfs::directory_iterator(project_dir())) found.push_back(entry.path().filename());
    return found;
  }
};

TEST_F(EditsTest, SaveReplacesTheContentKeepingTheMode) {
  // Longer than the new text, so an old tail left behind would show.
  put("notes.md", "a much longer first text");
  // 0640 differs from the 0644 a new file gets under the usual umask, so a replacement that did
  // not copy the mode would be caught.
  stdfs::permissions(at("notes.md"), stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::group_read);
  struct stat before;
  ASSERT_EQ(::stat(at("notes.md").c_str(), &before), 0);
  ASSERT_TRUE(write_project_file(root_text(), "notes.md", "short"));
  EXPECT_EQ(read_file(at("notes.md")), "short");
  struct stat after;
  ASSERT_EQ(::stat(at("notes.md").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
}

// The agent writes the file after the save looked at it, while the new text
// waits to be renamed over it: the agent's text stays, the save answers that
// the file changed, and its temporary is gone.
// The project folder deleted or moved away while it is open: every edit
// says so, and once the folder is back the same edits work again.
TEST_F(EditsTest, EditsInAProjectFolderThatIsGoneSayItIsGoneAndWorkWhenItIsBack) {
  write_file(project_dir() / "a.txt", "a");
  const std::string root = project_dir().string();
  // Qualified because the local string `root` hides the fixture's method of that name.
  const stdfs::path away = TempEnvTest::root() / "away";
  stdfs::rename(project_dir(), away);
  EXPECT_EQ(write_project_file(root, "a.txt", "b", "a").error(), kProjectUnreachable);
  EXPECT_EQ(rename_project_entry(root, "a.txt", "b.txt").error(), kProjectUnreachable);
  EXPECT_EQ(delete_project_entry(root, "a.txt", false).error(), kProjectUnreachable);
  // None of the refused edits followed the folder to its new place.
  EXPECT_EQ(read_file(away / "a.txt"), "a");
  stdfs::rename(away, project_dir());
  ASSERT_TRUE(write_project_file(root, "a.txt", "b", "a").has_value());
  EXPECT_EQ(read_file(project_dir() / "a.txt"), "b");
}

TEST_F(EditsTest, AWriteBetweenTheSavesLookAndItsRenameIsKept) {
  put("notes.md", "v0");
  // Runs inside the save, after the file was found to hold "v0". Naming the right text is
  // therefore not enough: the save has to look again before it renames.
  const testing::RaceAt agent(test_hooks::Race::file_save, [&] { put("notes.md", "theirs"); });
  const auto saved = write_project_file(root_text(), "notes.md", "mine", "v0");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), kChangedOnDisk);
  EXPECT_EQ(read_file(at("notes.md")), "theirs");
  // The new text was already waiting in a temporary, which a refused save must take away.
  EXPECT_EQ(names(), std::vector<std::string>{"notes.md"});
}

// A file the agent renamed over the name in that window is another file,
// even with the text the editor named (and its own permission bits): it
// stays, whether or not the save named a text.
TEST_F(EditsTest, AFileRenamedOverTheNameBetweenTheSavesLookAndItsRenameIsKept) {
  // The list type is spelled out because a string literal and nullopt have no common type to
  // deduce.
  for (const auto expected : std::initializer_list<std::optional<std::string_view>>{"v0", std::nullopt}) {
    put("notes.md", "v0");
    const testing::RaceAt agent(test_hooks::Race::file_save, [&] {
      // The same text as the file it replaces, so comparing contents cannot reveal the change;
      // only the identity of the file can.
      put("agent.tmp", "v0");
      // 0600 marks the agent's file. Both files read "v0", so the mode checked below tells which
      // of them survived.
      stdfs::permissions(at("agent.tmp"), stdfs::perms::owner_read | stdfs::perms::owner_write);
      stdfs::rename(at("agent.tmp"), at("notes.md"));
    });
    const auto saved = write_project_file(root_text(), "notes.md", "mine", expected);
    ASSERT_FALSE(saved) << expected.has_value();
    EXPECT_EQ(saved.error(), kChangedOnDisk);
    EXPECT_EQ(read_file(at("notes.md")), "v0");
    EXPECT_EQ(stdfs::status(at("notes.md")).permissions(), stdfs::perms::owner_read | stdfs::perms::owner_write);
    EXPECT_EQ(names(), std::vector<std::string>{"notes.md"});
  }
}

// A killed save leaves its hidden temporary in the project (seen by git
// status); the next save of that file removes the old ones, and nothing else.
TEST_F(EditsTest, ASaveRemovesTheOldTemporariesOfKilledSavesOfTheSameFile) {
  put("notes.md", "old");
  // The full pattern: a dot, the file's name, a number, 16 hex digits and .tmp. It is made old
  // below, so it is the one to go.
  const std::string killed = ".notes.md.4242.0123456789abcdef.tmp";
  // Each is spared for its own reason: the first is recent, the second belongs to another file,
  // the third lacks the number and the digits, and the last lacks the leading dot.
  const std::vector<std::string> kept = {".notes.md.4242.fedcba9876543210.tmp",  // young: a save running now
                                         ".other.md.4242.0123456789abcdef.tmp", ".notes.md.tmp", "notes.md.4242.tmp"};
  put(killed);
  for (const auto& name : kept) put(name);
  testing::backdate(at(killed));
  // Starts at 1 to keep the first one recent. The others are made old, so that only their names
  // protect them.
  for (size_t i = 1; i < kept.size(); ++i) testing::backdate(at(kept[i]));
  ASSERT_TRUE(write_project_file(root_text(), "notes.md", "new"));
  EXPECT_FALSE(exists(at(killed)));
  for (const auto& name : kept) EXPECT_TRUE(exists(at(name))) << name;
  EXPECT_EQ(read_file(at("notes.md")), "new");
}

// A name may take all 255 bytes a folder entry allows; the temporary beside
// it shortens its copy of the name (at a character's edge) to fit, and the
// next save still knows a killed one's temporary for its own.
TEST_F(EditsTest, AFileWithTheLongestNameIsSavedAndItsTemporariesKnown) {
  // From 61 bytes in steps of two the loop stops at 251, the first size not below 250, and ".md"
  // makes 254. The plain name is 252 + 3 = 255 bytes. With two-byte characters, a cut made by
  // bytes alone could split one and leave invalid UTF-8.
  std::string accented = std::string(61, 'n');
  while (accented.size() < 250) accented += "\xC3\xA9";  // "é"
  for (const std::string& name : {std::string(252, 'n') + ".md", accented + ".md"}) {
    put(name, "old");
    ASSERT_TRUE(write_project_file(root_text(), name, "new")) << name.size();
    EXPECT_EQ(read_file(at(name)), "new");
    // One entry: the save's own temporary is gone.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(project_dir()), stdfs::directory_iterator()), 1);
    // Keeps the count above at one for the next name.
    stdfs::remove(at(name));

    // Asks for a temporary's name directly, since the save has already removed the one it used.
    const std::string temporary = fs::temp_sibling(at(name)).filename().native();
    EXPECT_LE(temporary.size() + 1, 255u);  // with the dot that hides it
    EXPECT_TRUE(text::is_valid_utf8(temporary));
    EXPECT_TRUE(fs::is_temp_sibling(temporary, name));
    // A shortened name must still not be taken for that of a different file which merely begins
    // and ends alike.
    EXPECT_FALSE(fs::is_temp_sibling(temporary, "n.md"));
  }
}

TEST_F(EditsTest, ASaveThatDoesNotFitLeavesTheOldText) {
  // The old text, 24011 bytes, is below the limit of 30000 and the new one, 48011 bytes, is above
  // it, so only the save can hit the limit.
  const std::string old_text(24011, 'o');
  put("notes.md", old_text);
  Status saved;
  {
    // In force until the block closes, so the checks and the second save below run without it.
    const testing::FileSizeLimit full(30000);  // the disk fills part way through the new text
    saved = write_project_file(root_text(), "notes.md", std::string(48011, 'n'));
  }
  ASSERT_FALSE(saved.has_value());
  // A file size limit is reported as EFBIG, 27 on Linux, where a disk that is really full would
  // give ENOSPC.
  EXPECT_EQ(saved.error(), "Não foi possível salvar o arquivo: File too large (os error 27)");
  EXPECT_EQ(read_file(at("notes.md")), old_text);
  // A text that fits is saved.
  EXPECT_TRUE(write_project_file(root_text(), "notes.md", "short"));
  EXPECT_EQ(read_file(at("notes.md")), "short");
}

TEST_F(EditsTest, AFileWithOtherHardLinksIsNotSaved) {
  put("notes.md", "old");
  // A second name for the same file. Renaming a new file over notes.md would leave other.md with
  // the old text, so the save is refused.
  ASSERT_EQ(::link(at("notes.md").c_str(), at("other.md").c_str()), 0);
  const auto saved = write_project_file(root_text(), "notes.md", "new");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(),
            "Não foi possível salvar o arquivo: o arquivo tem outros nomes (links físicos), que continuariam com o "
            "texto antigo.");
  EXPECT_EQ(read_file(at("notes.md")), "old");
  EXPECT_EQ(read_file(at("other.md")), "old");
}

TEST_F(EditsTest, AFileOfAnotherOwnerKeepsItsOwner) {
  put("notes.md", "old");
  // Any id other than the running user's will do.
  const uid_t other = ::geteuid() + 4242;
  if (::chown(at("notes.md").c_str(), other, other) != 0) GTEST_SKIP() << "only a privileged user can give a file away";
  // Set after the change of owner. A replacement file made by the running user has neither this
  // owner nor this mode unless the save puts them back.
  stdfs::permissions(at("notes.md"), stdfs::perms::all);
  ASSERT_TRUE(write_project_file(root_text(), "notes.md", "new"));
  struct stat st;
  ASSERT_EQ(::stat(at("notes.md").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, other);
  EXPECT_EQ(st.st_gid, other);
  EXPECT_EQ(st.st_mode & 07777, 0777u);
  EXPECT_EQ(read_file(at("notes.md")), "new");
}

TEST_F(EditsTest, SaveLimitComesBeforeEverything) {
  put("big.txt", "");
  // The limit itself is still allowed; one byte more is not.
  EXPECT_TRUE(write_project_file(root_text(), "big.txt", std::string(kEditLimit, 'a')));
  // The empty root would be an error of its own. Getting the size message shows that the length is
  // checked first.
  EXPECT_EQ(write_project_file("", "big.txt", std::string(kEditLimit + 1, 'a')).error(),
            "O arquivo excede o limite de 4 MB para edição.");
}

TEST_F(EditsTest, SaveRefusals) {
  put("logo.png");
  // A folder whose name looks like a text file: the extension alone does not make an entry
  // editable.
  stdfs::create_directory(at("src.txt"));
  struct Case {
    std::string relative;
    std::string error;
  };
  // "../escape.md" does not exist, and it gets the answer for a missing file, not the one for a
  // path outside the project.
  const Case cases[] = {
      {"missing.md", "O arquivo ou pasta não existe mais."},
      {"logo.png", "Somente arquivos de texto e Markdown podem ser editados."},
      {"src.txt", "Somente arquivos de texto e Markdown podem ser editados."},
      {"", "Somente arquivos de texto e Markdown podem ser editados."},
      {"../escape.md", "O arquivo ou pasta não existe mais."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(write_project_file(root_text(), c.relative, "t").error(), c.error) << c.relative;
}

TEST_F(EditsTest, SaveThroughALinkWritesTheLinkedFile) {
  put("docs/real.md", "old");
  stdfs::create_symlink(at("docs/real.md"), at("alias.md"));
  ASSERT_TRUE(write_project_file(root_text(), "alias.md", "new"));
  EXPECT_EQ(read_file(at("docs/real.md")), "new");
  // Renaming the new text over the alias would have turned the link into a plain file and left
  // docs/real.md old.
  EXPECT_TRUE(stdfs::is_symlink(at("alias.md")));
}

TEST_F(EditsTest, RenameWithinItsFolder) {
  put("docs/notes.md", "body");
  // The blanks and the newline around the new name are trimmed, and the name is taken within docs,
  // not from the project root.
  ASSERT_TRUE(rename_project_entry(root_text(), "docs/notes.md", "  summary.md \n"));
  EXPECT_FALSE(exists(at("docs/notes.md")));
  EXPECT_EQ(read_file(at("docs/summary.md")), "body");
}

TEST_F(EditsTest, RenameRefusals) {
  put("notes.md");
  put("taken.md");
  // Its target is missing, so a check that follows links would call the name free and the rename
  // would destroy the link.
  stdfs::create_symlink(at("nowhere"), at("dangling-sibling"));
  struct Case {
    std::string relative;
    std::string name;
    std::string error;
  };
  // A blank name is empty once trimmed, and the explicit length 3 keeps the NUL inside the sixth
  // name. Renaming an entry to its own name finds the name taken, by the entry itself.
  const Case cases[] = {
      {"", "x", "A pasta raiz do projeto não pode ser renomeada aqui."},
      {".", "x", "A pasta raiz do projeto não pode ser renomeada aqui."},
      {"notes.md", " ", "Informe um nome de arquivo ou pasta válido."},
      {"notes.md", "..", "Informe um nome de arquivo ou pasta válido."},
      {"notes.md", ".", "Informe um nome de arquivo ou pasta válido."},
      {"notes.md", std::string("a\0b", 3), "Informe um nome de arquivo ou pasta válido."},
      {"notes.md", "docs/summary.md", "O novo nome precisa ser apenas o nome da entrada, sem pastas."},
      {"notes.md", "a\\b", "O novo nome precisa ser apenas o nome da entrada, sem pastas."},
      {"notes.md", "taken.md", "Já existe uma entrada com esse nome."},
      {"notes.md", "dangling-sibling", "Já existe uma entrada com esse nome."},
      {"notes.md", "notes.md", "Já existe uma entrada com esse nome."},
      {"missing.md", "x", "O arquivo ou pasta não existe mais."},
      {"/etc/hosts", "x", "O arquivo precisa estar dentro do projeto."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rename_project_entry(root_text(), c.relative, c.name).error(), c.error) << c.relative << " -> " << c.name;
  }
  EXPECT_EQ(read_file(at("taken.md")), "x");
  EXPECT_TRUE(stdfs::is_symlink(at("dangling-sibling")));
}

TEST_F(EditsTest, RenameOfALinkRenamesTheLink) {
  // Lies beside the project. The link to it lies inside, so the link may be renamed, though
  // following it would lead out of the project.
  write_file(root() / "outside.txt", "keep");
  put("real.txt", "real");
  stdfs::create_symlink(root() / "outside.txt", at("out-link"));
  stdfs::create_symlink(at("real.txt"), at("in-link"));
  ASSERT_TRUE(rename_project_entry(root_text(), "out-link", "renamed-out"));
  ASSERT_TRUE(rename_project_entry(root_text(), "in-link", "renamed-in"));
  EXPECT_TRUE(stdfs::is_symlink(at("renamed-out")));
  EXPECT_TRUE(stdfs::is_symlink(at("renamed-in")));
  EXPECT_EQ(read_file(root() / "outside.txt"), "keep");
  EXPECT_EQ(read_file(at("real.txt")), "real");
}

TEST_F(EditsTest, DeleteFileAndFolders) {
  put("a.txt");
  put("full/inner/b.txt");
  stdfs::create_directory(at("empty"));
  ASSERT_TRUE(delete_project_entry(root_text(), "a.txt", false));
  EXPECT_FALSE(exists(at("a.txt")));
  ASSERT_TRUE(delete_project_entry(root_text(), "empty", false));
  EXPECT_FALSE(exists(at("empty")));

  // ENOTEMPTY, 39 on Linux, is the system's own refusal to remove a folder with content, passed on
  // in the message.
  auto refused = delete_project_entry(root_text(), "full", false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "A pasta não está vazia ou não pode ser excluída: Directory not empty (os error 39)");
  EXPECT_TRUE(exists(at("full/inner/b.txt")));
  ASSERT_TRUE(delete_project_entry(root_text(), "full", true));
  EXPECT_FALSE(exists(at("full")));
}

TEST_F(EditsTest, DeleteActsOnLinksNotTheirTargets) {
  write_file(root() / "outside/keep.txt", "keep");
  put("real.txt", "real");
  stdfs::create_directory(at("tree"));
  // A recursive delete that followed this link would empty a folder outside the project.
  stdfs::create_directory_symlink(root() / "outside", at("tree/out-dir"));
  stdfs::create_symlink(at("real.txt"), at("file-link"));
  // Its target never existed. The link must still be found and removed, not reported as an entry
  // that is gone.
  stdfs::create_symlink(at("gone"), at("dangling"));
  ASSERT_TRUE(delete_project_entry(root_text(), "file-link", false));
  ASSERT_TRUE(delete_project_entry(root_text(), "dangling", false));
  EXPECT_EQ(read_file(at("real.txt")), "real");
  // A recursive delete removes links inside as links.
  ASSERT_TRUE(delete_project_entry(root_text(), "tree", true));
  EXPECT_FALSE(exists(at("tree")));
  EXPECT_EQ(read_file(root() / "outside/keep.txt"), "keep");
  // A link to a folder outside is removed itself, not emptied.
  stdfs::create_directory_symlink(root() / "outside", at("out-dir"));
  // Even with `recursive` set, the link counts as a single entry.
  ASSERT_TRUE(delete_project_entry(root_text(), "out-dir", true));
  EXPECT_FALSE(exists(at("out-dir")));
  EXPECT_EQ(read_file(root() / "outside/keep.txt"), "keep");
}

using testing::in_child;
using testing::with_own_mounts;

// Runs `work` in a child that the folders' permissions bind as they bind
// any user: root's capabilities to pass them are dropped there.
std::string as_plain_user(const std::function<std::string()>& work) {
  return in_child([&]() -> std::string {
    // This version of the call describes 64 capabilities in two halves of 32 bits, hence the two
    // elements of `data`.
    __user_cap_header_struct header{.version = _LINUX_CAPABILITY_VERSION_3, .pid = 0};
    __user_cap_data_struct data[2] = {};
    // Reads the present sets first, so that only the three capabilities below are taken away and
    // the rest stay.
    if (::syscall(SYS_capget, &header, data) != 0) return std::string("skip: capget: ") + std::strerror(errno);
    // All three are numbered below 32, so they sit in data[0]: CAP_FOWNER is 3, for instance, and
    // 1u << 3 clears bit 3. They leave the permitted set as well, since a capability still
    // permitted could be raised again.
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
      data[0].effective &= ~(1u << cap);
      data[0].permitted &= ~(1u << cap);
    }
    if (::syscall(SYS_capset, &header, data) != 0) return std::string("skip: capset: ") + std::strerror(errno);
    return work();
  });
}

// The names in `folder` in the order its listing gives them, the order a
// removal meets them.
std::vector<std::string> listing_order(const stdfs::path& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  // A folder that cannot be opened gives an empty list. Callers that take front() must pass a
  // folder with at least one entry.
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

// Another file system, and a folder outside mounted again (a bind mount,
// on the same device), inside a folder of the project: its recursive
// delete stops at each without entering it, and what it shows stays.
constexpr const char* kStopped =
    "Não foi possível excluir a pasta: dentro dela há um ponto de montagem (outro sistema de arquivos ou uma pasta "
    "montada), e a exclusão parou ali sem apagar nada dele. Desmonte-o e tente de novo.";
// Differs from kStopped only in adding that part of the folder is already gone. The tests compare
// whole strings, so mixing up the two cases fails.
constexpr const char* kStoppedPartWay =
    "Não foi possível excluir a pasta: dentro dela há um ponto de montagem (outro sistema de arquivos ou uma pasta "
    "montada), e a exclusão parou ali sem apagar nada dele, mas parte do restante da pasta já foi excluída. "
    "Desmonte-o e tente de novo.";

TEST_F(EditsTest, ARecursiveDeleteStopsAtAMountPoint) {
  write_file(root() / "outside/keep.txt", "keep");
  for (const bool bind : {false, true}) {
    // Put back in each round, because the delete of the round before may have removed it.
    put("tree/a.txt");
    stdfs::create_directories(at("tree/mounted"));
    const std::string answer = with_own_mounts([&]() -> std::string {
      const std::string point = at("tree/mounted").string();
      // The bind mount shows a folder of the same file system, so a removal that only compared
      // device numbers would walk into it.
      const int made = bind ? ::mount((root() / "outside").c_str(), point.c_str(), nullptr, MS_BIND, nullptr)
                            : ::mount("tarvo-test", point.c_str(), "tmpfs", 0, nullptr);
      if (made != 0) return std::string("skip: cannot mount: ") + std::strerror(errno);
      // Written after the mounting, so the file lies in the tmpfs and not in the folder beneath
      // it.
      if (!bind) std::ofstream(at("tree/mounted/keep.txt")) << "keep";
      const auto removed = delete_project_entry(root_text(), "tree", true);
      // Looked at inside the callback, while the mount is still in place.
      const stdfs::path kept = bind ? root() / "outside/keep.txt" : at("tree/mounted/keep.txt");
      return (removed ? std::string("removed") : removed.error()) + (exists(kept) ? "" : " (and the mount emptied)");
    });
    if (answer.starts_with("skip: ")) GTEST_SKIP() << answer.substr(6);
    // a.txt is met before the mount or after it, as the folder lists them.
    EXPECT_EQ(answer, exists(at("tree/a.txt")) ? kStopped : kStoppedPartWay) << (bind ? "bind mount" : "tmpfs");
    EXPECT_EQ(read_file(root() / "outside/keep.txt"), "keep");
    EXPECT_TRUE(exists(at("tree/mounted")));
  }
}

// What the removal met before the mount is gone: the answer says so, and
// only then.
TEST_F(EditsTest, ADeleteStoppedAtAMountSaysWhetherPartOfTheFolderIsGone) {
  // Holds nothing but the mount, so the delete has nothing to remove before it stops.
  stdfs::create_directories(at("alone/mounted"));
  put("tree/a.txt");
  stdfs::create_directories(at("tree/mounted"));
  // Named after the mount too: a listing in the order of creation, either
  // way, then meets one of them first.
  for (int i = 0; i < 64 && listing_order(at("tree")).front() == "mounted"; ++i) put("tree/z" + std::to_string(i));
  // Recorded before the delete, because the last loop replays it to tell what must be gone.
  const auto order = listing_order(at("tree"));
  // With the mount first, nothing would be removed before the stop and the part-way answer could
  // not appear.
  ASSERT_NE(order.front(), "mounted");
  const std::string answer = with_own_mounts([&]() -> std::string {
    for (const char* point : {"alone/mounted", "tree/mounted"}) {
      if (::mount("tarvo-test", at(point).c_str(), "tmpfs", 0, nullptr) != 0) {
        return std::string("skip: cannot mount: ") + std::strerror(errno);
      }
    }
    const auto alone = delete_project_entry(root_text(), "alone", true);
    const auto tree = delete_project_entry(root_text(), "tree", true);
    return (alone ? "removed" : alone.error()) + "\n" + (tree ? "removed" : tree.error());
  });
  if (answer.starts_with("skip: ")) GTEST_SKIP() << answer.substr(6);
  EXPECT_EQ(answer, std::string(kStopped) + "\n" + kStoppedPartWay);
  // With the order z0, mounted, a.txt, for example, z0 must be gone while the mount point and
  // a.txt are still there: the removal ends at the mount and skips nothing to go on.
  bool before = true;
  for (const auto& name : order) {
    if (name == "mounted") before = false;
    EXPECT_EQ(exists(at("tree/" + name)), !before) << name;
  }
}

// Any other failure part-way (a folder inside that may not be written)
// says the same of what is already gone.
TEST_F(EditsTest, ADeleteFailedPartWaySaysThatPartOfTheFolderIsGone) {
  // x.txt lies directly in the locked folder here, so the very first removal fails. In the other
  // tree it lies one level deeper, in a folder that may be written: x.txt goes, and then `inner`
  // cannot be taken out of its locked parent.
  put("untouched/locked/x.txt");
  put("partly/locked/inner/x.txt");
  for (const char* locked : {"untouched/locked", "partly/locked"}) {
    // Mode 0500 lets the folder be listed and entered, but removing an entry needs write
    // permission on the folder that holds it.
    stdfs::permissions(at(locked), stdfs::perms::owner_read | stdfs::perms::owner_exec);
  }
  const std::string answer = as_plain_user([&]() -> std::string {
    const auto untouched = delete_project_entry(root_text(), "untouched", true);
    const auto partly = delete_project_entry(root_text(), "partly", true);
    return (untouched ? "removed" : untouched.error()) + "\n" + (partly ? "removed" : partly.error());
  });
  // Given back before the skip or a failed check can end the test, so the temporary folders can be
  // cleaned up.
  for (const char* locked : {"untouched/locked", "partly/locked"}) {
    stdfs::permissions(at(locked), stdfs::perms::owner_all);
  }
  if (answer.starts_with("skip: ")) GTEST_SKIP() << answer.substr(6);
  // The first answer carries just the system's reason. The second must also say that some of the
  // content is gone.
  EXPECT_EQ(answer,
            "Não foi possível excluir a pasta: Permission denied (os error 13)\n"
            "Não foi possível excluir a pasta: parte do conteúdo dela já foi excluída, mas o restante não pôde ser "
            "excluído: Permission denied (os error 13)");
  EXPECT_TRUE(exists(at("untouched/locked/x.txt")));
  EXPECT_FALSE(exists(at("partly/locked/inner/x.txt")));
  EXPECT_TRUE(exists(at("partly/locked/inner")));
}

TEST_F(EditsTest, DeleteRefusals) {
  EXPECT_EQ(delete_project_entry(root_text(), "", true).error(), "A pasta raiz do projeto não pode ser excluída.");
  // Trimmed to ".", which is the root again.
  EXPECT_EQ(delete_project_entry(root_text(), " . ", true).error(), "A pasta raiz do projeto não pode ser excluída.");
  // Goes out through the parent and back in. The refusal has to come from where the path leads,
  // not from how it is written.
  EXPECT_EQ(delete_project_entry(root_text(), "../project", true).error(),
            "A pasta raiz do projeto não pode ser excluída.");
  EXPECT_EQ(delete_project_entry(root_text(), "missing", true).error(), "O arquivo ou pasta não existe mais.");
  // This file does exist, so the answer is that the path is outside the project, not that the
  // entry is gone.
  write_file(root() / "beside.txt", "keep");
  EXPECT_EQ(delete_project_entry(root_text(), "../beside.txt", false).error(),
            "O caminho solicitado está fora do projeto.");
  EXPECT_TRUE(exists(root() / "beside.txt"));
}

}  // namespace
}  // namespace tarvo::files
