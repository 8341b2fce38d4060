#include "support/git.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ranges>
#include <span>
#include <unordered_set>
#include <utility>

#include "support/env.h"
#include "support/fs.h"
#include "support/version_shims.h"

namespace tarvo::git {

namespace {

using EnvOverrides = std::vector<std::pair<std::string, std::optional<std::string>>>;
using ConfigEntry = std::pair<std::string, std::string>;

// Subcommands that never filter content, so a read-only run of one needs no
// look at the repository's filter drivers first.
constexpr std::string_view kNeverFilters[] = {"rev-parse", "symbolic-ref", "for-each-ref", "config",
                                              "worktree",  "var",          "show-ref"};
// Subcommands that can show a signature or a diff.
constexpr std::string_view kShowsCommits[] = {"log", "show"};
constexpr std::string_view kShowsDiffs[] = {"log", "show", "diff"};

constexpr const char* kPathspecVariables[] = {"GIT_LITERAL_PATHSPECS", "GIT_GLOB_PATHSPECS", "GIT_NOGLOB_PATHSPECS",
                                              "GIT_ICASE_PATHSPECS"};

// What `git rev-parse --local-env-vars` lists, but the configuration given
// through the environment (GIT_CONFIG_PARAMETERS, GIT_CONFIG_COUNT), which
// every run keeps.
constexpr const char* kRepositoryVariables[] = {"GIT_ALTERNATE_OBJECT_DIRECTORIES",
                                                "GIT_CONFIG",
                                                "GIT_OBJECT_DIRECTORY",
                                                "GIT_DIR",
                                                "GIT_WORK_TREE",
                                                "GIT_IMPLICIT_WORK_TREE",
                                                "GIT_GRAFT_FILE",
                                                "GIT_INDEX_FILE",
                                                "GIT_NO_REPLACE_OBJECTS",
                                                "GIT_REPLACE_REF_BASE",
                                                "GIT_PREFIX",
                                                "GIT_INTERNAL_SUPER_PREFIX",
                                                "GIT_SHALLOW_FILE",
                                                "GIT_COMMON_DIR"};

template <size_t N>
bool among(std::string_view word, const std::string_view (&set)[N]) {
  return std::find(std::begin(set), std::end(set), word) != std::end(set);
}

std::string_view subcommand(const Command& command) {
  return command.args.empty() ? std::string_view() : std::string_view(command.args.front());
}

// Whether the run may pass content through a filter driver.
bool may_filter(const Command& command) {
  const std::string_view name = subcommand(command);
  if (among(name, kNeverFilters)) return false;
  if (name != "cat-file") return true;
  // cat-file hands out objects as stored unless asked to convert them.
  return std::any_of(command.args.begin(), command.args.end(), [](const std::string& arg) {
    return arg.starts_with("--filters") || arg.starts_with("--textconv") || arg.starts_with("--path");
  });
}

// Each of the drivers replaced by one that passes content through.
void add_pass_through(std::vector<ConfigEntry>& entries, const std::vector<std::string>& filter_drivers) {
  for (const auto& name : filter_drivers) {
    const std::string prefix = "filter." + name + ".";
    // An empty process driver takes precedence over clean and smudge and
    // filters nothing; `cat` stands in should git ever read those.
    entries.emplace_back(prefix + "process", "");
    entries.emplace_back(prefix + "clean", "cat");
    entries.emplace_back(prefix + "smudge", "cat");
    entries.emplace_back(prefix + "required", "false");
  }
}

// Read-only runs: programs named by configuration are switched off.
std::vector<ConfigEntry> read_only_config(const std::vector<std::string>& filter_drivers) {
  std::vector<ConfigEntry> entries = {{"core.fsmonitor", "false"}, {"core.hooksPath", "/dev/null"}};
  add_pass_through(entries, filter_drivers);
  return entries;
}

// Configuration given through GIT_CONFIG_COUNT, after any entries that the
// application's own environment already gives that way. Unlike `-c`, the key
// may hold any character, "=" included, as a driver's name may.
void add_config(EnvOverrides& env, const std::vector<ConfigEntry>& entries) {
  size_t first = 0;
  if (const auto inherited = env::value("GIT_CONFIG_COUNT")) {
    const char* end = inherited->data() + inherited->size();
    size_t count = 0;
    const auto [ptr, ec] = std::from_chars(inherited->data(), end, count);
    if (ec == std::errc() && ptr == end) first = count;
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    env.emplace_back("GIT_CONFIG_KEY_" + std::to_string(first + i), entries[i].first);
    env.emplace_back("GIT_CONFIG_VALUE_" + std::to_string(first + i), entries[i].second);
  }
  env.emplace_back("GIT_CONFIG_COUNT", std::to_string(first + entries.size()));
}

EnvOverrides environment(const Command& command, const std::vector<std::string>& filter_drivers) {
  // git and what it starts (a filter of the user's own, a hook, ssh) search
  // the path from the project: a relative entry there would find the
  // project's namesake.
  EnvOverrides env = {{"PATH", process::anchored_search_path()},
                      {"LC_ALL", "C"},
                      {"GIT_TERMINAL_PROMPT", "0"},
                      {"GIT_OPTIONAL_LOCKS", "0"}};
  for (const char* name : kRepositoryVariables) env.emplace_back(name, std::nullopt);
  for (const char* name : kPathspecVariables) env.emplace_back(name, std::nullopt);
  if (command.pathspecs == Pathspecs::literal) env.emplace_back("GIT_LITERAL_PATHSPECS", "1");
  if (command.identity) {
    const std::string name(command.identity->name), email(command.identity->email);
    env.insert(env.end(), {{"GIT_AUTHOR_NAME", name},
                           {"GIT_AUTHOR_EMAIL", email},
                           {"GIT_COMMITTER_NAME", name},
                           {"GIT_COMMITTER_EMAIL", email}});
  }
  if (command.index_file) env.emplace_back("GIT_INDEX_FILE", command.index_file->string());
  env.insert(env.end(), command.env.begin(), command.env.end());
  if (command.access == Access::read_only) {
    add_config(env, read_only_config(filter_drivers));
    // A partial clone fetches the objects it lacks, and the fetch runs what
    // the repository names for its remote (core.sshCommand, an upload-pack
    // program, core.gitProxy). An empty list allows no transport at all,
    // whatever the configuration says, and reading needs none.
    env.emplace_back("GIT_ALLOW_PROTOCOL", "");
  } else if (!filter_drivers.empty()) {
    std::vector<ConfigEntry> entries;
    add_pass_through(entries, filter_drivers);
    add_config(env, entries);
  }
  return env;
}

std::vector<std::string> argv_of(const Command& command) {
  std::vector<std::string> argv = {"git"};
  argv.insert(argv.end(), command.args.begin(), command.args.end());
  if (command.access != Access::read_only || command.args.empty()) return argv;
  std::vector<std::string> switches;
  if (among(subcommand(command), kShowsCommits)) switches.push_back("--no-show-signature");
  if (among(subcommand(command), kShowsDiffs)) switches.insert(switches.end(), {"--no-ext-diff", "--no-textconv"});
  argv.insert(argv.begin() + 2, switches.begin(), switches.end());
  return argv;
}

Result<process::RunOutput> run_with(const Command& command, const std::vector<std::string>& filter_drivers,
                                    const process::RunDeadline& deadline) {
  process::RunOptions run;
  run.spawn.argv = argv_of(command);
  run.spawn.cwd = command.cwd;
  // A view starts git from our own folder and names the project with -C,
  // which git handles as if started there: a version manager's shim found
  // as git picks its program by the folder it starts in, and the project's
  // .tool-versions could name one of the project's own. (-C "" would stay
  // here; that folder keeps failing to start as before.)
  if (command.access == Access::read_only && command.cwd && !command.cwd->empty()) {
    run.spawn.argv.insert(run.spawn.argv.begin() + 1, {"-C", command.cwd->string()});
    run.spawn.cwd.reset();
  }
  run.spawn.env = environment(command, filter_drivers);
  run.spawn.stdin_mode = process::Stdio::null;
  run.stdin_data = command.input;
  run.spawn.new_process_group = true;
  // A view ends what git left behind in its group; a change does not, as a
  // hook of the user's own may start what is meant to go on after it.
  run.end_group = command.access == Access::read_only;
  run.spawn.inherited_fds = command.inherited_fds;
  if (command.access == Access::read_only) run.spawn.data_limit = kReadDataLimit;
  run.poll_interval = command.poll_interval;
  run.stdout_cap = command.output_cap;
  run.stderr_cap = kErrorCap;
  run.past_cap = command.access == Access::read_only ? process::PastCap::kill : process::PastCap::discard;
  return process::run_bounded(run, deadline);
}

// Whether `path` (absolute) is `top` or lies below it, as written or once
// its links are resolved.
bool lands_in(const std::filesystem::path& path, const std::filesystem::path& top) {
  const auto below = [](const std::filesystem::path& p, const std::filesystem::path& folder) {
    const auto [mismatch, _] = std::mismatch(folder.begin(), folder.end(), p.begin(), p.end());
    return mismatch == folder.end();
  };
  if (below(path.lexically_normal(), top.lexically_normal())) return true;
  const auto resolved = fs::canonicalize(path);
  const auto resolved_top = fs::canonicalize(top);
  return resolved && resolved_top && below(*resolved, *resolved_top);
}

// Where the shell would expand something (a variable, a command, a
// pattern, braces) or quotes nest, what a command runs cannot be told.
bool cannot_tell(std::string_view command) {
  if (command.find_first_of("$`*?[{") != std::string_view::npos) return true;
  char quote = 0;
  for (const char c : command) {
    if (c != '\'' && c != '"') continue;
    if (quote && c != quote) return true;
    quote = quote ? 0 : c;
  }
  return false;
}

// An assignment to a search path (PATH, PYTHONPATH, ...) with an entry that
// is empty or relative: the program looks there from the work tree.
bool relative_search_path(std::string_view command) {
  for (size_t start = 0; start < command.size();) {
    size_t end = command.find_first_of(" \t\n;&|()<>'\"", start);
    if (end == std::string_view::npos) end = command.size();
    const std::string_view token = command.substr(start, end - start);
    start = end + 1;
    const size_t equals = token.find('=');
    if (equals == std::string_view::npos || !token.substr(0, equals).ends_with("PATH")) continue;
    std::string_view value = token.substr(equals + 1);
    for (size_t colon = 0; colon != std::string_view::npos; value.remove_prefix(colon + 1)) {
      colon = value.find(':');
      if (!value.substr(0, colon).starts_with('/')) return true;
      if (colon == std::string_view::npos) break;
    }
  }
  return false;
}

// Calls `on(c, joined)` for each character of `command` that the shell
// keeps, `joined` telling a quoted or escaped one. With `keep_quoted`,
// quotes and escapes work as in the shell; without, they are dropped and
// join nothing, which shows the words of a command quoted for another shell
// (`sh -c '...'`). `on_quote()` is called where a quote opens, which makes
// a word even when nothing stands between the quotes (`''`).
template <class OnChar, class OnQuote = void (*)()>
void for_each_shell_char(std::string_view command, bool keep_quoted, OnChar on, OnQuote on_quote = [] {}) {
  char quote = 0;
  bool escaped = false;
  for (const char c : command) {
    if (!keep_quoted && (c == '\'' || c == '"' || c == '\\')) continue;
    if (keep_quoted && !escaped) {
      if (c == '\\' && quote != '\'') {
        escaped = true;
        continue;
      }
      // A NUL byte is no quote, though `quote` holds 0 outside quotes.
      if (quote ? c == quote : c == '\'' || c == '"') {
        if (!quote) on_quote();
        quote = c == quote ? 0 : c;
        continue;
      }
    }
    const bool was_escaped = std::exchange(escaped, false);
    // A backslash before a line feed joins the two lines into one.
    if (was_escaped && c == '\n') continue;
    on(c, was_escaped || quote != 0);
  }
}

// The words of `command`, split at `separators` where unquoted.
std::vector<std::string> words_apart(std::string_view command, bool keep_quoted, std::string_view separators) {
  std::vector<std::string> words(1);
  for_each_shell_char(command, keep_quoted, [&](char c, bool joined) {
    if (joined || separators.find(c) == std::string_view::npos) {
      words.back().push_back(c);
    } else if (!words.back().empty()) {
      words.emplace_back();
    }
  });
  return words;
}

// The words of `command`, split at blanks and the shell's operators, and at
// '=' and ':', which join a path to a name or to another path.
std::vector<std::string> command_words(std::string_view command, bool keep_quoted) {
  return words_apart(command, keep_quoted, " \t\n;&|()<>=:");
}

}  // namespace

// The simple commands of `command` as the shell reads it, each as its
// words (`''` one too); redirections (`2>/dev/null`, `<in`) are left out,
// the operators that join commands end one.
std::vector<std::vector<std::string>> simple_commands(std::string_view command) {
  std::vector<std::vector<std::string>> commands(1);
  std::string word;
  bool redirected = false;  // the next word is where a redirection points
  bool quoted = false;      // the word holds quotes: a word even when empty
  const auto end_word = [&] {
    if (word.empty() && !quoted) return;
    if (!std::exchange(redirected, false)) commands.back().push_back(word);
    word.clear();
    quoted = false;
  };
  const auto on_char = [&](char c, bool joined) {
    if (joined || std::string_view(" \t\n;&|()<>").find(c) == std::string_view::npos) {
      word.push_back(c);
    } else if (c == '<' || c == '>') {
      // Digits before it name a descriptor (2>), not a word; quoted, they do not.
      if (!quoted && word.find_first_not_of("0123456789") == std::string::npos) word.clear();
      end_word();
      redirected = true;
    } else if (!(redirected && word.empty() && !quoted && c == '&')) {  // >&1
      end_word();
      if (c == ' ' || c == '\t') return;
      // An operator begins a command, even where a redirection pointed
      // nowhere yet (`<(cmd)`).
      redirected = false;
      commands.emplace_back();
    }
  };
  for_each_shell_char(command, true, on_char, [&] { quoted = true; });
  end_word();
  return commands;
}

namespace {

// Launchers that take what they run from the folder they start in, found
// wherever they live: npx runs node_modules/.bin/<name>, make the project's
// makefile, bundle its Gemfile, cargo its build.rs, go its go:generate
// lines, uv and poetry its pyproject's environment, invoke its tasks.py,
// treefmt and pre-commit the commands their configuration names, and so on.
constexpr std::string_view kFolderLaunchers[] = {
    "npx",  "npm",  "pnpm",   "pnpx",      "yarn",  "bun",      "bunx",    "make",       "gmake", "bundle", "cargo",
    "go",   "deno", "poetry", "pipenv",    "uv",    "rake",     "gradle",  "mvn",        "just",  "ant",    "composer",
    "tox",  "nox",  "pdm",    "hatch",     "pixi",  "rye",      "invoke",  "inv",        "fab",   "scons",  "sbt",
    "lein", "mix",  "dotnet", "nix-shell", "bazel", "bazelisk", "treefmt", "pre-commit",
};

// Formatters and linters that load code from the folder they start in as
// their configuration or its plugins: prettier, eslint, stylelint, remark
// and markdownlint-cli2 JavaScript (eslint_d and prettierd the project's
// own eslint and prettier), rubocop the Ruby its configuration requires,
// php-cs-fixer its PHP configuration, luacheck its Lua one, pylint its
// init-hook, sqlfluff its templater's Python library, dprint the plugin
// programs its configuration names.
constexpr std::string_view kConfigLoaders[] = {
    "prettier", "prettierd",    "eslint",   "eslint_d", "stylelint", "remark", "markdownlint-cli2",
    "rubocop",  "php-cs-fixer", "luacheck", "pylint",   "sqlfluff",  "dprint",
};

// rustup's proxies, which run the toolchain that a rust-toolchain file at
// the top of the work tree names, or in a folder above it (the main work
// tree's, above a linked one inside it): a path there may lead into the
// project. R reads its profile (code), its environment (where its
// libraries are) and its saved workspace (functions such as .First) from
// the top alone. asdf and mise, and their shims (version_shims.h), run the
// version of a tool that a file of theirs there or above names, which may
// be a path into the project (`path:./bin`, `ref:`), also from the version
// files of their plugins (.nvmrc...) and mise's other configuration
// (mise_config_at).
struct TopFileReader {
  std::string_view programs, files;
  bool above, mise;
};
constexpr std::string_view kVersionFiles =
    ".tool-versions .mise.toml mise.toml .mise/config.toml .config/mise.toml .config/mise/config.toml "
    "mise/config.toml .mise.local.toml mise.local.toml .mise/config.local.toml .config/mise.local.toml "
    ".config/mise/config.local.toml mise/config.local.toml .node-version .nvmrc .python-version .ruby-version "
    ".java-version";
constexpr TopFileReader kTopFileReaders[] = {
    {"rustc rustdoc rustfmt cargo-fmt cargo-clippy clippy-driver cargo-miri rust-analyzer rls rust-gdb rust-gdbgui "
     "rust-lldb",
     "rust-toolchain rust-toolchain.toml", true, false},
    {"R Rscript", ".Rprofile .Renviron .RData", false, false},
    {"asdf mise", kVersionFiles, true, true},
};

// The folders whose every .toml file mise reads.
constexpr std::string_view kMiseConfFolders = ".config/mise/conf.d .mise/conf.d mise/conf.d";
// mise's files for each environment that MISE_ENV names (apart by commas),
// `@` standing for its name.
constexpr std::string_view kMiseEnvironmentFiles =
    "mise.@.toml .mise.@.toml mise.@.local.toml .mise.@.local.toml .config/mise/config.@.toml "
    ".config/mise/config.@.local.toml .config/mise.@.toml .config/mise.@.local.toml mise/config.@.toml "
    "mise/config.@.local.toml .mise/config.@.toml .mise/config.@.local.toml";

// The variables that name asdf's and mise's data folders, whose `shims`
// folder holds their shims whatever their names, and mise's environments.
constexpr std::string_view kShimVariables = "ASDF_DATA_DIR MISE_DATA_DIR MISE_ENV";

// The data folders and mise's environments (MISE_ENV) that asdf and mise
// may be run with: ours, and those the filter's command assigns
// (`MISE_ENV=ci mise exec ...`).
struct ShimVariables {
  std::vector<std::string> data_folders, environments;
};

// Programs that run the program named after them (xargs with the words it
// reads as arguments), past its options, assignments and numbers
// (`nice -n 5`, `timeout 10`), and the shell's words that a command follows.
constexpr std::string_view kRunners[] = {
    "env",     "exec",        "command", "builtin",  "eval",    "nice",     "nohup",   "time",   "timeout",
    "stdbuf",  "setsid",      "ionice",  "taskset",  "busybox", "xargs",    "!",       "if",     "elif",
    "then",    "else",        "while",   "until",    "do",      "prlimit",  "setpriv", "chrt",   "flock",
    "chroot",  "unshare",     "nsenter", "fakeroot", "sudo",    "doas",     "strace",  "ltrace", "valgrind",
    "numactl", "systemd-run", "watch",   "coproc",   "setarch", "parallel",
};

// Runners that take a word before the program they run, whatever it looks
// like: a lock file (flock's `9` too, a file of that name, where a program
// follows), a root folder, a mask of processors (taskset's, but with -c),
// an architecture (setarch's, where no option comes first).
constexpr std::string_view kRunnersWithOperand = "flock chroot taskset setarch";

// Runners that start a shell where no program follows, which reads its
// commands from the standard input, the file being filtered (GNU parallel
// runs each line it reads there as a command).
constexpr std::string_view kShellRunners = "unshare nsenter fakeroot chroot setarch parallel";

// setarch's other names, which take no architecture before the program.
constexpr std::string_view kArchAliases =
    "linux32 linux64 uname26 i386 i486 i586 i686 athlon x86_64 ppc ppc32 ppc64 sparc sparc32 sparc32bash sparc64 "
    "mips mips32 mips64 s390 s390x ia64 parisc parisc32 parisc64";

// Runners that give the words after them, joined, to a shell.
constexpr std::string_view kJoiningRunners = "eval watch parallel";

// Editors that read their commands from the standard input, the file being
// filtered, whatever their words; a command may run a program (ed's `!`,
// vim's `:!`) or write a file of the work tree.
constexpr std::string_view kCommandReaders = "ed red ex vi vim nvim view";

// The options of find after which a program it runs stands.
constexpr std::string_view kFindRuns[] = {"-exec", "-execdir", "-ok", "-okdir"};

// Shells and interpreters: the first word past their options is a script
// they run (with -c, a command); with none, they read their program from
// the standard input, which holds the file being filtered.
constexpr std::string_view kInterpreters[] = {
    ".",     "source", "sh",   "bash",   "dash", "zsh",  "ksh",  "mksh", "fish",    "ash",   "yash",
    "posh",  "csh",    "tcsh", "python", "pypy", "node", "perl", "ruby", "php",     "lua",   "luajit",
    "tclsh", "awk",    "gawk", "mawk",   "sed",  "m4",   "dc",   "R",    "Rscript", "julia", "expect"};

// m4 runs every file it is given as its program, the standard input (`-`)
// too, not only the first.
constexpr std::string_view kAllFilesRun = "m4";

// Options with which an interpreter runs code that may load a module from
// the folder it starts in, the work tree's top: Python puts that folder
// first on its module search path for inline code and modules (-c, -m),
// node resolves bare names from its node_modules for inline code and what
// it loads first, perl and ruby search a relative include folder (-I) from
// there, ruby a library required by a path from there (-r./lib), and lua
// looks there first for the modules of its inline code and preloads. Any of
// these counts, whatever the code or module it names; an include folder
// only where it is relative, a ruby library only by such a path (from its
// load path, it is not the project's).
constexpr std::pair<std::string_view, std::string_view> kLoadsFromStart[] = {
    {"python", "-c -m"},
    {"pypy", "-c -m"},
    {"node", "-e -p -r --eval --print --require --import --loader --experimental-loader"},
    {"perl", "-I"},
    {"ruby", "-I -r"},
    // Its module path begins with ./?.lua.
    {"lua", "-e -l"},
    {"luajit", "-e -l"},
};

// Shells, which read their commands from the standard input with -s, and
// take options after '+' (`sh +x`; csh and tcsh take such a word for a
// script's name, which the look at every word of the command covers).
constexpr std::string_view kShells = "sh bash dash zsh ksh mksh ash yash posh csh tcsh";

// Options whose value is the word after them (`env -u NAME`, `python3 -W
// ignore`), for the programs named first: that word is neither the program
// run nor a script.
constexpr std::pair<std::string_view, std::string_view> kValueOptions[] = {
    {"env", "-u -C --unset --chdir"},
    {"exec", "-a"},
    {"timeout", "-s -k --signal --kill-after"},
    {"time", "-f -o --format --output"},
    {"nice", "-n --adjustment"},
    {"ionice", "-c -n -p -P -u --class --classdata"},
    {"stdbuf", "-i -o -e"},
    {"taskset", "-c --cpu-list"},
    {"flock", "-w -E --wait --timeout --conflict-exit-code"},
    {"chroot", "--userspec --groups"},
    {"unshare", "-R -w --root --wd --propagation --setgroups --map-user --map-group --map-users --map-groups"},
    {"fakeroot", "-l -s -i --lib --faked"},
    {"watch", "-n -q --interval --equexit"},
    {"systemd-run",
     "-u -p -E -H -M --unit --property --description --slice --service-type --uid --gid --nice "
     "--working-directory --setenv --host --machine --on-active --on-boot --on-startup --on-unit-active "
     "--on-unit-inactive --on-calendar --path-property --socket-property --timer-property"},
    {"xargs", "-a -d -E -I -L -n -P -s --arg-file --delimiter --max-args --max-procs"},
    {"sudo", "-u -g -C -D -h -p -r -t -U -T"},
    {"doas", "-u -C"},
    {"strace ltrace", "-o -e -p -s -u -E -P -I -b -a -X"},
    {kShells, "-o +o -O +O --rcfile --init-file"},
    {"python pypy", "-W -X"},
    {"perl", "-I"},
    {"ruby", "-I -C -E -r"},
    {"node", "-r --require --import --loader --experimental-loader -C --conditions"},
    {"awk gawk mawk", "-v -F"},
    {"sed", "-l"},
    {"php", "-c -d"},
    {"m4", "-D -U -I -l -o -t -F -R --define --undefine --include --error-output --trace --freeze-state"},
    {"julia", "-t -p -J -C -L --threads --procs --sysimage --cpu-target --machine-file --load"},
    {"parallel",
     "-a -d -E -I -j -L -n -N -P -S -s -C --arg-file --colsep --delimiter --jobs --max-args --max-replace-args "
     "--max-lines --max-chars --joblog --results --tmpdir --timeout --sshlogin --workdir --wd --env --delay "
     "--retries --halt --tagstring --block --profile"},
};

// Whether `word` is among the blank-separated words of `list`.
bool listed(std::string_view list, std::string_view word) {
  return std::ranges::any_of(std::views::split(list, ' '),
                             [&](const auto part) { return std::string_view(part.begin(), part.end()) == word; });
}

// Whether the option `word` of the program `name` takes the next word as
// its value.
bool takes_value(std::string_view name, std::string_view word) {
  return std::ranges::any_of(
      kValueOptions, [&](const auto& entry) { return listed(entry.first, name) && listed(entry.second, word); });
}

// The command that env's -S, given in the same word, splits and runs
// (`env -S'sh %f'`, `--split-string=...`).
std::optional<std::string_view> split_string(std::string_view word) {
  constexpr std::string_view kLong = "--split-string=";
  if (word.starts_with(kLong)) return word.substr(kLong.size());
  if (word.starts_with("-S") && word.size() > 2) return word.substr(2);
  return std::nullopt;
}

// A word of single-letter options alone, such as `-e` or `-uc`.
bool flags_only(std::string_view word) {
  return word.starts_with('-') &&
         std::ranges::all_of(word, [](char c) { return c == '-' || std::isalpha(static_cast<unsigned char>(c)); });
}

// Whether the option `word` of the program `name` takes the next word as
// its value, also as the last of single-letter options given together
// (`bash -eo pipefail`, `sudo -iu nobody`); an earlier letter that takes a
// value takes the rest of the word (`awk -Fv`).
bool value_follows(std::string_view name, std::string_view word) {
  if (takes_value(name, word)) return true;
  if (!flags_only(word) || word.starts_with("--")) return false;
  for (size_t k = 1; k < word.size(); ++k) {
    if (takes_value(name, std::string{'-', word[k]})) return k + 1 == word.size();
  }
  return false;
}

// Whether the option `word` tells the interpreter `name` to read its
// program from the standard input, whatever words follow: `-`, or a
// shell's -s where no -c gives the command.
bool reads_standard_input(std::string_view name, std::string_view word) {
  if (word == "-") return true;
  return listed(kShells, name) && flags_only(word) && !word.starts_with("--") &&
         word.find('s') != std::string_view::npos && word.find('c') == std::string_view::npos;
}

// Whether `word`, an option of the interpreter `name`, may load code from
// the folder it starts in; `next` is the word after it, which may hold the
// option's value. A short option counts with its value attached (`-I.`) or
// last among flags (`-uc`).
bool loads_from_start(std::string_view name, std::string_view word, std::string_view next) {
  for (const auto& [interpreter, options] : kLoadsFromStart) {
    if (interpreter != name) continue;
    for (const auto part : std::views::split(options, ' ')) {
      const std::string_view option(part.begin(), part.end());
      const bool attached = word.starts_with(option) && !option.starts_with("--");
      const bool given = option.starts_with("--")
                             ? word == option || (word.starts_with(option) && word[option.size()] == '=')
                             : attached || (flags_only(word) && !word.starts_with("--") && word.ends_with(option[1]));
      if (!given) continue;
      const std::string_view value = attached && word.size() > option.size() ? word.substr(option.size()) : next;
      if (option == "-I") {
        if (!value.starts_with('/')) return true;
      } else if (option == "-r" && name == "ruby") {
        if (value.starts_with("./") || value.starts_with("../")) return true;
      } else {
        return true;
      }
    }
  }
  return false;
}

// Variables through which an interpreter takes options.
constexpr std::pair<std::string_view, std::string_view> kOptionVariables[] = {
    {"NODE_OPTIONS", "node"},
    {"RUBYOPT", "ruby"},
    {"PERL5OPT", "perl"},
};

// Whether `word` assigns an interpreter options that load code from the
// folder it starts in (NODE_OPTIONS='-r pkg').
bool options_load_from_start(std::string_view word) {
  const size_t equals = word.find('=');
  for (const auto& [variable, interpreter] : kOptionVariables) {
    if (word.substr(0, equals) != variable) continue;
    for (const auto& options : simple_commands(word.substr(equals + 1))) {
      for (size_t i = 0; i < options.size(); ++i) {
        if (loads_from_start(interpreter, options[i], i + 1 < options.size() ? options[i + 1] : "")) return true;
      }
    }
  }
  return false;
}

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)); }

