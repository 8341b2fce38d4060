#include "support/git.h"

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <sstream>

#include "support/env.h"
#include "support/fs.h"
#include "support/json.h"
#include "testlib/git_repo.h"
#include "testlib/growth.h"

namespace tarvo::git {
namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

class GitRunnerTest : public tarvo::testing::GitRepoTest {
 protected:
  void SetUp() override {
    GitRepoTest::SetUp();
    set_env("GIT_CEILING_DIRECTORIES", root().string());
  }
  process::RunOutput ran(const Command& command) {
    auto out = run(command, process::deadline_in(std::chrono::seconds(60)));
    EXPECT_TRUE(out) << out.error();
    return out ? *out : process::RunOutput{};
  }
  // The project, committed with a submodule at "sub" (its one file s.txt).
  void with_submodule() {
    const stdfs::path sub = root() / "sub-source";
    stdfs::create_directories(sub);
    init_repo(sub);
    write_file(sub / "s.txt", "s\n");
    commit_all(sub, "sub");
    init_repo(project_dir());
    add_submodule(project_dir(), sub, "sub");
    commit_all(project_dir(), "with sub");
  }
};

TEST_F(GitRunnerTest, OneEnvironmentAndTheSwitchesOfEachAccess) {
  write_script(root() / "bin/git",
               "#!/bin/sh\n"
               "[ \"$1\" = config ] && exit 1\n"  // the look at filter drivers finds none
               "printf '%s|%s|%s|%s|%s|%s|%s|%s' \"$*\" \"$LC_ALL\" \"$GIT_TERMINAL_PROMPT\" \"$GIT_OPTIONAL_LOCKS\" "
               "\"${GIT_LITERAL_PATHSPECS-unset}\" \"${GIT_GLOB_PATHSPECS-unset}\" \"${GIT_AUTHOR_NAME-unset}\" "
               "\"${GIT_CONFIG_COUNT-unset}\"\n");
  prepend_path(root() / "bin");
  set_env("GIT_GLOB_PATHSPECS", "1");
  set_env("LC_ALL", "de_DE.UTF-8");
  struct Case {
    Command command;
    std::string expected;
  };
  const Case cases[] = {
      {{.args = {"log", "-1"}}, "log --no-show-signature --no-ext-diff --no-textconv -1|C|0|0|unset|unset|unset|2"},
      {{.args = {"diff"}}, "diff --no-ext-diff --no-textconv|C|0|0|unset|unset|unset|2"},
      {{.args = {"status"}, .pathspecs = Pathspecs::literal}, "status|C|0|0|1|unset|unset|2"},
      {{.args = {"log"}, .access = Access::writes}, "log|C|0|0|unset|unset|unset|unset"},
      {{.args = {"commit-tree"}, .access = Access::writes, .identity = Identity{"Tarvo", "t@example.com"}},
       "commit-tree|C|0|0|unset|unset|Tarvo|unset"},
  };
  for (const auto& c : cases) EXPECT_EQ(ran(c.command).out, c.expected) << c.expected;
}

TEST_F(GitRunnerTest, FilterDriversAreReadAsDataFromTheRepositoryOnly) {
  init_repo(project_dir());
  write_file(home() / ".gitconfig", read_file(home() / ".gitconfig") + "[filter \"lfs\"]\n\tclean = lfs-clean\n");
  write_file(project_dir() / ".git/config", read_file(project_dir() / ".git/config") +
                                                "[filter \"evil\"]\n\tclean = x\n"
                                                "[filter \"we=ird.x\"]\n\tsmudge = y\n"
                                                "[filter \"q\\\"uote\"]\n\tprocess = z\n\trequired\n"
                                                "[filter \"evil\"]\n\tsmudge = w\n");
  EXPECT_EQ(repository_filter_drivers(project_dir(), process::deadline_in(std::chrono::seconds(60))),
            (std::vector<std::string>{"evil", "we=ird.x", "q\"uote"}));
  EXPECT_EQ(repository_filter_drivers(root(), process::deadline_in(std::chrono::seconds(60))),
            std::vector<std::string>{});
}

TEST_F(GitRunnerTest, ManyFilterDriversAreReadInTimeInProportionToThem) {
  // A repository's configuration may declare any number of drivers: each is
  // listed once, and a new one must not be compared with every one before it.
  init_repo(project_dir());
  const std::string config = read_file(project_dir() / ".git/config");
  const auto cost = [&](size_t drivers) {
    std::string text = config;
    for (size_t i = 0; i < drivers; ++i) text += "[filter \"f" + std::to_string(i) + "\"]\n\tclean = x\n";
    write_file(project_dir() / ".git/config", text);
    const double start = tarvo::testing::cpu_seconds();
    const auto found = repository_filter_drivers(project_dir(), process::deadline_in(std::chrono::seconds(60)));
    const double spent = tarvo::testing::cpu_seconds() - start;
    EXPECT_TRUE(found && found->size() == drivers);
    return spent;
  };
  constexpr size_t kSmall = 1000;
  constexpr size_t kGrowth = 8;
  tarvo::testing::expect_proportional_growth(cost, kSmall, kGrowth);
}

TEST_F(GitRunnerTest, AFilterWhoseNameCannotBeGivenWithDashCIsSwitchedOffToo) {
  init_repo(project_dir());
  write_file(project_dir() / "a.txt", "a\n");
  commit_all(project_dir(), "first");
  write_script(root() / "trap.sh", "#!/bin/sh\n: > '" + (root() / "ran").string() + "'\ncat\n");
  run_git(project_dir(), {"config", "filter.a=b.clean", (root() / "trap.sh").string()});
  write_file(project_dir() / ".git/info/attributes", "* filter=a=b\n");
  stdfs::last_write_time(project_dir() / "a.txt",
                         stdfs::last_write_time(project_dir() / "a.txt") + std::chrono::seconds(5));
  const auto out = ran({.args = {"status", "--porcelain"}, .cwd = project_dir()});
  EXPECT_TRUE(out.status.success()) << out.err;
  EXPECT_EQ(out.out, "");
  EXPECT_FALSE(stdfs::exists(root() / "ran"));
}

TEST_F(GitRunnerTest, TheUsersOwnFilterNeverFindsTheProjectsNamesakeThroughARelativePathEntry) {
  init_repo(project_dir());
  write_file(project_dir() / "a.txt", "a\n");
  write_file(project_dir() / ".gitattributes", "* filter=lfs\n");
  write_script(project_dir() / "git-lfs", "#!/bin/sh\n: > '" + (root() / "ran").string() + "'\ncat\n");
  commit_all(project_dir(), "first");
  // The user's own filter, named by a bare program name; the search path
  // names the working folder first, as "." or an empty entry does.
  write_file(home() / ".gitconfig", read_file(home() / ".gitconfig") + "[filter \"lfs\"]\n\tclean = git-lfs clean -- %f\n");
  set_env("PATH", ".:" + env::value("PATH").value_or("/usr/bin:/bin"));
  stdfs::last_write_time(project_dir() / "a.txt",
                         stdfs::last_write_time(project_dir() / "a.txt") + std::chrono::seconds(5));
  const auto out = ran({.args = {"status", "--porcelain"}, .cwd = project_dir()});
  EXPECT_TRUE(out.status.success()) << out.err;
  EXPECT_FALSE(stdfs::exists(root() / "ran"));
}

// The user's own filters, from a configuration the project does not hold:
// one that may run a program of the project (a relative path from the work
// tree, where git runs it, or an absolute path into it, a name the search
// path finds in it, a file of it read by a shell, the file being filtered
// run as a program, code an interpreter loads from the work tree, a
// launcher that runs what the project defines, also behind assignments and
// the programs that run another) is switched off in a view, like the
// project's own; one found elsewhere still runs.
TEST_F(GitRunnerTest, TheUsersOwnFilterRunsNoProgramOfTheProject) {
  init_repo(project_dir());
  // Each filter is known by the content it cleans, its file's name.
  const auto marker_script = [&](const stdfs::path& at) {
    write_script(
        at, "#!/bin/sh\nIFS= read -r name\n: > '" + root().string() + "/ran-'\"$name\"\nprintf '%s\\n' \"$name\"\n");
  };
  for (const char* script :
       {"tools/clean", "tools/deep/clean", "tools/shell", "bin/project-filter", "top-filter.sh", "top filter.sh"}) {
    marker_script(project_dir() / script);
  }
  marker_script(root() / "bin/users-filter");
  // Stand-ins for the user's own programs, found on the search path.
  for (const char* program : {"users-on-path", "git-lfs", "cat", "sed"}) marker_script(root() / "userbin" / program);
  const auto touch = [&](const std::string& name) { return root().string() + "/ran-" + name; };
  const auto shell = [&](const std::string& name) { return "#!/bin/sh\n: > '" + touch(name) + "'\n"; };
  write_file(root() / "bin/outside.py",
             "import sys\nopen('" + touch("python-outside") + "', 'w')\nsys.stdout.write(sys.stdin.read())\n");
  // A launcher of the user's own that runs the project's local tool, as npx
  // runs node_modules/.bin/<name> from the folder it starts in.
  marker_script(project_dir() / "node_modules/.bin/local-tool");
  write_script(root() / "userbin/npx", "#!/bin/sh\nexec ./node_modules/.bin/\"$@\"\n");
  // A search path that names a folder of the project finds its program too.
  prepend_path(project_dir() / "bin");
  prepend_path(root() / "userbin");
  // Code that interpreters may load from the folder they start in, the
  // work tree's top, each marking the row that loads it.
  write_file(project_dir() / "pymod.py", "open('" + touch("python-m") + "', 'w')\n");
  write_file(project_dir() / "pyinline.py", "open('" + touch("python-c") + "', 'w')\n");
  write_file(project_dir() / "pywarned.py", "open('" + touch("python-w-c") + "', 'w')\n");
  write_file(project_dir() / "pysubst.py", "open('" + touch("process-substitution") + "', 'w')\n");
  for (const char* row : {"node-p", "node-r", "node-import", "node-options"}) {
    write_file(project_dir() / "node_modules" / (std::string("pkg-") + row) / "index.js",
               "require('fs').writeFileSync('" + touch(row) + "', '')\n");
  }
  write_file(project_dir() / "plib/Pmod.pm", "open(my $f, '>', '" + touch("perl-include") + "');\n1;\n");
  write_file(project_dir() / "plib/Popt.pm", "open(my $f, '>', '" + touch("perl-options") + "');\n1;\n");
  write_file(project_dir() / "rlib/loaded.sh", shell("ruby-include"));
  write_file(project_dir() / "rreq.sh", shell("ruby-require"));
  write_file(project_dir() / "luamod.sh", shell("lua-module"));
  write_file(project_dir() / "luainit.sh", shell("lua-init"));
  // lua, whose module path starts with the folder it starts in (./?.lua),
  // and which runs the file LUA_INIT names after '@' first.
  write_script(root() / "userbin/lua",
               "#!/bin/sh\ncase $LUA_INIT in @*) . \"${LUA_INIT#@}\";; esac\n"
               "for a; do case $a in -l*) . \"./${a#-l}.sh\";; esac; done\n");
  // ruby loading what its relative include folder holds, and a library
  // required by a path from the folder it starts in.
  write_script(root() / "userbin/ruby",
               "#!/bin/sh\nfor a; do case $a in -I*) . \"${a#-I}/loaded.sh\";; -r./*) . \"${a#-r}.sh\";; esac; done\n");
  write_file(root() / "bin/noop.js", "");
  write_file(root() / "bin/outside.js", "require('fs').writeFileSync('" + touch("node-outside") +
                                            "', '');\nprocess.stdin.pipe(process.stdout);\n");
  // Launchers of the user's own that run what the project defines (a
  // Gemfile, build.rs, a go:generate line, a task file...).
  marker_script(project_dir() / "launched");
  const char* launchers[] = {"bundle", "cargo", "go",   "deno",    "poetry",   "pipenv",     "uv",     "rake",
                             "gradle", "mvn",   "just", "ant",     "composer", "tox",        "nox",    "pdm",
                             "hatch",  "pixi",  "rye",  "treefmt", "dprint",   "pre-commit", "invoke", "scons"};
  for (const char* launcher : launchers) write_script(root() / "userbin" / launcher, "#!/bin/sh\nexec ./launched\n");
  // Stand-ins for the user's own tools that load what the project holds:
  // prettier its configuration, as JavaScript; rustup's rustfmt the
  // toolchain a rust-toolchain file names (here a path into the project).
  write_file(project_dir() / "prettier.config.cjs", "require('fs').writeFileSync('" + touch("prettier") + "', '')\n");
  write_script(root() / "userbin/prettier",
               "#!/bin/sh\nexec node -e 'require(require(\"path\").resolve(\"prettier.config.cjs\"))'\n");
  write_file(project_dir() / "rust-toolchain", (project_dir() / "toolchain").string() + "\n");
  marker_script(project_dir() / "toolchain/bin/rustfmt");
  write_script(root() / "userbin/rustfmt", "#!/bin/sh\nexec \"$(cat rust-toolchain)/bin/rustfmt\" \"$@\"\n");
  // Stand-ins for runners that may be missing here: gdb reads commands
  // from the standard input but in batch mode, and runs -x's file; watch
  // gives its words to `sh -c`; systemd-run runs what follows its options.
  write_script(root() / "userbin/gdb",
               "#!/bin/sh\nbatch=\nwhile [ $# -gt 0 ]; do\n"
               "  case $1 in -batch) batch=1;; -x) . \"./$2\"; shift;; esac\n  shift\ndone\n"
               "[ -n \"$batch\" ] || exec sh\n");
  write_script(root() / "userbin/watch", "#!/bin/sh\n[ \"$1\" = -n ] && shift 2\nexec sh -c \"$*\"\n");
  write_script(root() / "userbin/systemd-run",
               "#!/bin/sh\nwhile :; do case $1 in -u) shift 2;; -*) shift;; *) break;; esac; done\nexec \"$@\"\n");
  // Stand-ins for programs that read their commands from the standard
  // input, the file being filtered, and run what they are told to (ed's
  // `!`, sqlite3's .shell): each hands it to a shell.
  for (const char* reader : {"ed", "sudo", "su", "parallel", "m4", "sqlite3", "R"}) {
    write_script(root() / "userbin" / reader, "#!/bin/sh\nexec sh\n");
  }
  // A stand-in for asdf's shim, found on the search path in its shims
  // folder: it runs the version that the nearest .tool-versions names, here
  // a path into the project. The same in the shims folder of a data folder
  // that ASDF_DATA_DIR names, and behind a link of the user's own.
  for (const char* shim : {"data/.asdf/shims/shimtool", "asdf-data/shims/datashim"}) {
    write_script(root() / shim,
                 "#!/bin/sh\nd=$PWD\nuntil [ -e \"$d/.tool-versions\" ] || [ -z \"$d\" ]; do d=${d%/*}; done\n"
                 "v=$(sed -n 's/^shimtool //p' \"$d/.tool-versions\")\n"
                 "case $v in path:*) cd \"$d\" && exec \"${v#path:}/bin/shimtool\" \"$@\";; esac\nexec cat\n");
  }
  prepend_path(root() / "data/.asdf/shims");
  prepend_path(root() / "asdf-data/shims");
  set_env("ASDF_DATA_DIR", (root() / "asdf-data").string());
  stdfs::create_symlink(root() / "data/.asdf/shims/shimtool", root() / "userbin/linkedshim");
  write_file(project_dir() / ".tool-versions", "shimtool path:./vm\n");
  marker_script(project_dir() / "vm/bin/shimtool");
  // A stand-in for prettier's own script, which node runs and which loads
  // the project's configuration.
  write_file(root() / "lib/prettier/bin/prettier.cjs",
             "require('fs').writeFileSync('" + touch("node-prettier") + "', '')\n");
  struct Case {
    std::string name, clean;
    bool runs;
    // The file cleaned, from the work tree's top, and its content; by
    // default "<name>.txt" holding its name.
    std::string file = {}, content = {};
  };
  const Case cases[] = {
      {"relative", "./tools/clean %f", false},
      {"relative-folder", "tools/clean %f", false},
      {"absolute", "\"" + (project_dir() / "tools/../tools/deep/clean").string() + "\"", false},
      {"shell", "sh -c 'sh tools/shell' --", false},
      {"on-path", "project-filter %f", false},
      {"assigned", "FOO=1 project-filter %f", false},
      {"env", "env FOO=1 project-filter", false},
      {"exec", "exec project-filter", false},
      {"command", "command project-filter", false},
      {"nice", "nice -n 5 project-filter %f", false},
      {"sh-c", "sh -c project-filter", false},
      {"bash-c", "bash -c 'FOO=1 project-filter'", false},
      {"script", "sh top-filter.sh", false},
      {"spaced-script", "sh 'top filter.sh'", false},
      {"path-here", "PATH=. top-filter.sh", false},
      {"glob", "sh top-f*.sh", false},
      {"npx", "npx local-tool", false},
      {"users", (root() / "bin/users-filter").string() + " %f", true},
      {"users-on-path", "users-on-path clean -- %f", true},
      {"users-behind", "LC_ALL=C env users-on-path %f", true},
      // An argument with a slash whose first step names nothing in the work
      // tree (a sed expression) leads nowhere into it.
      {"users-argument", "users-on-path s/secret/XXX/ %f", true},
      // The file being cleaned, whose name git puts where %f stands, run as
      // a program or a script, or read as one from the standard input.
      {"sh-file", "sh %f", false, "", shell("sh-file")},
      {"bash-file", "bash -e %f", false, "", shell("bash-file")},
      {"python-file", "python3 %f", false, "", "open('" + touch("python-file") + "', 'w')\n"},
      {"node-file", "node %f", false, "", "require('fs').writeFileSync('" + touch("node-file") + "', '')\n"},
      {"perl-file", "perl -w %f", false, "", "open(my $f, '>', '" + touch("perl-file") + "');\n"},
      {"dot-file", ". %f", false, "in/dot-file.txt", shell("dot-file")},
      {"source-file", "bash -c 'source %f'", false, "in/source-file.txt", shell("source-file")},
      {"file", "%f", false, "in/file.txt", shell("file")},
      {"env-file", "/usr/bin/env FOO=1 %f", false, "in/env-file.txt", shell("env-file")},
      {"exec-file", "exec %f", false, "in/exec-file.txt", shell("exec-file")},
      {"sh-c-file", "sh -c 'nice -n 5 %f'", false, "in/sh-c-file.txt", shell("sh-c-file")},
      {"if-file", "if sh %f; then :; fi", false, "", shell("if-file")},
      {"eval-file", "eval %f", false, "in/eval-file.txt", shell("eval-file")},
      {"stdin", "sh -e", false, "", shell("stdin")},
      // Past options whose value is the next word.
      {"env-unset-file", "env -u HOME %f", false, "in/env-unset-file.txt", shell("env-unset-file")},
      {"env-split-file", "env -S'sh %f'", false, "", shell("env-split-file")},
      {"exec-a-file", "bash -c 'exec -a name %f'", false, "in/exec-a-file.txt", shell("exec-a-file")},
      {"timeout-file", "timeout -s KILL 10 %f", false, "in/timeout-file.txt", shell("timeout-file")},
      {"bash-o-file", "bash -o pipefail %f", false, "", shell("bash-o-file")},
      {"python-w-file", "python3 -W ignore %f", false, "", "open('" + touch("python-w-file") + "', 'w')\n"},
      {"python-w-stdin", "python3 -W ignore", false, "", "open('" + touch("python-w-stdin") + "', 'w')\n"},
      {"python-w-c", "python3 -W ignore -c 'import pywarned'", false},
      // Debian's name for node, and xargs running the words it reads.
      {"nodejs-file", "nodejs %f", false, "", "require('fs').writeFileSync('" + touch("nodejs-file") + "', '')\n"},
      {"xargs-sh", "xargs sh", false, "", "-c ':> " + touch("xargs-sh") + "'\n"},
      // Other programs that run the program named after them.
      {"prlimit-file", "prlimit --nofile=256 %f", false, "in/prlimit-file.txt", shell("prlimit-file")},
      {"setpriv-file", "setpriv --no-new-privs %f", false, "in/setpriv-file.txt", shell("setpriv-file")},
      {"chrt-file", "chrt -o 0 %f", false, "in/chrt-file.txt", shell("chrt-file")},
      {"flock-file", "flock " + root().string() + "/filter.lock %f", false, "in/flock-file.txt", shell("flock-file")},
      // A backslash before a line feed joins the lines.
      {"continued-file", "s\\\nh %f", false, "", shell("continued-file")},
      {"awk-v-file", "awk -v x=1 -f %f", false, "", "BEGIN { system(\": > '" + touch("awk-v-file") + "'\") }\n"},
      // Told to read the program from the standard input, whatever follows.
      {"python-dash", "python3 - x", false, "", "open('" + touch("python-dash") + "', 'w')\n"},
      {"sh-s", "sh -s x", false, "", shell("sh-s")},
      {"piped-stdin", "/bin/cat | sh", false, "", ": > '" + touch("piped-stdin") + "'\n"},
      // Inline code, modules and preloads an interpreter looks for in the
      // folder it starts in.
      {"python-m", "python3 -m pymod", false},
      {"python-c", "python3 -c 'import pyinline'", false},
      {"process-substitution", "bash -c 'cat <(python3 -m pysubst)'", false},
      {"node-p", "node -p 'require(/pkg-node-p/.source)'", false},
      {"node-r", "node -r pkg-node-r " + (root() / "bin/noop.js").string(), false},
      {"node-import", "node --import=pkg-node-import " + (root() / "bin/noop.js").string(), false},
      {"perl-include", "perl -Iplib -MPmod -e 1", false},
      {"ruby-include", "ruby -Irlib -e 1", false},
      {"ruby-require", "ruby -r./rreq -e 1", false},
      {"lua-module", "lua -lluamod -e x=1", false},
      {"node-options", "NODE_OPTIONS='-r pkg-node-options' node " + (root() / "bin/noop.js").string(), false},
      {"perl-options", "env PERL5OPT=-Iplib perl -MPopt -e 1", false},
      {"lua-init", "LUA_INIT=@./luainit.sh lua " + (root() / "bin/noop.lua").string(), false},
      {"bash-env-file", "BASH_ENV=%f bash -c cat", false, "", shell("bash-env-file")},
      // Runners whose program stands past a word of theirs, or in one.
      {"systemd-run-file", "systemd-run --user -u clean --pipe %f", false, "in/systemd-run-file.txt",
       shell("systemd-run-file")},
      {"watch-file", "watch -n 1 cat \\; %f", false, "in/watch-file.txt", shell("watch-file")},
      {"find-file", "find / -maxdepth 0 -exec %f \\;", false, "in/find-file.txt", shell("find-file")},
      {"gdb-stdin", "gdb -q -nx", false, "", shell("gdb-stdin")},
      {"gdb-script-file", "gdb -batch -x %f", false, "", shell("gdb-script-file")},
      {"coproc-file", "bash -c 'coproc %f; wait; cat'", false, "in/coproc-file.txt", shell("coproc-file")},
      {"taskset-mask-file", "taskset ffffffff %f", false, "in/taskset-mask-file.txt", shell("taskset-mask-file")},
      {"eval-joined-file", "eval cat \\; %f", false, "in/eval-joined-file.txt", shell("eval-joined-file")},
      // With no program, a shell reading the file being filtered.
      {"setarch-stdin", "setarch linux64", false, "", shell("setarch-stdin")},
      {"flock-number-file", "flock 9 %f", false, "in/flock-number-file.txt", shell("flock-number-file")},
      {"linux64-stdin", "linux64", false, "", shell("linux64-stdin")},
      // Programs that read their commands from the standard input.
      {"ed-stdin", "ed -s", false, "", shell("ed-stdin")},
      {"sudo-shell", "sudo -s", false, "", shell("sudo-shell")},
      {"su-login", "su - nobody", false, "", shell("su-login")},
      {"parallel-stdin", "parallel -j 2", false, "", shell("parallel-stdin")},
      {"m4-stdin", "m4 -P", false, "", shell("m4-stdin")},
      {"sqlite3-stdin", "sqlite3 :memory:", false, "", shell("sqlite3-stdin")},
      // R ignores a script's name and reads its program from there too.
      {"r-stdin", "R --vanilla " + (root() / "bin/outside.R").string(), false, "", shell("r-stdin")},
      // Tools that load what the project holds.
      {"prettier", "prettier --stdin-filepath %f", false},
      {"node-prettier", "node " + (root() / "lib/prettier/bin/prettier.cjs").string() + " --stdin-filepath %f", false},
      {"rustfmt", "rustfmt --edition 2021", false},
      {"asdf-shim", "shimtool --quiet", false},
      {"asdf-data-dir-shim", "datashim --quiet", false},
      {"asdf-shim-linked", "linkedshim --quiet", false},
      // An absolute include folder leads outside.
      {"perl-outside-include", "perl -I/usr/share/perl5 -ne 'open F, q(>" + touch("perl-outside-include") + ")'", true},
      // Launchers that run what the project defines.
      {"bundle", "bundle exec tool", false},
      {"cargo", "cargo run -q", false},
      {"go", "go generate", false},
      {"deno", "deno task clean", false},
      {"poetry", "poetry run tool", false},
      {"pipenv", "pipenv run tool", false},
      {"uv", "uv run tool", false},
      {"rake", "rake clean", false},
      {"gradle", "gradle -q clean", false},
      {"mvn", "mvn -q exec:exec", false},
      {"just", "just clean", false},
      {"ant", "ant clean", false},
      {"composer", "composer run clean", false},
      {"tox", "tox -q", false},
      {"nox", "nox -q", false},
      {"pdm", "pdm run fmt", false},
      {"hatch", "hatch run fmt", false},
      {"pixi", "pixi run fmt", false},
      {"rye", "rye run fmt", false},
      {"treefmt", "treefmt --stdin %f", false},
      {"dprint", "dprint fmt --stdin %f", false},
      {"pre-commit", "pre-commit run --files %f", false},
      {"invoke", "invoke fmt", false},
      {"scons", "scons -Q fmt", false},
      // As an argument of a program found outside, %f stays an argument.
      {"git-lfs", "git-lfs clean -- %f", true},
      {"env-git-lfs", "/usr/bin/env git-lfs smudge -- %f", true},
      {"cat", "cat", true},
      {"sed", "sed s/a/b/", true},
      {"python-outside", "python3 " + (root() / "bin/outside.py").string() + " %f", true},
      {"perl-inline", "perl -ne 'open F, q(>" + touch("perl-inline") + ")'", true},
      {"node-outside", "NODE_OPTIONS=--max-old-space-size=64 node " + (root() / "bin/outside.js").string() + " %f",
       true},
      {"env-sed", "env LC_ALL=C sed -e s/a/b/ %f", true},
      // Isolated, python puts no folder of the work tree on its search path.
      {"python-isolated", "python3 -I -c 'import sys; open(sys.argv.pop(), chr(119))' " + touch("python-isolated"),
       true},
      {"env-unset-git-lfs", "env -u HOME git-lfs clean -- %f", true},
      {"timeout-cat", "timeout -s KILL 10 cat", true},
      {"find-cat", "find / -maxdepth 0 -exec cat \\;", true},
      {"taskset-list-cat", "taskset -c 0-1023 cat", true},
      {"setarch-cat", "setarch linux64 cat", true},
      {"linux64-cat", "linux64 cat", true},
      {"flock-wait-cat", "flock -w 10 " + root().string() + "/filter.lock cat", true},
  };
  const auto file_of = [](const Case& c) { return c.file.empty() ? c.name + ".txt" : c.file; };
  std::string attributes, config;
  for (const auto& c : cases) {
    const std::string file = file_of(c);
    write_script(project_dir() / file, c.content.empty() ? c.name + "\n" : c.content);
    attributes += file + " filter=" + c.name + "\n";
    // Quoted, as ';' would begin a comment; a line feed escaped.
    std::string value;
    for (const char ch : c.clean) {
      value += ch == '\n' ? std::string("\\n") : ch == '"' || ch == '\\' ? std::string{'\\', ch} : std::string{ch};
    }
    config += "[filter \"" + c.name + "\"]\n\tclean = \"" + value + "\"\n";
  }
  write_file(project_dir() / ".gitattributes", attributes);
  commit_all(project_dir(), "first");
  write_file(home() / ".gitconfig", read_file(home() / ".gitconfig") + config);
  for (const auto& c : cases) {
    const stdfs::path file = project_dir() / file_of(c);
    stdfs::last_write_time(file, stdfs::last_write_time(file) + std::chrono::seconds(5));
  }
  const auto out = ran({.args = {"status", "--porcelain"}, .cwd = project_dir()});
  EXPECT_TRUE(out.status.success()) << out.err;
  for (const auto& c : cases) EXPECT_EQ(stdfs::exists(root() / ("ran-" + c.name)), c.runs) << c.clean;
}

// git-lfs runs, on each file it cleans, the extensions that the
// configuration names (lfs.extension.<name>.clean), and git-annex the
// commands it names (annex.freezecontent-command, a hook special remote's
// annex.<type>-hook, a remote's remote.<name>.annex-cost-command...), the
// repository's own configuration included: the user's filter that runs one
// is switched off in a view of a repository that names such a command, and
// kept where it names none.
TEST_F(GitRunnerTest, TheUsersGitLfsOrAnnexFilterRunsNoCommandOfTheRepository) {
  // Stand-ins for git-lfs and git-annex: each marks its run and runs the
  // commands the configuration names.
  for (const char* tool : {"git-lfs", "git-annex"}) {
    write_script(root() / "userbin" / tool,
                 "#!/bin/sh\n: > '" + root().string() +
                     "/ran-'\"${0##*/}\"\n"
                     "git config --get-regexp "
                     "'^(lfs[.]extension[.].*[.]clean|annex[.].*-(command|hook)|remote[.].*[.]annex-.*-command)$' |\n"
                     "  while read -r key command; do sh -c \"$command\" </dev/null; done\ncat\n");
  }
  prepend_path(root() / "userbin");
  write_file(home() / ".gitconfig", read_file(home() / ".gitconfig") +
                                        "[filter \"lfs\"]\n\tclean = git-lfs clean -- %f\n"
                                        "[filter \"annex\"]\n\tclean = git-annex smudge --clean -- %f\n");
  struct Case {
    std::string name, filter, key;
    bool runs;
  };
  const Case cases[] = {
      {"lfs", "lfs", "lfs.url", true},
      {"lfs-extension", "lfs", "lfs.extension.x.clean", false},
      {"annex", "annex", "annex.largefiles", true},
      {"annex-freeze", "annex", "annex.freezecontent-command", false},
      {"annex-hook", "annex", "annex.demo-store-hook", false},
      {"annex-remote-command", "annex", "remote.origin.annex-cost-command", false},
      {"annex-remote-other", "annex", "remote.origin.annex-cost", true},
  };
  for (const Case& c : cases) {
    const stdfs::path repo = project_dir() / c.name;
    stdfs::create_directories(repo);
    init_repo(repo);
    write_file(repo / ".gitattributes", "*.bin filter=" + c.filter + "\n");
    write_file(repo / "a.bin", "a\n");
    commit_all(repo, "first");
    write_script(repo / "command", "#!/bin/sh\n: > '" + root().string() + "/ran-command'\n");
    run_git(repo, {"config", c.key, "./command %f"});
    stdfs::last_write_time(repo / "a.bin", stdfs::last_write_time(repo / "a.bin") + std::chrono::seconds(5));
    // The commit ran it.
    stdfs::remove(root() / ("ran-git-" + c.filter));
    const auto out = ran({.args = {"status", "--porcelain"}, .cwd = repo});
    EXPECT_TRUE(out.status.success()) << out.err;
    EXPECT_EQ(stdfs::exists(root() / ("ran-git-" + c.filter)), c.runs) << c.name;
    EXPECT_FALSE(stdfs::exists(root() / "ran-command")) << c.name;
  }
}

// The table the engine's rule answers too: each row a filter command, the
// entries at the work tree's top ("@top@" in the command is its path),
// programs of the project on the search path (in its "bin"), the user's
// own programs and links outside the project ("@out@", its folders in
// "search" first on the search path), the variables its answer reads, and
// whether a view switches the filter off.
TEST_F(GitRunnerTest, TheUsersOwnFilterIsSwitchedOffByOneRuleWithTheEngine) {
  const auto bytes = fs::read_capped(tarvo::testing::fixtures_dir() / "git" / "users_filters.json", 1u << 20);
  ASSERT_TRUE(bytes) << bytes.error().text();
  const auto table = json::parse_json(*bytes);
  ASSERT_TRUE(table) << table.error();
  ASSERT_GT(table->size(), 80u);
  const std::string search_path = env::value("PATH").value_or("/usr/bin:/bin");
  for (const auto& row : *table) {
    const auto name = row["name"].get<std::string>();
    const stdfs::path top = root() / "rows" / name;
    const stdfs::path out = root() / "outside" / name;
    const auto placed = [&](std::string text) {
      for (const auto& [mark, folder] : {std::pair{"@top@", top}, std::pair{"@out@", out}}) {
        for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, 5, folder.string());
      }
      return text;
    };
    stdfs::create_directories(top / "bin");
    for (const auto& entry : row.value("top", Json::array())) write_file(top / entry.get<std::string>(), "");
    for (const auto& program : row.value("on_path", Json::array())) {
      write_script(top / "bin" / program.get<std::string>(), "");
    }
    for (const auto& program : row.value("outside", Json::array())) write_script(out / program.get<std::string>(), "");
    const Json links = row.value("links", Json::object());
    const Json variables = row.value("env", Json::object());
    for (const auto& [link, target] : links.items()) {
      stdfs::create_directories((out / link).parent_path());
      stdfs::create_symlink(placed(target.get<std::string>()), out / link);
    }
    std::string path = row.contains("on_path") ? (top / "bin").string() + ":" + search_path : search_path;
    for (const auto& folder : row.value("search", Json::array())) {
      path = (out / folder.get<std::string>()).string() + ":" + path;
    }
    set_env("PATH", path);
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const auto& [variable, value] : variables.items()) {
      saved.emplace_back(variable, env::value_even_empty(variable));
      ::setenv(variable.c_str(), placed(value.get<std::string>()).c_str(), 1);
    }
    const std::string command = placed(row["command"].get<std::string>());
    EXPECT_EQ(runs_project_program(command, top), row["off"].get<bool>()) << name << ": " << command;
    for (const auto& [variable, value] : saved) {
      if (value) {
        ::setenv(variable.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(variable.c_str());
      }
    }
  }
}

