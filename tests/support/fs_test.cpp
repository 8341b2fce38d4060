/*
 * Exercises the file helpers against a real temporary tree: atomic writes that go through a
 * temporary and a rename, size-limited reads, kind checks, folder creation, durable renames and
 * the removal of leftover temporaries. A typical test lays out entries, calls a helper, then
 * checks both its answer and what is left on disk, because a correct error with a stray file
 * beside it is still a failure. Errors carry an errno and, for reads and writes, the step that
 * failed. The last test forks children that pause before their rename, with pipes fixing the order
 * of events between the processes.
 */
#include "support/fs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/beneath.h"
#include "testlib/test_env.h"

namespace tarvo::fs {
namespace {

class FsTest : public tarvo::testing::TempEnvTest {
 protected:
  // Sorted because directory iteration has no set order. Names that begin with a dot are listed
  // too, so a hidden temporary left behind makes a comparison fail.
  std::vector<std::string> entries(const stdfs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(FsTest, WriteAtomicReplacesAndLeavesNoTemporary) {
  const auto target = root() / "w" / "state.json";
  // The folder "w" does not exist yet, so the first write needs create_parents; the second finds
  // it there and replaces the file.
  ASSERT_TRUE(write_atomic(target, "one", {.create_parents = true}));
  ASSERT_TRUE(write_atomic(target, "two", {.fsync = true}));
  EXPECT_EQ(fs::read_capped(target, 1u << 30).value(), "two");
  EXPECT_EQ(entries(root() / "w"), std::vector<std::string>{"state.json"});
}

TEST_F(FsTest, WriteAtomicKeepsBackupAndMode) {
  const auto target = root() / "cfg";
  ASSERT_TRUE(write_atomic(target, "old"));
  // The earlier content moves to the target's name plus ".bak", while the requested mode lands on
  // the new file even though the target already existed.
  ASSERT_TRUE(write_atomic(target, "new", {.mode = 0600, .backup = true}));
  EXPECT_EQ(fs::read_capped(target, 1u << 30).value(), "new");
  EXPECT_EQ(fs::read_capped(root() / "cfg.bak", 1u << 30).value(), "old");
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FsTest, FailedWriteLeavesTargetIntact) {
  // A folder in the target's place makes the final rename fail.
  const auto target = root() / "d" / "busy";
  stdfs::create_directories(target / "inner");
  auto st = write_atomic(target, "x");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "Is a directory (os error 21)");
  // The temporary had been written by then, so the failure belongs to the replace step, and the
  // listing below shows that the temporary was cleaned up.
  EXPECT_EQ(st.error().step, WriteStep::replace);
  EXPECT_TRUE(stdfs::is_directory(target / "inner"));
  EXPECT_EQ(entries(root() / "d"), std::vector<std::string>{"busy"});

  auto missing = write_atomic(root() / "nope" / "f", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
  // Without create_parents a missing parent stops the write before any content is written.
  EXPECT_EQ(missing.error().step, WriteStep::prepare);
}

TEST_F(FsTest, WriteAtomicThroughAFixedTemporaryReplacesALeftover) {
  const auto target = root() / "record.json";
  const auto temporary = root() / ".record.json.tmp";
  // The link dangles on purpose: opening the temporary through it would create "elsewhere", so the
  // leftover itself has to be removed and a new file made under the name.
  ASSERT_EQ(::symlink("elsewhere", temporary.c_str()), 0);  // left by an interrupted write
  ASSERT_TRUE(write_atomic(target, "{}", {.create_mode = 0600, .temporary = temporary}));
  EXPECT_EQ(fs::read_capped(target, 1u << 30).value(), "{}");
  EXPECT_FALSE(stdfs::exists(root() / "elsewhere"));
  for (const auto& name : entries(root())) EXPECT_FALSE(name.ends_with(".tmp")) << name;

  // A folder under the fixed name is never removed: the write stops there.
  stdfs::create_directories(temporary / "kept");
  // The folder holds an entry and must survive. The write gives up with EEXIST before touching the
  // target, which still reads "{}" from the first write.
  auto blocked = write_atomic(target, "[]", {.temporary = temporary});
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().step, WriteStep::prepare);
  EXPECT_EQ(blocked.error().text(), "File exists (os error 17)");
  EXPECT_EQ(fs::read_capped(target, 1u << 30).value(), "{}");
}

TEST_F(FsTest, WriteAtomicNamesTheWriteStep) {
  // Past the file-size limit a write fails with EFBIG (SIGXFSZ ignored).
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // The default action of SIGXFSZ ends the process, and the whole test run with it; ignored, it
  // lets the write return its error.
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered, since an unprivileged process could not raise a lowered hard
  // limit again. At most 4 of the 10 bytes fit.
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto failed = write_atomic(root() / "w" / "big", "0123456789", {.create_parents = true});
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  // The limit and the handler are restored before the result is asserted: a failing ASSERT returns
  // from the test at once and would leave the later tests under a 4-byte limit.
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().step, WriteStep::write);
  EXPECT_EQ(failed.error().err, EFBIG);
  EXPECT_TRUE(entries(root() / "w").empty());  // no target, no temporary left
}

TEST_F(FsTest, ReadBoundedReportsTruncation) {
  const auto file = root() / "big";
  write_file(file, "0123456789");
  struct Case {
    uint64_t limit;
    std::string bytes;
    bool truncated;
  };
  // The file holds 10 bytes. A limit of exactly 10 is not a truncation, 9 drops the last byte and
  // says so, and 0 returns nothing but still reports that there was more.
  const Case cases[] = {{11, "0123456789", false}, {10, "0123456789", false}, {9, "012345678", true}, {0, "", true}};
  for (const auto& c : cases) {
    auto read = read_bounded(file, c.limit);
    ASSERT_TRUE(read) << c.limit;
    EXPECT_EQ(read->bytes, c.bytes) << c.limit;
    EXPECT_EQ(read->truncated, c.truncated) << c.limit;
    // The size is that of the whole file, whatever the limit let through: with limit 9 it is still
    // 10.
    EXPECT_EQ(read->size, 10u);
  }
}

TEST_F(FsTest, ReadBoundedRefusesWhatIsNotARegularFile) {
  write_file(root() / "real", "x");
  stdfs::create_symlink(root() / "real", root() / "link");
  ASSERT_EQ(::mkfifo((root() / "fifo").c_str(), 0600), 0);  // no writer: a blocking open would hang
  struct Case {
    std::string name;
    Links links;
    ReadStep step;
    std::string text;
  };
  // The empty name makes the path root() itself, the row for a folder. The link is refused at the
  // open, whereas the FIFO and the folder are turned down for their kind, which the step tells
  // apart.
  const Case cases[] = {
      {"absent", Links::follow, ReadStep::open, "No such file or directory (os error 2)"},
      {"link", Links::refuse, ReadStep::open, "Too many levels of symbolic links (os error 40)"},
      {"fifo", Links::follow, ReadStep::not_regular, "Invalid argument (os error 22)"},
      {"", Links::follow, ReadStep::not_regular, "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    auto read = read_bounded(root() / c.name, 100, c.links);
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error().step, c.step) << c.name;
    EXPECT_EQ(read.error().text(), c.text) << c.name;
  }
  EXPECT_EQ(read_bounded(root() / "link", 100).value().bytes, "x");  // followed unless refused
}

TEST_F(FsTest, ReadCappedReadsWholeFilesOnly) {
  write_file(root() / "ten", "0123456789");
  ASSERT_EQ(::mkfifo((root() / "fifo").c_str(), 0600), 0);
  // A device that never ends, reached through a link: it is refused for not being a regular file
  // rather than for passing the limit.
  stdfs::create_symlink("/dev/zero", root() / "zero");
  struct Case {
    std::string name;
    uint64_t limit;
    std::string bytes;  // empty: the read fails with `text`
    std::string text;
  };
  // Unlike the bounded read, one byte over the limit is an error and no partial content comes
  // back. In the last row the OS would stop at the NUL and open "ten", so the path has to be
  // refused before it gets there.
  const Case cases[] = {
      {"ten", 10, "0123456789", ""},
      {"ten", 9, "", "File too large (os error 27)"},
      {"fifo", 10, "", "Invalid argument (os error 22)"},
      {"zero", 10, "", "Invalid argument (os error 22)"},
      {"absent", 10, "", "No such file or directory (os error 2)"},
      {std::string("ten\0/x", 6), 10, "", "Invalid argument (os error 22)"},
  };
  for (const auto& c : cases) {
    auto read = read_capped(root() / c.name, c.limit);
    // One comparison serves both outcomes: the content when the read worked, otherwise the error
    // text. A read that succeeds where a failure was due shows up as a mismatch.
    EXPECT_EQ(read ? *read : read.error().text(), c.bytes.empty() ? c.text : c.bytes) << c.name << " " << c.limit;
  }
  // absent() lets a caller treat a missing file apart from one that is there but cannot be read.
  EXPECT_TRUE(read_capped(root() / "absent", 10).error().absent());
  EXPECT_FALSE(read_capped(root() / "fifo", 10).error().absent());
}

TEST_F(FsTest, ReadBoundedAtReadsWithinAnOpenFolder) {
  write_file(root() / "sub" / "real", "abc");
  stdfs::create_symlink(root() / "sub" / "real", root() / "sub" / "link");
  const int dir = ::open((root() / "sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  // The name is resolved from the descriptor, not from the working directory, and the limit of 2
  // cuts "abc" to "ab".
  EXPECT_EQ(read_bounded_at(dir, "real", 2).value().bytes, "ab");
  EXPECT_EQ(read_bounded_at(dir, "link", 10, Links::refuse).error().step, ReadStep::open);
  EXPECT_EQ(read_bounded_at(dir, "link", 10).value().bytes, "abc");
  ::close(dir);
}

TEST_F(FsTest, LinksAndCanonicalPaths) {
  write_file(root() / "real", "x");
  stdfs::create_symlink(root() / "real", root() / "link");
  EXPECT_TRUE(fs::is_symlink(root() / "link"));
  EXPECT_FALSE(fs::is_symlink(root() / "real"));
  // The expected path holds only while root() has no link in it, as canonicalize resolves every
  // component.
  EXPECT_EQ(canonicalize(root() / "link").value(), root() / "real");
  EXPECT_FALSE(canonicalize(root() / "absent"));
  // Not cut at the NUL down to the folder before it.
  EXPECT_EQ(canonicalize(root().string() + std::string("\0/real", 6)).error(), kNulInPath);
}

TEST_F(FsTest, KindsOfAPathFollowALinkOnlyWhenAsked) {
  write_file(root() / "file", "x");
  stdfs::create_directory(root() / "dir");
  stdfs::create_symlink(root() / "file", root() / "file-link");
  stdfs::create_symlink(root() / "dir", root() / "dir-link");
  stdfs::create_symlink(root() / "absent", root() / "dangling");
  ASSERT_EQ(::mkfifo((root() / "fifo").c_str(), 0600), 0);
  const std::string nul_tail = root().string() + std::string("/dir\0/x", 7);  // the OS would read ".../dir"
  // Each kind is asked twice, first about the entry itself and then about what it leads to. The
  // two answers differ only for links: "dangling" is there as an entry but not once followed, and
  // a FIFO is there without being a file or a folder.
  struct Case {
    stdfs::path path;
    bool dir, file, dir_followed, file_followed, there, there_followed;
  };
  for (const Case& c : {Case{root() / "file", false, true, false, true, true, true},
                        Case{root() / "dir", true, false, true, false, true, true},
                        Case{root() / "file-link", false, false, false, true, true, true},
                        Case{root() / "dir-link", false, false, true, false, true, true},
                        Case{root() / "dangling", false, false, false, false, true, false},
                        Case{root() / "fifo", false, false, false, false, true, true},
                        Case{root() / "absent", false, false, false, false, false, false},
                        Case{nul_tail, false, false, false, false, false, false}}) {
    EXPECT_EQ(is_dir(c.path), c.dir) << c.path;
    EXPECT_EQ(is_file(c.path), c.file) << c.path;
    EXPECT_EQ(is_dir(c.path, Links::follow), c.dir_followed) << c.path;
    EXPECT_EQ(is_file(c.path, Links::follow), c.file_followed) << c.path;
    EXPECT_EQ(exists(c.path, Links::refuse), c.there) << c.path;
    EXPECT_EQ(exists(c.path, Links::follow), c.there_followed) << c.path;
    // For the row with a NUL, c_str() ends at the NUL, so this opens ".../dir" and the name asked
    // for is "x", which that folder lacks; the answer is again false.
    const Fd folder(::open(c.path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    EXPECT_EQ(exists_at(folder.get(), c.path.filename().c_str(), Links::refuse), c.there) << c.path;
    EXPECT_EQ(exists_at(folder.get(), c.path.filename().c_str(), Links::follow), c.there_followed) << c.path;
  }
}

TEST_F(FsTest, MakeDirsMakesTheMissingFoldersAndKeepsThoseThere) {
  write_file(root() / "file", "x");
  stdfs::create_directory(root() / "real");
  stdfs::create_symlink(root() / "real", root() / "link");
  EXPECT_TRUE(make_dirs(root() / "a" / "b" / "c"));
  EXPECT_TRUE(is_dir(root() / "a" / "b" / "c"));
  EXPECT_TRUE(make_dirs(root() / "a" / "b/"));  // there already; a trailing separator
  EXPECT_TRUE(make_dirs(root() / "s" / "t", Durability::scratch));
  EXPECT_TRUE(is_dir(root() / "s" / "t"));
  EXPECT_TRUE(make_dirs(root() / "link" / "inside"));  // a link to a folder on the way is walked
  EXPECT_TRUE(is_dir(root() / "real" / "inside"));
  // An empty path names nothing to make and counts as success.
  EXPECT_TRUE(make_dirs(""));
  // A file in the last place is reported as existing, a file on the way as not being a folder.
  EXPECT_EQ(make_dirs(root() / "file").error(), "File exists (os error 17)");
  EXPECT_EQ(make_dirs(root() / "file" / "below").error(), "Not a directory (os error 20)");
  EXPECT_EQ(make_dirs(root().string() + std::string("/n\0/x", 5)).error(), kNulInPath);
  // The path is refused as a whole: had it been cut at the NUL, "n" would now be here.
  EXPECT_FALSE(stdfs::exists(root() / "n"));
}

TEST_F(FsTest, OpenCanonicalFolderFollowsNoLinkOnTheWay) {
  // The base must be canonical itself, as a link anywhere above the test's own folders would be
  // refused just like the ones made below.
  const auto base = stdfs::canonical(root());
  stdfs::create_directories(base / "a" / "b");
  write_file(base / "a" / "file", "x");
  stdfs::create_directory_symlink(base / "a", base / "link");
  // A link met on the way is not opened: O_DIRECTORY with O_NOFOLLOW reads it as no folder.
  const std::pair<stdfs::path, int> cases[] = {
      {base / "a" / "b", 0},          {base / "link" / "b", ENOTDIR}, {base / "link", ENOTDIR},
      {base / "a" / "file", ENOTDIR}, {"a/b", EINVAL},                {base / "gone", ENOENT},
  };
  // In the table 0 stands for a successful open. The relative path gives EINVAL, because the walk
  // takes absolute paths only.
  for (const auto& [path, expected] : cases) {
    auto folder = open_canonical_folder(path);
    EXPECT_EQ(folder ? 0 : folder.error(), expected) << path;
  }
  struct stat opened, real;
  // The descriptor belongs to a temporary that lives until the end of this statement, long enough
  // for fstat. Equal inode numbers then show that the folder opened is the one the path names.
  ASSERT_EQ(::fstat(open_canonical_folder(base / "a" / "b")->get(), &opened), 0);
  ASSERT_EQ(::stat((base / "a" / "b").c_str(), &real), 0);
  EXPECT_EQ(opened.st_ino, real.st_ino);
}

TEST_F(FsTest, MakeOwnFolderBeneathNeverFollowsARootReplacedByALink) {
  // The project was checked at its canonical path; replaced by a link to
  // another folder since, it must not get our folder made there.
  const auto base = stdfs::canonical(root());
  stdfs::create_directories(base / "project");
  stdfs::create_directories(base / "elsewhere");
  // After these two steps the path that was "project" leads to "elsewhere", while the real folder
  // lives on under "moved".
  stdfs::rename(base / "project", base / "moved");
  stdfs::create_directory_symlink(base / "elsewhere", base / "project");
  auto made = make_own_folder_beneath(base / "project", ".tarvo");
  EXPECT_FALSE(made.has_value());
  // Checked apart from the returned failure, since a folder made first and reported as an error
  // afterwards would be just as wrong.
  EXPECT_FALSE(stdfs::exists(base / "elsewhere" / ".tarvo"));
}

TEST_F(FsTest, TempDirIsRemovedAndTempFolderFollowsTmpdir) {
  EXPECT_EQ(system_temp_dir(), tmp());
  stdfs::path made;
  {
    auto dir = TempDir::create(tmp(), "work-");
    ASSERT_TRUE(dir);
    // The path is copied out because the TempDir is destroyed at the end of this block, taking the
    // nested content with it.
    made = dir->path();
    write_file(made / "a" / "b", "x");
  }
  EXPECT_FALSE(stdfs::exists(made));
  // Two calls for one target give different names, so writers of the same file do not share a
  // temporary.
  EXPECT_NE(temp_sibling(root() / "f"), temp_sibling(root() / "f"));
  // Being in the target's own folder keeps the final rename within one directory.
  EXPECT_EQ(temp_sibling(root() / "f").parent_path(), root());
}

TEST_F(FsTest, RenameDurableMovesWithinAndAcrossFoldersAndRefusesATakenNameWhenAsked) {
  stdfs::create_directories(root() / "a");
  stdfs::create_directories(root() / "b");
  write_file(root() / "a" / "f", "one");
  ASSERT_TRUE(rename_durable(root() / "a" / "f", root() / "a" / "g"));
  ASSERT_TRUE(rename_durable(root() / "a" / "g", root() / "b" / "g"));
  EXPECT_TRUE(entries(root() / "a").empty());
  EXPECT_EQ(fs::read_capped(root() / "b" / "g", 64).value(), "one");

  write_file(root() / "b" / "h", "two");
  // With replace off, a taken name gives EEXIST. Nothing has moved, so in_place is false and both
  // names are still listed; the same call with the default options then replaces "g".
  auto refused = rename_durable(root() / "b" / "h", root() / "b" / "g", {.replace = false});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().err, EEXIST);
  EXPECT_FALSE(refused.error().in_place);
  EXPECT_EQ(entries(root() / "b"), (std::vector<std::string>{"g", "h"}));
  ASSERT_TRUE(rename_durable(root() / "b" / "h", root() / "b" / "g"));
  EXPECT_EQ(fs::read_capped(root() / "b" / "g", 64).value(), "two");

  // Relative to folders held open, as inside a project.
  const Fd a(::open((root() / "a").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  // O_PATH descriptors are enough here: they serve as starting points for names and are not read
  // from.
  const Fd b(::open((root() / "b").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(rename_durable_at(b.get(), "g", a.get(), "k"));
  EXPECT_EQ(entries(root() / "a"), std::vector<std::string>{"k"});
  EXPECT_EQ(rename_durable_at(b.get(), "gone", a.get(), "m").error().text(), "No such file or directory (os error 2)");
}

TEST_F(FsTest, TemporaryNamesAreKnownByTheirWriter) {
  // A name just made must be recognised by the check, so that the two cannot drift apart.
  const std::string made = temp_sibling(root() / "notes.md").filename();
  struct Case {
    std::string entry;
    bool sibling;  // of "notes.md"
  };
  // The accepted form is the file's name, a decimal number, sixteen lowercase hex digits and
  // ".tmp". The refused rows have fifteen digits, a letter for the number, a "g" among the digits,
  // another file's name, no middle part, and a leading dot.
  for (const auto& c :
       {Case{made, true}, Case{"notes.md.4242.0123456789abcdef.tmp", true},
        Case{"notes.md.4242.0123456789abcde.tmp", false}, Case{"notes.md.x.0123456789abcdef.tmp", false},
        Case{"notes.md.4242.0123456789abcdeg.tmp", false}, Case{"other.md.4242.0123456789abcdef.tmp", false},
        Case{"notes.md.tmp", false}, Case{".notes.md.4242.0123456789abcdef.tmp", false}}) {
    EXPECT_EQ(is_temp_sibling(c.entry, "notes.md"), c.sibling) << c.entry;
  }
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  EXPECT_TRUE(is_uuid_named("record-" + id + ".tmp", "record-", ".tmp"));
  // Refused in turn: uppercase digits, text after the suffix, no suffix, no UUID between the two,
  // and a different prefix.
  const std::vector<std::string> others = {"record-0F8FAD5B-D9CB-469F-A165-70867728950E.tmp", "record-" + id + ".tmpx",
                                           "record-" + id, "record-notes.tmp", "x-" + id + ".tmp"};
  for (const auto& entry : others) {
    EXPECT_FALSE(is_uuid_named(entry, "record-", ".tmp")) << entry;
  }
}

TEST_F(FsTest, RemoveLeftoversTakesOnlyOldEntriesOfTheWritersName) {
  const auto dir = root() / "d";
  for (const char* name : {"old.tmp", "young.tmp", "old.kept"}) write_file(dir / name, "x");
  stdfs::create_directory(dir / "folder.tmp");
  stdfs::create_symlink(root() / "target", dir / "link.tmp");
  ASSERT_EQ(::mkfifo((dir / "fifo.tmp").c_str(), 0600), 0);  // no writer makes one: removed, never opened
  write_file(root() / "target", "outside");
  // "young.tmp" is left out, so its name matches but its age does not; "old.kept" is the reverse
  // case.
  for (const char* name : {"old.tmp", "old.kept", "folder.tmp", "link.tmp", "fifo.tmp"}) {
    tarvo::testing::backdate(dir / name);
  }
  remove_leftovers(dir, [](std::string_view name) { return name.ends_with(".tmp"); });
  // "folder.tmp" is old and matches, yet folders are kept. The link and the FIFO are removed as
  // entries, which leaves the link's target with its content.
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"folder.tmp", "old.kept", "young.tmp"}));
  EXPECT_EQ(fs::read_capped(root() / "target", 64).value(), "outside");
  remove_leftovers(root() / "missing", [](std::string_view) { return true; });  // nothing to do, no failure
}

// A save of notes.md in a child process that stops once its temporary is
// written, before its rename, until a byte comes on `go`; it exits 0 when
// its write succeeded.
struct PausedSave {
  // Stays -1 when no child could be started, so callers check that it is above 0 before they wait
  // for or signal it.
  pid_t pid = -1;
  Fd ready;  // a byte once the temporary is written
  // One byte written here lets the child go on to its rename.
  Fd go;
};

PausedSave start_paused_save(int folder, std::string_view text) {
  int up[2], down[2];
  if (::pipe2(up, O_CLOEXEC) != 0 || ::pipe2(down, O_CLOEXEC) != 0) return {};
  // Braced initialisers run from left to right, so the fork comes first and both processes then
  // wrap their own copies of the pipe ends.
  PausedSave save{::fork(), Fd(up[0]), Fd(down[1])};
  // The child must end here through _exit: returning would make it run the rest of the test a
  // second time, and a plain exit would run the handlers inherited from the parent.
  if (save.pid == 0) {
    AtomicAtOptions options{.remove_leftovers = true};
    // A return of 0 lets the write go on to its rename, and an errno makes it fail. The byte sent
    // on "up" says the temporary is written; the read on "down" is the pause.
    options.before_replace = [&] {
      char byte = 'r';
      if (::write(up[1], &byte, 1) != 1 || ::read(down[0], &byte, 1) != 1) return EIO;
      return 0;
    };
    ::_exit(write_atomic_at(folder, "notes.md", text, options) ? 0 : 1);
  }
  ::close(up[1]);
  ::close(down[0]);
  char byte;
  // Waits until the child is at its pause. The parent has closed its own write end, so a child
  // that dies early yields end of file rather than an endless wait; "ready" is then emptied and
  // the caller's ASSERT sees it.
  if (::read(save.ready.get(), &byte, 1) != 1) save.ready.reset();
  return save;
}

TEST_F(FsTest, ATemporaryIsRemovedOnlyOnceItsWriterIsGone) {
  const auto dir = root() / "p";
  write_file(dir / "notes.md", "old");
  const Fd folder(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder);
  const auto temporaries = [&] {
    std::vector<std::string> found;
    for (const auto& name : entries(dir)) {
      // Temporaries made by write_atomic_at begin with a dot, which is_temp_sibling does not
      // accept, so it is taken off before the check.
      if (name.starts_with(".") && is_temp_sibling(name.substr(1), "notes.md")) found.push_back(name);
    }
    return found;
  };
  const auto quick_save = [&](std::string_view text) {
    return static_cast<bool>(write_atomic_at(folder.get(), "notes.md", text, {.remove_leftovers = true}));
  };

  // A save slow far past kLeftoverAge (a stalled disk, a stopped process)
  // keeps its temporary while another save of the file runs, and renames it.
  PausedSave slow = start_paused_save(folder.get(), "slow");
  ASSERT_GT(slow.pid, 0);
  ASSERT_TRUE(slow.ready);
  const auto held = temporaries();
  ASSERT_EQ(held.size(), 1u);
  // Made old enough to count as a leftover by age, so that what spares it is its writer still
  // running.
  tarvo::testing::backdate(dir / held[0]);
  ASSERT_TRUE(quick_save("quick"));
  // Equal lists show two things: the paused writer's temporary survived, and the quick save left
  // none of its own.
  EXPECT_EQ(temporaries(), held);
  ASSERT_EQ(::write(slow.go.get(), "g", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(slow.pid, &status, 0), slow.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The slow save renames last, so its text replaces "quick".
  EXPECT_EQ(read_capped(dir / "notes.md", 64).value(), "slow");

  // One killed before its rename leaves its temporary, which the next save
  // removes.
  PausedSave killed = start_paused_save(folder.get(), "lost");
  ASSERT_GT(killed.pid, 0);
  ASSERT_TRUE(killed.ready);
  ASSERT_EQ(::kill(killed.pid, SIGKILL), 0);
  // SIGKILL gives the child no chance to clean up, and waiting for it makes sure that it is gone
  // before the next save looks at its temporary.
  ASSERT_EQ(::waitpid(killed.pid, &status, 0), killed.pid);
  const auto left = temporaries();
  ASSERT_EQ(left.size(), 1u);
  tarvo::testing::backdate(dir / left[0]);
  ASSERT_TRUE(quick_save("after"));
  // The temporary was as old as the one spared above; this time its writer is dead, and it is
  // removed.
  EXPECT_EQ(entries(dir), std::vector<std::string>{"notes.md"});
  EXPECT_EQ(read_capped(dir / "notes.md", 64).value(), "after");
}

}  // namespace
}  // namespace tarvo::fs