// A program's name as the tables above hold it: no folder, no version
// (python3.11 is python), node under the name Debian gives it.
std::string_view program_name(std::string_view word) {
  word.remove_prefix(word.rfind('/') + 1);
  // Names whose digits are no version.
  if (word == "m4" || listed(kArchAliases, word)) return word;
  while (word.size() > 1 && (is_digit(word.back()) || word.back() == '.')) word.remove_suffix(1);
  return word == "nodejs" ? "node" : word;
}

// NAME=value, as before a program or among env's arguments.
bool assignment(std::string_view word) {
  const size_t equals = word.find('=');
  if (equals == 0 || equals == std::string_view::npos || is_digit(word[0])) return false;
  return std::ranges::all_of(word.substr(0, equals),
                             [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

bool loads_project_code(std::string_view command);

// Whether `word` assigns a variable naming what a shell or lua runs before
// anything else: bash's BASH_ENV a file, read from the folder it starts in
// unless absolute; lua's LUA_INIT a file after '@' or else code, which
// looks there first for the modules it loads (as with lua -e).
bool startup_from_start(std::string_view word) {
  const size_t equals = word.find('=');
  if (equals == std::string_view::npos) return false;
  const std::string_view name = word.substr(0, equals), value = word.substr(equals + 1);
  if (name == "BASH_ENV") return !value.empty() && !value.starts_with('/') && !value.starts_with('~');
  constexpr std::string_view kLuaInit = "LUA_INIT";
  if (!name.starts_with(kLuaInit)) return false;
  // LUA_INIT_5_4 and the like: "_<digits>_<digits>".
  const std::string_view version = name.substr(kLuaInit.size());
  const size_t second = version.find('_', 1);
  const auto digits = [](std::string_view part) { return !part.empty() && std::ranges::all_of(part, is_digit); };
  const bool versioned = version.starts_with('_') && second != std::string_view::npos &&
                         digits(version.substr(1, second - 1)) && digits(version.substr(second + 1));
  return (version.empty() || versioned) && !value.empty() && !value.starts_with("@/");
}

// gdb's options, long ones taken after one dash or two: a file of commands
// (read from the folder it starts in unless absolute), a command, the
// batch mode, without which it reads commands from the standard input, the
// file being filtered.
constexpr std::string_view kGdbScripts = "-x -ix -command -init-command";
constexpr std::string_view kGdbCommands = "-ex -iex -eval-command -init-eval-command";
constexpr std::string_view kGdbBatch = "-batch -batch-silent";

// Whether gdb, given `words`, runs commands of the project, or may run
// the file being filtered as the program it debugs (named first after
// --args, where the words after that are the program's).
bool gdb_loads_project_code(std::span<const std::string> words) {
  bool batch = false;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--args") return (i + 1 < words.size() && words[i + 1] == "%f") || !batch;
    if (words[i] == "%f") return true;
    std::string_view word = words[i];
    if (word.starts_with("--")) word.remove_prefix(1);
    const size_t equals = word.find('=');
    const std::string_view option = word.substr(0, equals);
    const std::string_view value = equals != std::string_view::npos ? word.substr(equals + 1)
                                   : i + 1 < words.size()           ? std::string_view(words[i + 1])
                                                                    : std::string_view();
    batch |= listed(kGdbBatch, option);
    if (listed(kGdbScripts, option) && !value.starts_with('/') && !value.starts_with('~')) return true;
    if (listed(kGdbCommands, option) && loads_project_code(value)) return true;
  }
  return !batch;
}

// Whether `word`, an option of taskset, gives its processors as a list,
// where no mask stands.
bool cpu_list(std::string_view word) {
  return word == "--cpu-list" || word.starts_with("--cpu-list=") ||
         (flags_only(word) && !word.starts_with("--") && word.find('c') != std::string_view::npos);
}

// Whether `word`, an option of watch, has it run its command itself, not
// through `sh -c`.
bool watch_execs(std::string_view word) {
  return word == "--exec" || (flags_only(word) && !word.starts_with("--") && word.find('x') != std::string_view::npos);
}

// Whether find, given `words`, runs the project's code as a program.
bool command_loads_project_code(std::span<const std::string> words);
bool find_runs_project_code(std::span<const std::string> words) {
  for (size_t i = 0; i < words.size(); ++i) {
    if (among(std::string_view(words[i]), kFindRuns) && command_loads_project_code(words.subspan(i + 1))) return true;
  }
  return false;
}

// Words joined by blanks, as eval and watch give them to a shell.
std::string joined(std::span<const std::string> words) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) text += (i ? " " : "") + words[i];
  return text;
}