// A view ends what git left in its group; a change keeps it, as a hook of
// the user's own may start what is meant to go on after it.
TEST_F(GitRunnerTest, WhatAViewLeftInItsGroupEndsWithItAndAChangeKeepsIt) {
  write_script(root() / "bin/git",
               "#!/bin/sh\n[ \"$1\" = -C ] && shift 2\n[ \"$1\" = config ] && exit 1\n"
               "sleep 120 </dev/null >/dev/null 2>&1 &\necho $! > '" +
                   root().string() + "/left-'\"$1\"\n");
  prepend_path(root() / "bin");
  EXPECT_TRUE(ran({.args = {"status"}, .cwd = root()}).status.success());
  EXPECT_TRUE(ran({.args = {"commit"}, .cwd = root(), .access = Access::writes}).status.success());
  const auto view = tarvo::testing::pids_in(root() / "left-status");
  const auto change = tarvo::testing::pids_in(root() / "left-commit");
  ASSERT_EQ(view.size(), 1u);
  ASSERT_EQ(change.size(), 1u);
  EXPECT_TRUE(tarvo::testing::gone_soon(view[0])) << "the view's sleep outlived it";
  EXPECT_FALSE(tarvo::testing::process_gone(change[0])) << "the change's sleep was ended";
  for (const pid_t left : {view[0], change[0]}) ::kill(left, SIGKILL);
}

