/*
 * Runs the metrics executor against fake tools, then calls its copy step directly to test the
 * limits. A full run checks the interpreter, copies the project to a temporary workspace, runs the
 * tool there, gathers reports and the coverage proof, and leaves no workspace behind. The fakes
 * are steered by FAKE_ environment variables, which stay set between runs of one test unless
 * overwritten. The copy tests need no tool: they lower limits through TARVO_TEST_ variables, and
 * change files between the steps of a copy to reproduce races without threads.
 */
#include "quality/executor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "quality_env.h"
#include "support/fd.h"

namespace tarvo::quality::metrics_executor {
namespace {

namespace stdfs = std::filesystem;

class ExecutorTest : public QualityTest {
 protected:
  // The project path is made canonical here, while the interpreter goes through as given, so that
  // a test can pass a relative or missing one.
  Result<IsolatedResult> run_tool(std::string_view tool, const std::string& python = fake_python()) {
    return run(stdfs::canonical(project_dir()), python, tool);
  }
  // No workspace of any run is left in the temporary folder.
  bool no_workspace_left() const {
    // Looks by name prefix at the top of the temporary folder, so a workspace left by an earlier
    // run in the same test is caught as well.
    for (const auto& e : stdfs::directory_iterator(tmp())) {
      if (e.path().filename().string().starts_with(kWorkspacePrefix)) return false;
    }
    return true;
  }
  // Gives a file its size without writing the bytes: truncate extends the empty file with zeros,
  // which keeps a file past 64 MiB cheap. A failed assertion here leaves this helper but not the
  // test that called it.
  void sparse(const stdfs::path& path, off_t size) {
    write_file(path, "");
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
  }
};

TEST_F(ExecutorTest, TheInterpreterMustBeAVenvsPython) {
  // This file has the usual bin/python place but no venv around it, which gets its own message; a
  // relative path, a missing file and a folder share the other one.
  write_file(root() / "bare" / "bin" / "python", "");
  const struct {
    std::string python;
    std::string error;
  } cases[] = {
      {"venv/bin/python", "Informe o caminho absoluto do Python de uma venv existente."},
      {(root() / "none").string(), "Informe o caminho absoluto do Python de uma venv existente."},
      {root().string(), "Informe o caminho absoluto do Python de uma venv existente."},
      {(root() / "bare" / "bin" / "python").string(), "O Python informado não pertence a uma venv existente."},
  };
  for (const auto& c : cases) EXPECT_EQ(run_tool("dryer", c.python).error(), c.error) << c.python;
  // The interpreter is the valid fake one here, so the refusal can come from the tool name alone.
  EXPECT_EQ(run_tool("pytest").error(), "Ferramenta desconhecida.");
}

TEST_F(ExecutorTest, ATemporaryFolderInsideTheProjectIsRefused) {
  stdfs::create_directories(project_dir() / "t");
  // A workspace made here would lie inside the tree being copied, and the copy would meet itself.
  set_env("TMPDIR", (project_dir() / "t").string());
  EXPECT_EQ(run_tool("dryer").error(), "A pasta temporária está dentro do projeto; cópia recusada.");
  // The refusal has to come before the workspace is made, or the user's project would be left with
  // a stray folder.
  EXPECT_TRUE(stdfs::is_empty(project_dir() / "t"));
}

TEST_F(ExecutorTest, TheCopyLeavesOutTopLevelStateAndLinksAndKeepsModes) {
  // State at the top level is left out: a copied .metrics or proof file would pass for the tool's
  // own result, which the empty reports and the unproven coverage below rule out. The .git under
  // sub is ordinary content and is kept.
  write_file(project_dir() / ".git" / "HEAD", "x");
  write_file(project_dir() / ".metrics" / "dry.edn", "{:candidates [1]}");
  write_file(project_dir() / ".tarvo-coverage-proof", "verified");
  write_file(project_dir() / "sub" / ".git" / "HEAD", "x");
  write_script(project_dir() / "run.sh", "true");
  stdfs::create_symlink("run.sh", project_dir() / "link");
  stdfs::create_symlink("/etc", project_dir() / "sub" / "etc");
  set_env("FAKE_QUALITY_LOG", (root() / "log").string());
  // The snippet runs inside the workspace, so its relative names are those of the copy, and stat
  // shows the modes the copy received.
  set_env("FAKE_CRAPPER_SHELL", "stat -c '%a %n' run.sh sub/.git/HEAD >> \"$FAKE_QUALITY_LOG\"");
  const auto result = run_tool("crapper").value();
  // The two are link at the top and sub/etc below it; links are counted and skipped whether they
  // point into the project or out of it.
  EXPECT_EQ(result.output, "Links simbólicos omitidos: 2.\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_FALSE(result.coverage_proven);
  EXPECT_TRUE(result.reports.empty());
  const std::string log = read_file(root() / "log");
  EXPECT_NE(log.find("/tarvo-quality-"), std::string::npos) << log;
  // The first line holds the workspace path, which differs from run to run, so the comparison
  // starts after it. The listing shows neither link nor the top-level state.
  EXPECT_EQ(log.substr(log.find('\n') + 1), "  run.sh\n  sub\n755 run.sh\n644 sub/.git/HEAD\n");
  EXPECT_TRUE(no_workspace_left());
}

TEST_F(ExecutorTest, ReportsProofAndBoundedOutput) {
  set_env("FAKE_CRAPPER_EDN", "{:entries []}");
  set_env("FAKE_CRAPPER_PROOF", "verified");
  set_env("FAKE_CRAPPER_BYTES", "100000");
  set_env("FAKE_CRAPPER_SHELL", "mkdir -p .metrics/deep && printf x > .metrics/deep/a.edn && printf y > .metrics/b.txt");
  const auto proven = run_tool("crapper").value();
  EXPECT_TRUE(proven.coverage_proven);
  // Of the 100000 bytes printed, 32768 are kept and the marker tells that the rest was cut; the
  // line about links comes on top of that bound.
  EXPECT_EQ(proven.output, "Links simbólicos omitidos: 0.\n" + std::string(32768, 'x') + "\n[saída limitada]");
  // Sorting into a map makes the comparison independent of the order in which the folder was
  // listed. The nested a.edn is collected, b.txt is not.
  std::map<std::string, std::string> reports(proven.reports.begin(), proven.reports.end());
  EXPECT_EQ(reports, (std::map<std::string, std::string>{{".metrics/crap.edn", "{:entries []}"}, {".metrics/deep/a.edn", "x"}}));
  // Coverage counts as proven on two conditions, broken here one at a time: the proof must be the
  // exact word with nothing after it, and the tool must exit with 0.
  set_env("FAKE_CRAPPER_PROOF", "verified\\n");
  EXPECT_FALSE(run_tool("crapper").value().coverage_proven);
  set_env("FAKE_CRAPPER_PROOF", "verified");
  set_env("FAKE_CRAPPER_EXIT", "1");
  EXPECT_FALSE(run_tool("crapper").value().coverage_proven);
}

TEST_F(ExecutorTest, ReportFoldersWithLinksOrOfTheWrongKindAreRefused) {
  // The first two rows replace the reports folder itself, the third puts a link within it. The
  // sizes try the bound both ways: 16777217 bytes is one past 16 MiB in a single file, while two
  // files of 9000000 pass it only together.
  const struct {
    std::string shell;
    std::string error;
  } cases[] = {
      {"ln -s /tmp .metrics", "Diretório de relatórios inválido ou link simbólico."},
      {"printf x > .metrics", "Diretório de relatórios inválido ou link simbólico."},
      {"mkdir .metrics && ln -s /etc/hostname .metrics/a.edn", "Relatório contém link simbólico; resultado recusado."},
      {"mkdir .metrics && truncate -s 16777217 .metrics/a.edn", "Relatórios excederam o limite de 16 MiB ou 4096 arquivos."},
      {"mkdir .metrics && truncate -s 9000000 .metrics/a.edn .metrics/b.edn",
       "Relatórios excederam o limite de 16 MiB ou 4096 arquivos."},
  };
  for (const auto& c : cases) {
    set_env("FAKE_DRYER_SHELL", c.shell);
    EXPECT_EQ(run_tool("dryer").error(), c.error) << c.shell;
    EXPECT_TRUE(no_workspace_left()) << c.shell;
  }
  // A tool that makes no reports folder is no error at this stage; the list is simply empty.
  set_env("FAKE_DRYER_SHELL", "");
  EXPECT_TRUE(run_tool("dryer").value().reports.empty());
}

TEST_F(ExecutorTest, AToolThatRunsTooLongIsStoppedWithItsChildren) {
  set_env("FAKE_QUALITY_LOG", (root() / "log").string());
  set_env("FAKE_MUTATOR_SLEEP", "1000");
  // 120 s become 6 s first (a second lasts 50 ms).
  std::string log;
  // The attempt reports whether the tool got as far as logging its child, since a slow machine may
  // reach the limit before that. The log is removed first, so that a line from an earlier attempt
  // is not taken for this one.
  tarvo::testing::with_growing_limit(std::chrono::milliseconds(50), [&](auto second) {
    short_seconds(static_cast<int>(second.count()));
    stdfs::remove(root() / "log");
    const auto result = run_tool("mutator").value();
    EXPECT_TRUE(result.timed_out);
    EXPECT_FALSE(result.exit_code);
    log = read_file(root() / "log");
    return log.find("child ") != std::string::npos;
  });
  const auto at = log.find("child ");
  ASSERT_NE(at, std::string::npos);
  // The six characters of "child " are skipped to read the process id. Stopping the tool alone
  // would leave this child running.
  EXPECT_TRUE(tarvo::testing::gone_soon(std::stoi(log.substr(at + 6))));
  EXPECT_TRUE(no_workspace_left());
  // The sleep is cleared so that the tool ends by its signal. Neither ending has an exit code, so
  // timed_out is what tells a killed tool from one that ran too long.
  set_env("FAKE_MUTATOR_SLEEP", "");
  set_env("FAKE_MUTATOR_SIGNAL", "KILL");
  const auto killed = run_tool("mutator").value();
  EXPECT_FALSE(killed.exit_code);
  EXPECT_FALSE(killed.timed_out);
}

class CopyLimits : public ExecutorTest {
 protected:
  // Starts from no destination and fresh counters, so that several copies in one test do not add
  // up towards the limits.
  Status copy() {
    stdfs::remove_all(root() / "copy");
    CopyCounters counters;
    return copy_tree(project_dir(), root() / "copy", counters, true, 0);
  }
};

TEST_F(CopyLimits, SizesBySizeAndInTotal) {
  // One byte past 64 MiB. Further down, 600 + 600 bytes pass under the normal total and fail under
  // 1000, though neither file is over it alone.
  sparse(project_dir() / "big", (64 << 20) + 1);
  EXPECT_EQ(copy().error(), "Cópia excede limite de 50.000 arquivos, 1 GiB total ou 64 MiB por arquivo.");
  stdfs::remove(project_dir() / "big");
  sparse(project_dir() / "a", 600);
  sparse(project_dir() / "b", 600);
  EXPECT_TRUE(copy());
  set_env("TARVO_TEST_QUALITY_COPY_TOTAL_BYTES", "1000");
  EXPECT_EQ(copy().error(), "Cópia excede limite de 50.000 arquivos, 1 GiB total ou 64 MiB por arquivo.");
}

// A file that grows after its size was taken is bounded by the bytes read.
TEST_F(CopyLimits, AFileGrowingDuringTheCopyIsStoppedByTheBytesRead) {
  const struct {
    const char* limit;
    off_t grown_to;
    std::optional<std::string> error;
  } cases[] = {
      {"TARVO_TEST_QUALITY_COPY_FILE_BYTES", 3000, std::nullopt},
      {"TARVO_TEST_QUALITY_COPY_FILE_BYTES", 5000, "Cópia excedeu o limite de tamanho."},
      {"TARVO_TEST_QUALITY_COPY_TOTAL_BYTES", 5000, "Cópia excedeu o limite de tamanho."},
  };
  // A case lowers one limit and unsets it at the end; left in place, the per-file limit would also
  // stop the case meant for the total.
  for (const auto& c : cases) {
    set_env(c.limit, "4096");
    const auto from = project_dir() / "growing";
    const auto to = root() / "growing-copy";
    stdfs::remove(to);
    sparse(from, 100);
    // Records the size as 100 and grows the file afterwards, so copy_file is handed a stale size,
    // as if the file had grown between the listing and the read.
    struct stat before {};
    ASSERT_EQ(::stat(from.c_str(), &before), 0);
    ASSERT_EQ(::truncate(from.c_str(), c.grown_to), 0);
    CopyCounters counters;
    const Fd project(::open(project_dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(project);
    const auto copied = copy_file(project.get(), "growing", to, before, counters);
    if (c.error) {
      ASSERT_FALSE(copied) << c.limit << " " << c.grown_to;
      EXPECT_EQ(copied.error(), *c.error) << c.limit;
    } else {
      EXPECT_TRUE(copied) << c.limit;
      EXPECT_EQ(stdfs::file_size(to), 3000u);
    }
    // The counter holds the bytes read and not the recorded 100; in the refused cases it reaches
    // 5000, so bytes are counted before the limit is judged.
    EXPECT_EQ(counters.bytes, static_cast<uint64_t>(c.grown_to)) << c.limit;
    ::unsetenv(c.limit);
  }
}

// A copy is readable by no other users than its source is, even while it
// is written: what a copy cut short leaves shows its bits meanwhile.
TEST_F(CopyLimits, ACopyIsNeverReadableByMoreThanItsSource) {
  // The umask belongs to the whole process, so the destructor restores it even when an assertion
  // leaves the test early. A stricter one, such as 077, would strip the bits this test looks for
  // and hide a copy created too open.
  struct Umask {
    mode_t before = ::umask(022);
    ~Umask() { ::umask(before); }
  } umask;
  set_env("TARVO_TEST_QUALITY_COPY_FILE_BYTES", "4096");
  const auto from = project_dir() / "private";
  for (const mode_t source : {0600, 0640, 0644, 0400}) {
    for (const bool cut_short : {false, true}) {
      SCOPED_TRACE(::testing::Message() << std::oct << source << (cut_short ? " cut short" : ""));
      const auto to = root() / "private-copy";
      stdfs::remove(to);
      // The source is made anew each round, since the round before may have left it read-only.
      stdfs::remove(from);
      sparse(from, 100);
      ASSERT_EQ(::chmod(from.c_str(), source), 0);
      struct stat before {};
      ASSERT_EQ(::stat(from.c_str(), &before), 0);
      if (cut_short) {
        ASSERT_EQ(::truncate(from.c_str(), 5000), 0);
      }
      CopyCounters counters;
      const Fd project(::open(project_dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      ASSERT_TRUE(project);
      EXPECT_EQ(static_cast<bool>(copy_file(project.get(), "private", to, before, counters)), !cut_short);
      struct stat copied {};
      ASSERT_EQ(::stat(to.c_str(), &copied), 0);
      // Keeps the group and other bits that the source lacks. For a source of 0640, a copy at 0644
      // leaves 04 and fails, while 0640 leaves 0. The owner's bits are not judged here, as a copy
      // still being written may need them.
      EXPECT_EQ(copied.st_mode & 077 & ~source, 0u);  // nobody else may read more
      if (!cut_short) {
        // Once complete, the copy has the source's mode in full, the owner's bits included, so
        // 0400 ends up read-only again.
        EXPECT_EQ(copied.st_mode & 07777, source);
      }
    }
  }
}

// A folder on the way swapped for a link out of the project between the
// listing and the open leads the copy nowhere outside: neither the folder
// itself nor a folder above a file about to be read.
TEST_F(CopyLimits, AFolderSwappedForALinkDuringTheCopyIsNotFollowed) {
  const stdfs::path outside = root() / "outside";
  write_file(outside / "file", "outside");
  // In the first case the folder is swapped before it is opened, so the copy meets a link and
  // fails. In the second it is already open when its file comes up, and the file is read through
  // that open folder, though its path now leads outside.
  const struct {
    stdfs::path swapped_at;  // the entry about to be opened
    stdfs::path folder;      // the folder swapped for the link
    bool copied;             // the project's file copied from the folder held open
  } cases[] = {
      {project_dir() / "sub", project_dir() / "sub", false},
      {project_dir() / "sub" / "file", project_dir() / "sub", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.swapped_at.string());
    // After a case, sub is a link, and remove_all takes away the link without touching what it
    // points to. The folder moved aside has to go too, or the next rename would land on a folder
    // with content.
    stdfs::remove_all(project_dir() / "sub");
    stdfs::remove_all(project_dir() / "sub-before");
    write_file(project_dir() / "sub" / "file", "project");
    stdfs::remove_all(root() / "copy");
    CopyCounters counters;
    // The hook runs just before an entry is opened and acts at the one path of this case, which
    // puts the swap at an exact point of the copy.
    counters.before_open = [&](const stdfs::path& path) {
      if (path != c.swapped_at) return;
      stdfs::rename(c.folder, project_dir() / "sub-before");
      stdfs::create_directory_symlink(outside, c.folder);
    };
    const Status copy = copy_tree(project_dir(), root() / "copy", counters, true, 0);
    const stdfs::path copied = root() / "copy" / "sub" / "file";
    if (c.copied) {
      EXPECT_TRUE(copy) << copy.error();
      // The outside file has the same name but other content, so reading "project" shows which of
      // the two was opened.
      EXPECT_EQ(read_file(copied), "project");
    } else {
      EXPECT_FALSE(copy);
      EXPECT_FALSE(stdfs::exists(copied));
    }
  }
}

TEST_F(CopyLimits, DepthAndEntries) {
  stdfs::path deep = project_dir();
  for (int i = 0; i < 129; ++i) deep /= "d";
  stdfs::create_directories(deep);
  EXPECT_EQ(copy().error(), "Projeto excede limite de profundidade de diretórios.");
  stdfs::remove_all(project_dir() / "d");
  // Links count as entries and cost no copying: 50,000 of them pass.
  stdfs::create_directories(project_dir() / "many");
  for (int i = 0; i < 49'999; ++i) stdfs::create_symlink("x", project_dir() / "many" / std::to_string(i));
  // Calls copy_tree directly because copy() keeps its counters to itself. The folder many is an
  // entry too: 1 + 49,999 links make exactly 50,000.
  CopyCounters counters;
  EXPECT_TRUE(copy_tree(project_dir(), root() / "copy", counters, true, 0));
  EXPECT_EQ(counters.entries, 50'000u);
  EXPECT_EQ(counters.links, 49'999u);
  std::ofstream(project_dir() / ".git");  // skipped, not counted
  EXPECT_TRUE(copy());
  // Entry 50,001, the first past the limit; the .git file added before it did not use up a place.
  std::ofstream(project_dir() / "one-more");
  EXPECT_EQ(copy().error(), "Cópia excede limite de 50.000 entradas.");
}

}  // namespace
}  // namespace tarvo::quality::metrics_executor