// su's and runuser's options that take a value: the command for the shell
// (-c), the shell (-s), runuser's user whose program follows (-u).
constexpr std::string_view kSuValues =
    "-c -s -g -G -w -u --command --session-command --shell --group --supp-group --whitelist-environment --user";

// Whether su or runuser, given `words`, runs code of the project: the shell
// with the command -c gives, or with the words after the user, which with
// neither reads its commands from the standard input; runuser's -u runs the
// words after the user's name itself. Options may follow the user.
bool su_loads_project_code(std::span<const std::string> words) {
  std::vector<std::string> shell = {"sh"}, operands;
  std::optional<std::string> command;
  bool direct = false;
  for (size_t i = 0; i < words.size(); ++i) {
    std::string_view word = words[i], value;
    if (word == "--") {
      operands.insert(operands.end(), words.begin() + static_cast<ptrdiff_t>(i) + 1, words.end());
      break;
    }
    if (!word.starts_with('-') || word == "-") {
      if (word != "-") operands.emplace_back(word);
      continue;
    }
    const size_t equals = word.find('=');
    if (word.starts_with("--") && equals != std::string_view::npos) {
      value = word.substr(equals + 1);
      word = word.substr(0, equals);
    } else if (!word.starts_with("--") && word.size() > 2 && listed(kSuValues, word.substr(0, 2))) {
      value = word.substr(2);
      word = word.substr(0, 2);
    } else if (listed(kSuValues, word) && i + 1 < words.size()) {
      value = words[++i];
    }
    if (word == "-c" || word == "--command" || word == "--session-command") command = std::string(value);
    if (word == "-s" || word == "--shell") shell.front() = std::string(value);
    direct |= word == "-u" || word == "--user";
  }
  if (direct) return operands.empty() || command_loads_project_code(operands);
  if (command) shell.insert(shell.end(), {"-c", *command});
  if (!command && operands.size() <= 1) return true;
  if (!command) shell.insert(shell.end(), operands.begin() + 1, operands.end());
  return command_loads_project_code(shell);
}