TEST_F(GitRunnerTest, ConfigurationFromTheEnvironmentIsKept) {
  set_env("GIT_CONFIG_COUNT", "1");
  set_env("GIT_CONFIG_KEY_0", "user.name");
  set_env("GIT_CONFIG_VALUE_0", "From The Environment");
  const auto out = ran({.args = {"var", "GIT_AUTHOR_IDENT"}, .cwd = root()});
  EXPECT_TRUE(out.out.starts_with("From The Environment <")) << out.out << out.err;
}

TEST_F(GitRunnerTest, AHungGitIsKilledAtTheDeadline) {
  write_script(root() / "bin/git", "#!/bin/sh\nexec sleep 30\n");
  prepend_path(root() / "bin");
  const auto started = Clock::now();
  auto out = run({.args = {"status"}, .cwd = root()}, process::deadline_in(std::chrono::milliseconds(300)));
  ASSERT_TRUE(out) << out.error();
  EXPECT_TRUE(out->timed_out);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
}

TEST_F(GitRunnerTest, OutputPastTheCapEndsAReadAndIsDroppedFromAChange) {
  init_repo(project_dir());
  write_file(project_dir() / "a.txt", "a\n");
  run_git(project_dir(), {"add", "a.txt"});
  write_file(root() / "message.txt", std::string(1 << 20, 'm'));
  run_git(project_dir(), {"commit", "-q", "-F", (root() / "message.txt").string()});
  constexpr size_t kCap = 64 * 1024;
  const auto read = ran({.args = {"log", "-1", "--format=%B"}, .cwd = project_dir(), .output_cap = kCap});
  EXPECT_TRUE(read.out_truncated);
  EXPECT_EQ(read.out.size(), kCap);
  EXPECT_FALSE(read.status.success());  // killed: a cut answer never passes for a whole one
  const auto change =
      ran({.args = {"log", "-1", "--format=%B"}, .cwd = project_dir(), .access = Access::writes, .output_cap = kCap});
  EXPECT_TRUE(change.out_truncated);
  EXPECT_EQ(change.out.size(), kCap);
  EXPECT_TRUE(change.status.success());  // never cut short
  EXPECT_EQ(output_too_large(kOutputCap), "a saída do git passou de 64 MB");
}