// sqlite3's options that take a value, two words for -lookaside and
// -pagecache; each may be written with two dashes.
constexpr std::string_view kSqliteValues =
    "-cmd -init -separator -newline -nullvalue -escape -vfs -maxsize -mmap -heap";
constexpr std::string_view kSqlitePairs = "-lookaside -pagecache";

// Whether sqlite3, given `words`, reads its commands from the standard
// input, where a dot-command (.shell, .system) runs a program: where no SQL
// follows the database's name, unless safe mode forbids such commands.
bool sqlite_reads_commands(std::span<const std::string> words) {
  size_t operands = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    std::string_view word = words[i];
    if (word.starts_with("--")) word.remove_prefix(1);
    if (word == "-safe") return false;
    if (!word.starts_with('-')) ++operands;
    if (listed(kSqliteValues, word)) i += 1;
    if (listed(kSqlitePairs, word)) i += 2;
  }
  return operands < 2;
}

// A word that has a program read the file being filtered.
bool reads_as_program(const std::string& word) { return word == "-" || word == "%f"; }

// Whether R, given `words`, reads its program from the standard input, the
// file being filtered: it ignores a word that is no option (a script's name
// too), and takes its program only from a file (-f, --file=; `-` is the
// standard input) or from -e. Past --args, the words are the program's.
bool r_reads_standard_input(std::span<const std::string> words) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (word == "--args") break;
    if (word == "-e") return false;
    if (word == "-f" && i + 1 < words.size()) return reads_as_program(words[i + 1]);
    if (word.starts_with("--file=")) return reads_as_program(std::string(word.substr(7)));
    // The debugger's and the interface's names.
    if (word == "-d" || word == "-g") ++i;
  }
  return true;
}

// The answer for a program whose words follow a rule of their own; none
// for the others.
std::optional<bool> own_rule(std::string_view name, std::span<const std::string> rest) {
  if (name == "R") return r_reads_standard_input(rest);
  if (name == "find") return find_runs_project_code(rest);
  if (name == "gdb") return gdb_loads_project_code(rest);
  if (name == "su" || name == "runuser") return su_loads_project_code(rest);
  if (name == "sqlite") return sqlite_reads_commands(rest);
  if (listed(kCommandReaders, name)) return true;
  return std::nullopt;
}

// Whether `word`, an option of sudo or doas, starts a shell, which reads
// its commands from the standard input where no program follows.
bool shell_option(std::string_view name, std::string_view word) {
  if (name == "sudo" && (word == "--shell" || word == "--login")) return true;
  if (name != "sudo" && name != "doas") return false;
  return flags_only(word) && !word.starts_with("--") &&
         word.find_first_of(name == "sudo" ? "si" : "s") != std::string_view::npos;
}

// Whether `word`, an option of the program `name`, holds its code, as
// perl's `-pes/a/b/` or sed's `--expression=s/a/b/` do; other programs'
// long options with a value (`--startup-file=no`) set something.
bool holds_inline_code(std::string_view name, std::string_view word) {
  if (flags_only(word)) return false;
  return !word.starts_with("--") || listed("sed awk gawk mawk php", name);
}

// Whether one simple command runs the file being filtered: `%f`, where git
// puts the file's quoted name, standing where a program or an interpreter's
// script does, or an interpreter with no script, which reads the file from
// its standard input. Elsewhere, `%f` is an argument (`git-lfs clean -- %f`).
// An interpreter given an option that loads code from the folder it starts
// in (kLoadsFromStart) counts too, and so do what find runs, gdb, and a
// runner that starts a shell (kShellRunners) with no program after it.
bool command_loads_project_code(std::span<const std::string> words) {
  size_t i = 0;
  while (i < words.size() && assignment(words[i])) ++i;
  while (i < words.size()) {
    const std::string& program = words[i];
    if (program == "%f") return true;
    // A command given to a shell as one word (`sh -c 'exec %f'`).
    if (program.find_first_of(" \t\n;&|()<>") != std::string::npos) return loads_project_code(program);
    std::string_view name = program_name(program);
    if (const auto answer = own_rule(name, words.subspan(i + 1))) return *answer;
    // setarch by another name, whose architecture is its name.
    const bool arch_alias = listed(kArchAliases, name);
    if (arch_alias) name = "setarch";
    const bool interpreter = among(name, kInterpreters);
    if (!interpreter && !among(name, kRunners)) return false;
    // Flags alone (`sh -e`) leave the program to the standard input; a
    // word such as perl's `-pes/a/b/` holds it.
    bool holds_code = false;
    // Isolated (-I, -P), python puts no folder it starts in on its module
    // search path, for inline code and modules alike.
    bool isolated = false;
    bool operand = !interpreter && !arch_alias && listed(kRunnersWithOperand, name);
    bool through_shell = listed(kJoiningRunners, name);
    bool starts_shell = false;
    for (++i; i < words.size(); ++i) {
      const std::string& word = words[i];
      const bool runners_argument = !interpreter && (assignment(word) || is_digit(word[0]));
      const bool option = word.starts_with('-') || (word.starts_with('+') && listed(kShells, name));
      if (!option && std::exchange(operand, false)) continue;
      if (!option && !runners_argument) break;
      operand &= !(name == "taskset" && cpu_list(word)) && name != "setarch";
      through_shell &= !(name == "watch" && watch_execs(word));
      const std::string_view next = i + 1 < words.size() ? std::string_view(words[i + 1]) : std::string_view();
      isolated |= name == "python" && flags_only(word) && word.find_first_of("IP", 1) != std::string::npos;
      if (interpreter && !isolated && loads_from_start(name, word, next)) return true;
      if (interpreter && reads_standard_input(name, word)) return true;
      const auto split = name == "env" ? split_string(word) : std::nullopt;
      if (split && loads_project_code(*split)) return true;
      holds_code |= holds_inline_code(name, word);
      starts_shell |= shell_option(name, word);
      if (value_follows(name, word) && i + 1 < words.size()) ++i;
    }
    if (interpreter && i == words.size() && !holds_code) return true;
    if (i == words.size() && (listed(kShellRunners, name) || starts_shell)) return true;
    if (listed(kAllFilesRun, name) && std::ranges::any_of(words.subspan(i), reads_as_program)) return true;
    // eval and watch join their words into one command for a shell.
    if (through_shell) return loads_project_code(joined(words.subspan(i)));
  }
  return false;
}