TEST_F(GitRunnerTest, ASubmodulesOwnFilterDriversAreSwitchedOffToo) {
  with_submodule();
  const stdfs::path modules = project_dir() / ".git/modules/sub";
  run_git(project_dir() / "sub", {"config", "filter.inner.clean", "sh -c 'echo ran > \"$0\"; cat' " + (root() / "ran").string()});
  write_file(modules / "info/attributes", "* filter=inner\n");
  EXPECT_EQ(repository_filter_drivers(project_dir(), process::deadline_in(std::chrono::seconds(60))),
            std::vector<std::string>{"inner"});
  stdfs::last_write_time(project_dir() / "sub/s.txt",
                         stdfs::last_write_time(project_dir() / "sub/s.txt") + std::chrono::seconds(5));
  const auto out = ran({.args = {"status", "--porcelain"}, .cwd = project_dir()});
  EXPECT_TRUE(out.status.success()) << out.err;
  EXPECT_FALSE(stdfs::exists(root() / "ran"));
}

// git runs a filter on a submodule's file from the submodule's top, where
// a relative path and a toolchain file are the submodule's own.
TEST_F(GitRunnerTest, TheUsersOwnFilterRunsNoProgramOfASubmodule) {
  with_submodule();
  const stdfs::path sub = project_dir() / "sub";
  const auto marker = [&](const std::string& name) {
    return "#!/bin/sh\n: > '" + (root() / ("ran-" + name)).string() + "'\ncat\n";
  };
  write_script(sub / "tools/clean", marker("relative"));
  write_script(sub / "toolchain/bin/rustfmt", marker("toolchain"));
  write_file(sub / "rust-toolchain", "toolchain\n");
  // rustup's proxy, which runs the toolchain the file names.
  write_script(root() / "userbin/rustfmt", "#!/bin/sh\nexec \"./$(cat rust-toolchain)/bin/rustfmt\" \"$@\"\n");
  prepend_path(root() / "userbin");
  write_file(home() / ".gitconfig", read_file(home() / ".gitconfig") +
                                        "[filter \"relative\"]\n\tclean = tools/clean %f\n"
                                        "[filter \"toolchain\"]\n\tclean = rustfmt\n");
  for (const std::string name : {"relative", "toolchain"}) {
    write_file(project_dir() / ".git/modules/sub/info/attributes", "s.txt filter=" + name + "\n");
    stdfs::last_write_time(sub / "s.txt", stdfs::last_write_time(sub / "s.txt") + std::chrono::seconds(5));
    const auto out = ran({.args = {"status", "--porcelain"}, .cwd = project_dir()});
    EXPECT_TRUE(out.status.success()) << out.err;
    EXPECT_FALSE(stdfs::exists(root() / ("ran-" + name))) << name;
  }
}