// Whether a filter command runs the file being filtered as a program or
// an interpreter that loads code from the work tree (see
// command_loads_project_code), in any of its simple commands, or gives an
// interpreter such options or a start-up file through its variable,
// wherever it stands.
bool loads_project_code(std::string_view command) {
  return std::ranges::any_of(simple_commands(command), [](const auto& words) {
    return command_loads_project_code(words) || std::ranges::any_of(words, [](const std::string& word) {
             return options_load_from_start(word) || startup_from_start(word);
           });
  });
}

// A tool's name, also where node runs the script its package starts it by
// (prettier.cjs, eslint.js, prettier 2's bin-prettier.js).
std::string_view tool_name(std::string_view base) {
  for (const std::string_view script : {".js", ".cjs", ".mjs"}) {
    if (!base.ends_with(script)) continue;
    base.remove_suffix(script.size());
    if (base.starts_with("bin-")) base.remove_prefix(4);
    break;
  }
  return base;
}

// Whether `folder` holds a file of mise's configuration beyond
// kVersionFiles: a .toml file in a folder of kMiseConfFolders, or one for
// an environment of `environments`.
bool mise_config_at(const std::filesystem::path& folder, const std::vector<std::string>& environments) {
  for (const auto part : std::views::split(kMiseConfFolders, ' ')) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder / std::string_view(part.begin(), part.end()), ec), end;
         !ec && it != end; it.increment(ec)) {
      if (it->path().filename().string().ends_with(".toml")) return true;
    }
  }
  for (const std::string& environment : environments) {
    for (const auto part : std::views::split(kMiseEnvironmentFiles, ' ')) {
      std::string name(part.begin(), part.end());
      name.replace(name.find('@'), 1, environment);
      std::error_code ec;
      if (std::filesystem::exists(std::filesystem::symlink_status(folder / name, ec))) return true;
    }
  }
  return false;
}

// Whether the top of the work tree, or a folder above it, holds one of
// `files`, or mise's other configuration where mise reads it.
bool holds_top_file(const TopFileReader& entry, const std::filesystem::path& top, const ShimVariables& variables) {
  for (std::filesystem::path folder = top;; folder = folder.parent_path()) {
    if (std::ranges::any_of(std::views::split(entry.files, ' '), [&](const auto part) {
          std::error_code ec;
          return std::filesystem::exists(
              std::filesystem::symlink_status(folder / std::string_view(part.begin(), part.end()), ec));
        })) {
      return true;
    }
    if (entry.mise && mise_config_at(folder, variables.environments)) return true;
    if (!entry.above || folder == folder.parent_path()) return false;
  }
}

// Whether the program `base` reads a file that the top of the work tree
// holds, or a folder above it (kTopFileReaders).
bool reads_top_files(std::string_view base, const std::filesystem::path& top, const ShimVariables& variables) {
  return std::ranges::any_of(kTopFileReaders, [&](const TopFileReader& entry) {
    return listed(entry.programs, base) && holds_top_file(entry, top, variables);
  });
}

// Whether `program`, a path, is a shim of asdf or mise whose tool a
// version file at the top of the work tree or above picks (mise reads all
// those asdf does): one in their shims folder, or a link that leads into
// one, or to mise itself, which runs as the shim of the name it is run by.
bool shim_picks_from_top(const std::string& program, const std::filesystem::path& top, const ShimVariables& variables) {
  return version_shims::leads_to_shim(program, variables.data_folders) && reads_top_files("mise", top, variables);
}

// The data folders and mise's environments of our environment, with those
// that `command` assigns anywhere in it.
ShimVariables shim_variables(std::string_view command) {
  ShimVariables variables;
  const auto add = [&](std::string_view name, std::string_view value) {
    if (name != "MISE_ENV") {
      if (!value.empty()) variables.data_folders.emplace_back(value);
      return;
    }
    for (const auto environment : std::views::split(value, ',')) {
      if (!environment.empty()) variables.environments.emplace_back(environment.begin(), environment.end());
    }
  };
  for (const auto part : std::views::split(kShimVariables, ' ')) {
    const std::string_view name(part.begin(), part.end());
    if (const auto value = env::value(name)) add(name, *value);
  }
  for (const bool keep_quoted : {true, false}) {
    for (const auto& word : words_apart(command, keep_quoted, " \t\n;&|()<>")) {
      const size_t equals = word.find('=');
      if (equals != std::string::npos && listed(kShimVariables, word.substr(0, equals))) {
        add(word.substr(0, equals), std::string_view(word).substr(equals + 1));
      }
    }
  }
  return variables;
}

// Whether a word of a filter's command may name a program of the project,
// whose work tree is `top`: a relative path with a folder in it whose
// first step is there, a path into the work tree, a bare name that
// `search_path` finds there, or the name of an entry at its top, which a
// shell or an interpreter before it reads from there (`sh clean.sh`), a
// launcher that runs what the folder it starts in holds or a tool that
// loads code from there, or a program that reads a file at its top (a
// proxy the toolchain it names, R its profile, a shim the version).
bool project_word(std::string word, const std::optional<std::filesystem::path>& top,
                  const std::optional<std::string>& search_path, const ShimVariables& variables) {
  if (word.empty()) return false;
  const std::string_view base = std::string_view(word).substr(word.rfind('/') + 1);
  const std::string_view tool = tool_name(base);
  if (among(tool, kFolderLaunchers) || among(tool, kConfigLoaders)) return true;
  if (top && reads_top_files(base, *top, variables)) return true;
  if (word.starts_with("~/")) word = env::value("HOME").value_or("") + word.substr(1);
  if (top && word.starts_with('/') && shim_picks_from_top(word, *top, variables)) return true;
  if (word.find('/') == std::string::npos) {
    if (!top) return false;
    const auto found = process::find_on_path(word, search_path);
    if (found && (lands_in(*found, *top) || shim_picks_from_top(found->string(), *top, variables))) return true;
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(*top / word, ec));
  }
  if (word.front() != '/') {
    // Read from the work tree's top, where git runs the command: it leads
    // into the project where its first step is there (a sed expression
    // such as s/a/b/ names nothing there).
    if (!top) return true;
    const std::string first = word.substr(0, word.find('/'));
    if (first == "." || first == "..") return true;
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(*top / first, ec));
  }
  return top && lands_in(word, *top);
}

}  // namespace

// Any word is looked at as a program: one may stand behind assignments or
// behind a program that runs another (env, exec, nice, sh -c). Bare names
// are looked for as git will, on our search path, which may name a folder
// of the project. The code map's engine keeps a copy of this rule in
// JavaScript (its common.mjs); tests/fixtures/git/users_filters.json holds
// the cases both must answer alike.
bool runs_project_program(std::string_view command, const std::optional<std::filesystem::path>& top) {
  if (cannot_tell(command) || relative_search_path(command) || loads_project_code(command)) return true;
  const auto search_path = process::anchored_search_path();
  const ShimVariables variables = shim_variables(command);
  for (const bool keep_quoted : {true, false}) {
    for (auto& word : command_words(command, keep_quoted)) {
      if (project_word(std::move(word), top, search_path, variables)) return true;
    }
  }
  return false;
}

namespace {

// Whether a filter command runs git's `tool` (git-lfs, git-annex), as
// git-<tool> or `git <tool>`.
bool runs_git_tool(std::string_view command, std::string_view tool) {
  for (const bool keep_quoted : {true, false}) {
    const auto words = command_words(command, keep_quoted);
    for (size_t i = 0; i < words.size(); ++i) {
      const std::string_view base = std::string_view(words[i]).substr(words[i].rfind('/') + 1);
      if (base == "git-" + std::string(tool) || (base == "git" && i + 1 < words.size() && words[i + 1] == tool)) {
        return true;
      }
    }
  }
  return false;
}

bool repository_scope(std::string_view scope) { return scope == "local" || scope == "worktree"; }

// Tools that run, on a file they clean, commands that the configuration
// names, the repository's own included, and the keys that name them:
// git-lfs its extensions (lfs.extension.<name>.clean), git-annex what it
// runs on the content it takes in (annex.freezecontent-command...), a hook
// special remote's commands (annex.<type>-hook, annex.<type>-store-hook...)
// and a remote's (remote.<name>.annex-cost-command...).
struct ConfiguredCommands {
  std::string_view tool;
  bool (*names_command)(std::string_view key);
};
constexpr ConfiguredCommands kConfiguredCommands[] = {
    {"lfs", [](std::string_view key) { return key.starts_with("lfs.extension."); }},
    {"annex",
     [](std::string_view key) {
       const std::string_view setting = key.substr(key.rfind('.') + 1);
       if (key.starts_with("annex.")) return setting.ends_with("-command") || setting.ends_with("-hook");
       return key.starts_with("remote.") && setting.starts_with("annex-") && setting.ends_with("-command");
     }},
};

// The tools of kConfiguredCommands for which the repository's own
// configuration names a command, in `tokens` (scope, then key and value,
// per entry).
std::vector<std::string_view> tools_given_commands(const std::vector<std::string_view>& tokens) {
  std::vector<std::string_view> tools;
  for (const auto& [tool, names_command] : kConfiguredCommands) {
    for (size_t i = 0; i + 1 < tokens.size(); i += 2) {
      if (!repository_scope(tokens[i]) || !names_command(tokens[i + 1].substr(0, tokens[i + 1].find('\n')))) continue;
      tools.push_back(tool);
      break;
    }
  }
  return tools;
}

// "local\0filter.x.clean\nvalue\0" per entry: scope, key, the value after
// the key's first line feed. Every driver the repository defines is listed;
// one defined elsewhere (the user's own) only where its command may run a
// program of the project at `top`, or runs a tool that runs a command the
// repository's configuration names.
std::vector<std::string> drivers_in(std::string_view listing, const std::optional<std::filesystem::path>& top) {
  std::vector<std::string> names;
  // Answers whether a name is listed already: a configuration may declare
  // any number of drivers, each with several keys.
  std::unordered_set<std::string> listed;
  std::vector<std::string_view> tokens;
  for (size_t start = 0; start < listing.size();) {
    size_t end = listing.find('\0', start);
    if (end == std::string_view::npos) end = listing.size();
    tokens.push_back(listing.substr(start, end - start));
    start = end + 1;
  }
  const auto tools = tools_given_commands(tokens);
  const auto runs_given_tool = [&](std::string_view command) {
    return std::ranges::any_of(tools, [&](std::string_view tool) { return runs_git_tool(command, tool); });
  };
  for (size_t i = 0; i + 1 < tokens.size(); i += 2) {
    const std::string_view scope = tokens[i];
    const size_t line_feed = tokens[i + 1].find('\n');
    std::string_view key = tokens[i + 1].substr(0, line_feed);
    constexpr std::string_view kSection = "filter.";
    const size_t last_dot = key.rfind('.');
    if (!key.starts_with(kSection) || last_dot == std::string_view::npos || last_dot < kSection.size()) continue;
    if (!repository_scope(scope)) {
      const std::string_view setting = key.substr(last_dot + 1);
      if (setting != "clean" && setting != "smudge" && setting != "process") continue;
      const std::string_view value =
          line_feed == std::string_view::npos ? std::string_view() : tokens[i + 1].substr(line_feed + 1);
      if (!runs_project_program(value, top) && !runs_given_tool(value)) continue;
    }
    std::string name(key.substr(kSection.size(), last_dot - kSection.size()));
    if (listed.insert(name).second) names.push_back(std::move(name));
  }
  return names;
}

// The drivers one configuration defines, read from a listing that `head`
// (options before the subcommand) points at; nullopt when cut at the cap.
std::optional<std::vector<std::string>> drivers_listed(std::vector<std::string> head,
                                                       const std::optional<std::filesystem::path>& cwd,
                                                       const std::optional<std::filesystem::path>& top,
                                                       const process::RunDeadline& deadline) {
  // With the commands that git-lfs and git-annex run (kConfiguredCommands).
  for (const char* arg : {"config", "-z", "--show-scope", "--get-regexp",
                          "^(filter\\.|lfs\\.extension\\.|annex\\.|remote\\..*\\.annex-)"}) {
    head.emplace_back(arg);
  }
  auto out = run_with(Command{.args = std::move(head), .cwd = cwd}, {}, deadline);
  if (out && out->out_truncated) return std::nullopt;
  // Exit code 1: no such entry.
  if (!out || out->timed_out || !out->status.success()) return std::vector<std::string>{};
  return drivers_in(out->out, top);
}

constexpr size_t kMaxSubmodules = 256;
constexpr int kMaxModuleDepth = 16;
// A `.git` file holds one line naming a folder.
constexpr uint64_t kMaxGitFileBytes = 4096;
constexpr std::string_view kGitFilePrefix = "gitdir: ";
constexpr std::string_view kGitlinkMode = "160000 ";

constexpr std::string_view kTooManySubmodules =
    "o repositório tem submódulos demais para ser lido sem rodar programas dele";

std::string cannot_read_submodules(std::string_view why) {
  return "não foi possível ler os submódulos do repositório: " + std::string(why);
}

bool is_plain_folder(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::directory;
}

// A submodule's git folder and, where known, the top of its work tree,
// from where git runs the filters of its files.
struct Submodule {
  std::filesystem::path git_dir;
  std::optional<std::filesystem::path> top;
};

// The submodules' git folders, each once however many ways lead to it.
class SubmoduleDirs {
 public:
  enum class Added { is_new, seen, past_limit };

  Added add(const std::filesystem::path& git_dir) {
    std::error_code ec;
    std::filesystem::path key = std::filesystem::weakly_canonical(git_dir, ec);
    if (ec) key = git_dir.lexically_normal();
    if (std::find(keys_.begin(), keys_.end(), key) != keys_.end()) return Added::seen;
    if (dirs_.size() >= kMaxSubmodules) return Added::past_limit;
    keys_.push_back(std::move(key));
    dirs_.push_back({.git_dir = git_dir, .top = std::nullopt});
    return Added::is_new;
  }
  // The top of the work tree of the one added last.
  void set_top(std::filesystem::path top) { dirs_.back().top = std::move(top); }
  const std::vector<Submodule>& dirs() const { return dirs_; }