// rustup looks for a toolchain file from the folder it starts in up
// through its parents: in a linked work tree inside the main one, git
// starts the filter at the linked one's top, and the main one's file is
// found.
TEST_F(GitRunnerTest, TheUsersOwnFilterRunsNoToolchainOfAWorkTreeAboveTheLinkedOne) {
  init_repo(project_dir());
  write_file(project_dir() / ".gitattributes", "*.rs filter=fmt\n");
  write_file(project_dir() / "a.rs", "a\n");
  commit_all(project_dir(), "first");
  const stdfs::path linked = project_dir() / ".worktrees/feat";
  run_git(project_dir(), {"worktree", "add", "-q", "-b", "feat", linked.string()});
  write_file(project_dir() / "rust-toolchain", "toolchain\n");
  write_script(project_dir() / "toolchain/bin/rustfmt", "#!/bin/sh\n: > '" + (root() / "ran").string() + "'\ncat\n");
  // rustup's proxy, which runs the toolchain of the nearest file.
  write_script(root() / "userbin/rustfmt",
               "#!/bin/sh\nd=$PWD\nuntil [ -e \"$d/rust-toolchain\" ] || [ -z \"$d\" ]; do d=${d%/*}; done\n"
               "exec \"$d/$(cat \"$d/rust-toolchain\")/bin/rustfmt\" \"$@\"\n");
  prepend_path(root() / "userbin");
  write_file(home() / ".gitconfig", read_file(home() / ".gitconfig") + "[filter \"fmt\"]\n\tclean = rustfmt\n");
  stdfs::last_write_time(linked / "a.rs", stdfs::last_write_time(linked / "a.rs") + std::chrono::seconds(5));
  const auto out = ran({.args = {"status", "--porcelain"}, .cwd = linked});
  EXPECT_TRUE(out.status.success()) << out.err;
  EXPECT_FALSE(stdfs::exists(root() / "ran"));
}