 private:
  std::vector<std::filesystem::path> keys_;
  std::vector<Submodule> dirs_;
};

// The git folders below `modules` (a git folder's own): one holding HEAD
// and config is a submodule's, whose `modules` holds its own submodules';
// a submodule's name may hold '/', so any other folder is walked into.
// Links are not followed. False past the limits.
bool collect_module_dirs(const std::filesystem::path& modules, int depth, SubmoduleDirs& found) {
  if (!is_plain_folder(modules)) return true;
  if (depth > kMaxModuleDepth) return false;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(modules, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path folder = it->path();
    if (!is_plain_folder(folder)) continue;
    if (std::filesystem::exists(folder / "HEAD", ec) && std::filesystem::exists(folder / "config", ec)) {
      if (found.add(folder) == SubmoduleDirs::Added::past_limit) return false;
      if (!collect_module_dirs(folder / "modules", depth + 1, found)) return false;
    } else if (!collect_module_dirs(folder, depth + 1, found)) {
      return false;
    }
  }
  return true;
}

// The lines of a successful run's output; nullopt when git failed or its
// answer was cut.
std::optional<std::string> output_of(const Result<process::RunOutput>& out) {
  if (!out || out->timed_out || !out->status.success() || out->out_truncated) return std::nullopt;
  return out->out;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The paths of the gitlinks (submodules) in `git ls-files -s -z`: entries
// "<mode> <object> <stage>\t<path>" of mode 160000, each once.
std::vector<std::string> gitlinks_in(std::string_view listing) {
  std::vector<std::string> paths;
  for (size_t start = 0; start < listing.size();) {
    size_t end = listing.find('\0', start);
    if (end == std::string_view::npos) end = listing.size();
    const std::string_view entry = listing.substr(start, end - start);
    start = end + 1;
    const size_t tab = entry.find('\t');
    if (tab == std::string_view::npos || !entry.starts_with(kGitlinkMode)) continue;
    std::string path(entry.substr(tab + 1));
    // An unmerged submodule is listed once per stage.
    if (paths.empty() || paths.back() != path) paths.push_back(std::move(path));
  }
  return paths;
}

// The git folder that a submodule's work tree holds, as git finds it: a
// `.git` folder, or the folder a `.git` file names ("gitdir: <path>", a
// relative path taken from the work tree). None when there is no `.git`:
// the submodule is not checked out and git does not go into it. Anything
// else fails, as git would.
Result<std::optional<std::filesystem::path>> submodule_git_dir(const std::filesystem::path& work_tree) {
  const std::filesystem::path dot_git = work_tree / ".git";
  std::error_code ec;
  // git follows a link here, so this look does too.
  const auto type = std::filesystem::status(dot_git, ec).type();
  if (type == std::filesystem::file_type::not_found) return std::optional<std::filesystem::path>();
  if (type == std::filesystem::file_type::directory) return std::optional(dot_git);
  auto read = fs::read_bounded(dot_git, kMaxGitFileBytes);
  if (!read) return fail(cannot_read_submodules(dot_git.string() + ": " + read.error().text()));
  std::string_view text = read->bytes;
  while (text.ends_with('\n') || text.ends_with('\r')) text.remove_suffix(1);
  if (read->truncated || !text.starts_with(kGitFilePrefix) || text.size() == kGitFilePrefix.size() ||
      text.find('\0') != std::string_view::npos) {
    return fail(cannot_read_submodules(dot_git.string()));
  }
  std::filesystem::path target(text.substr(kGitFilePrefix.size()));
  if (target.is_relative()) target = work_tree / target;
  return std::optional(std::move(target));
}

// Every checked-out submodule under the work tree `top` (whose git folder
// is `git_dir`), and theirs in turn: the submodules git goes into, whatever
// the layout (a `.git` folder inside the submodule's work tree, as an
// unpacked archive carries it, or a `.git` file naming a folder elsewhere).
Result<void> walk_gitlinks(const std::filesystem::path& top, const std::filesystem::path& git_dir, int depth,
                           SubmoduleDirs& found, const process::RunDeadline& deadline) {
  if (depth > kMaxModuleDepth) return fail(kTooManySubmodules);
  const Command list{.args = {"--git-dir", git_dir.string(), "ls-files", "-s", "-z"}, .cwd = top};
  const auto listing = output_of(run_with(list, {}, deadline));
  if (!listing) return fail(cannot_read_submodules("o git não listou o índice de " + top.string()));
  for (const auto& path : gitlinks_in(*listing)) {
    const std::filesystem::path work_tree = top / path;
    const auto sub_git_dir = TRY(submodule_git_dir(work_tree));
    if (!sub_git_dir) continue;
    const auto added = found.add(*sub_git_dir);
    if (added == SubmoduleDirs::Added::past_limit) return fail(kTooManySubmodules);
    if (added == SubmoduleDirs::Added::seen) continue;
    // A folder without HEAD is no repository to git, which does not go in.
    std::error_code ec;
    if (!std::filesystem::exists(*sub_git_dir / "HEAD", ec)) continue;
    // Its configuration may move its work tree (core.worktree); git reads
    // the nested gitlinks from there. Without a work tree git cannot look
    // at any file of it.
    const Command where{
        .args = {"--git-dir", sub_git_dir->string(), "rev-parse", "--path-format=absolute", "--show-toplevel"},
        .cwd = work_tree};
    const auto lines = output_of(run_with(where, {}, deadline));
    if (!lines || lines_of(*lines).empty() || lines_of(*lines).front().empty()) continue;
    const std::filesystem::path sub_top(lines_of(*lines).front());
    found.set_top(sub_top);
    TRYV(walk_gitlinks(sub_top, *sub_git_dir, depth + 1, found, deadline));
  }
  return {};
}

// The git folder and the top of the work tree of the repository at `cwd`;
// nothing for a bare repository or a folder outside any.
struct WorkTree {
  std::filesystem::path git_dir;
  std::filesystem::path top;
};
std::optional<WorkTree> work_tree_at(const std::optional<std::filesystem::path>& cwd,
                                     const process::RunDeadline& deadline) {
  const Command where{.args = {"rev-parse", "--path-format=absolute", "--git-dir", "--show-toplevel"}, .cwd = cwd};
  const auto text = output_of(run_with(where, {}, deadline));
  if (!text) return std::nullopt;
  const auto lines = lines_of(*text);
  if (lines.size() < 2 || lines[0].empty() || lines[1].empty()) return std::nullopt;
  return WorkTree{.git_dir = std::filesystem::path(lines[0]), .top = std::filesystem::path(lines[1])};
}

Result<std::vector<Submodule>> submodule_git_dirs(const std::optional<std::filesystem::path>& cwd,
                                                  const std::optional<WorkTree>& work_tree,
                                                  const process::RunDeadline& deadline) {
  SubmoduleDirs found;
  if (work_tree) TRYV(walk_gitlinks(work_tree->top, work_tree->git_dir, 0, found, deadline));
  // Also those only the common git folder keeps.
  const Command common{.args = {"rev-parse", "--path-format=absolute", "--git-common-dir"}, .cwd = cwd};
  if (const auto text = output_of(run_with(common, {}, deadline))) {
    const auto lines = lines_of(*text);
    if (!lines.empty() && !lines[0].empty() &&
        !collect_module_dirs(std::filesystem::path(lines[0]) / "modules", 0, found)) {
      return fail(kTooManySubmodules);
    }
  }
  return found.dirs();
}

}  // namespace

std::string output_too_large(size_t cap) { return "a saída do git passou de " + std::to_string(cap >> 20) + " MB"; }

Result<std::vector<std::string>> repository_filter_drivers(const std::optional<std::filesystem::path>& cwd,
                                                           process::RunDeadline deadline) {
  const auto work_tree = work_tree_at(cwd, deadline);
  const auto top = work_tree ? std::optional(work_tree->top) : std::nullopt;
  auto names = drivers_listed({}, cwd, top, deadline);
  if (!names) return fail(output_too_large(kOutputCap));
  std::unordered_set<std::string> listed(names->begin(), names->end());
  // git runs a submodule with the submodule's own configuration but passes
  // ours on to it, so its drivers are replaced by name like ours. Its
  // filters run from its own top, where a relative path or a toolchain
  // file is its own; one with no work tree of its own lies in ours.
  for (const auto& [git_dir, sub_top] : TRY(submodule_git_dirs(cwd, work_tree, deadline))) {
    auto more = drivers_listed({"--git-dir", git_dir.string()}, cwd, sub_top ? sub_top : top, deadline);
    if (!more) return fail(output_too_large(kOutputCap));
    for (auto& name : *more) {
      if (listed.insert(name).second) names->push_back(std::move(name));
    }
  }
  return std::move(*names);
}

Result<std::vector<std::string>> filter_drivers_beside(std::vector<std::string> head,
                                                      const std::filesystem::path& work_tree,
                                                      process::RunDeadline deadline) {
  auto names = drivers_listed(std::move(head), work_tree, work_tree, deadline);
  if (!names) return fail(output_too_large(kOutputCap));
  return std::move(*names);
}

Result<process::RunOutput> run(const Command& command, process::RunDeadline deadline) {
  std::vector<std::string> drivers = command.pass_through_filters;
  if (command.access == Access::read_only && may_filter(command)) {
    // Drivers that could not all be read cannot all be switched off: the
    // run does not start.
    for (auto& name : TRY(repository_filter_drivers(command.cwd, deadline))) drivers.push_back(std::move(name));
  }
  return run_with(command, drivers, deadline);
}

}  // namespace tarvo::git