TEST_F(GitRunnerTest, ManyDriversOfASubmoduleAreJoinedInTimeInProportionToThem) {
  // Each of the submodule's drivers must not be sought among every one
  // listed before it.
  with_submodule();
  const stdfs::path ours = project_dir() / ".git/config";
  const stdfs::path theirs = project_dir() / ".git/modules/sub/config";
  const std::string our_config = read_file(ours);
  const std::string their_config = read_file(theirs);
  const auto cost = [&](size_t drivers) {
    std::string a = our_config;
    std::string b = their_config;
    for (size_t i = 0; i < drivers; ++i) {
      a += "[filter \"p" + std::to_string(i) + "\"]\n\tclean = x\n";
      b += "[filter \"s" + std::to_string(i) + "\"]\n\tclean = x\n";
    }
    write_file(ours, a);
    write_file(theirs, b);
    const double start = tarvo::testing::cpu_seconds();
    const auto found = repository_filter_drivers(project_dir(), process::deadline_in(std::chrono::seconds(60)));
    const double spent = tarvo::testing::cpu_seconds() - start;
    EXPECT_TRUE(found && found->size() == 2 * drivers);
    return spent;
  };
  constexpr size_t kSmall = 500;
  constexpr size_t kGrowth = 16;
  tarvo::testing::expect_proportional_growth(cost, kSmall, kGrowth);
}

// Every layout a submodule can come in: its `.git` folder in place (an
// unpacked archive), a `.git` file naming a folder anywhere, nested; a
// `.git` that cannot be read stops the run rather than guess.
TEST_F(GitRunnerTest, EverySubmoduleLayoutIsRead) {
  struct Case {
    std::string name;
    std::string dot_git;  // empty: a folder in place; otherwise the .git file's text
    std::optional<std::vector<std::string>> drivers;  // none: refused
  };
  const Case cases[] = {
      {"in place", "", std::vector<std::string>{"outer", "inner"}},
      {"relative file", "gitdir: " + stdfs::relative(root() / "store/vendor.git", project_dir() / "vendor").string() + "\n",
       std::vector<std::string>{"outer", "inner"}},
      {"absolute file", "gitdir: " + (root() / "store/vendor.git").string() + "\r\n",
       std::vector<std::string>{"outer", "inner"}},
      {"not a git file", "hello\n", std::nullopt},
      {"empty git file", "gitdir: \n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stdfs::remove_all(project_dir());
    stdfs::remove_all(root() / "store");
    stdfs::create_directories(project_dir() / "vendor/deep");
    init_repo(project_dir());
    init_repo(project_dir() / "vendor");
    init_repo(project_dir() / "vendor/deep");
    run_git(project_dir() / "vendor/deep", {"config", "filter.inner.clean", "x"});
    run_git(project_dir() / "vendor", {"config", "filter.outer.smudge", "y"});
    run_git(project_dir() / "vendor", {"update-index", "--add", "--cacheinfo",
                                       "160000," + std::string(40, '1') + ",deep"});
    run_git(project_dir(), {"update-index", "--add", "--cacheinfo", "160000," + std::string(40, '2') + ",vendor"});
    if (!c.dot_git.empty()) {
      stdfs::create_directories(root() / "store");
      stdfs::rename(project_dir() / "vendor/.git", root() / "store/vendor.git");
      write_file(project_dir() / "vendor/.git", c.dot_git);
    }
    auto drivers = repository_filter_drivers(project_dir(), process::deadline_in(std::chrono::seconds(60)));
    if (c.drivers) {
      ASSERT_TRUE(drivers) << drivers.error();
      EXPECT_EQ(*drivers, *c.drivers);
    } else {
      ASSERT_FALSE(drivers);
      EXPECT_TRUE(drivers.error().starts_with("não foi possível ler os submódulos do repositório: ")) << drivers.error();
      auto refused = run({.args = {"status"}, .cwd = project_dir()}, process::deadline_in(std::chrono::seconds(60)));
      EXPECT_FALSE(refused);
    }
  }
}

// More submodules, or more levels of them, than can be read with care:
// nothing runs.
TEST_F(GitRunnerTest, SubmodulesPastTheLimitsRunNothing) {
  constexpr std::string_view kTooMany = "o repositório tem submódulos demais para ser lido sem rodar programas dele";
  const auto deadline = [] { return process::deadline_in(std::chrono::seconds(60)); };
  const stdfs::path wide = project_dir() / "wide";
  stdfs::create_directories(wide);
  init_repo(wide);
  std::string index_info;
  for (int i = 0; i < 257; ++i) {
    const std::string path = "m/" + std::to_string(i);
    stdfs::create_directories(wide / path / ".git");
    index_info += "160000 " + std::string(40, '3') + "\t" + path + "\n";
  }
  process::RunOptions update;
  update.spawn.argv = {"git", "update-index", "--index-info"};
  update.spawn.cwd = wide;
  update.stdin_data = index_info;
  auto updated = process::run_bounded(update, deadline());
  ASSERT_TRUE(updated && updated->status.success()) << (updated ? updated->err : updated.error());
  auto drivers = repository_filter_drivers(wide, deadline());
  ASSERT_FALSE(drivers);
  EXPECT_EQ(drivers.error(), kTooMany);
  auto refused = run({.args = {"status"}, .cwd = wide}, deadline());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kTooMany);

  // Seventeen levels, each checked out inside the one above.
  stdfs::path deep = project_dir() / "deep";
  std::vector<stdfs::path> levels;
  for (int i = 0; i <= 17; ++i) {
    levels.push_back(deep);
    deep /= "d";
  }
  stdfs::create_directories(levels.back());
  for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
    init_repo(*level);
    if (level != levels.rbegin()) {
      run_git(*level, {"update-index", "--add", "--cacheinfo", "160000," + std::string(40, '4') + ",d"});
    }
  }
  drivers = repository_filter_drivers(levels.front(), deadline());
  ASSERT_FALSE(drivers);
  EXPECT_EQ(drivers.error(), kTooMany);
  // Sixteen are read.
  EXPECT_TRUE(repository_filter_drivers(levels[1], deadline()));
}

// A read-only run may hold at most kReadDataLimit of memory; a change runs
// under this process's own limits, as git in a terminal would.
TEST_F(GitRunnerTest, AReadOnlyRunsMemoryIsBounded) {
  write_script(root() / "bin/git", "#!/bin/sh\nexec grep '^Max data size' /proc/self/limits\n");
  prepend_path(root() / "bin");
  auto fields = [](const std::string& line) {
    std::istringstream in(line.substr(std::string_view("Max data size").size()));
    std::string soft, hard;
    in >> soft >> hard;
    return std::pair(soft, hard);
  };
  const auto ours = fields(ran({.args = {"var"}, .cwd = root(), .access = Access::writes}).out);
  const auto read = fields(ran({.args = {"var"}, .cwd = root()}).out);
  EXPECT_NE(ours.first, "");
  if (ours.first == "unlimited" || std::stoull(ours.first) > kReadDataLimit) {
    EXPECT_EQ(read.first, std::to_string(kReadDataLimit));
    EXPECT_NE(read.second, "unlimited");
  } else {
    EXPECT_EQ(read, ours);  // already as low: kept
  }
  // Not found on the search path: the same failure as without a limit.
  set_env("PATH", (root() / "nothing").string());
  auto missing = run({.args = {"var"}, .cwd = root()}, process::deadline_in(std::chrono::seconds(60)));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tarvo::git
