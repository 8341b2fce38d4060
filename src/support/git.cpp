#include "support/git.h"

#include <algorithm>
#include <charconv>

#include "support/env.h"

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

// Read-only runs: programs named by configuration are switched off.
std::vector<ConfigEntry> read_only_config(const std::vector<std::string>& filter_drivers) {
  std::vector<ConfigEntry> entries = {{"core.fsmonitor", "false"}, {"core.hooksPath", "/dev/null"}};
  for (const auto& name : filter_drivers) {
    const std::string prefix = "filter." + name + ".";
    // An empty process driver takes precedence over clean and smudge and
    // filters nothing; `cat` stands in should git ever read those.
    entries.emplace_back(prefix + "process", "");
    entries.emplace_back(prefix + "clean", "cat");
    entries.emplace_back(prefix + "smudge", "cat");
    entries.emplace_back(prefix + "required", "false");
  }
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
  EnvOverrides env = {{"LC_ALL", "C"}, {"GIT_TERMINAL_PROMPT", "0"}, {"GIT_OPTIONAL_LOCKS", "0"}};
  for (const char* name : kPathspecVariables) env.emplace_back(name, std::nullopt);
  if (command.pathspecs == Pathspecs::literal) env.emplace_back("GIT_LITERAL_PATHSPECS", "1");
  if (command.identity) {
    const std::string name(command.identity->name), email(command.identity->email);
    env.insert(env.end(), {{"GIT_AUTHOR_NAME", name},
                           {"GIT_AUTHOR_EMAIL", email},
                           {"GIT_COMMITTER_NAME", name},
                           {"GIT_COMMITTER_EMAIL", email}});
  }
  if (command.access == Access::read_only) add_config(env, read_only_config(filter_drivers));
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
  run.spawn.env = environment(command, filter_drivers);
  run.spawn.stdin_mode = process::Stdio::null;
  run.spawn.new_process_group = true;
  run.spawn.inherited_fds = command.inherited_fds;
  run.poll_interval = command.poll_interval;
  run.stdout_cap = command.output_cap;
  run.stderr_cap = kErrorCap;
  run.past_cap = command.access == Access::read_only ? process::PastCap::kill : process::PastCap::discard;
  return process::run_bounded(run, deadline);
}

// "local\0filter.x.clean\nvalue\0" per entry: scope, key, the value after
// the key's first line feed.
std::vector<std::string> drivers_in(std::string_view listing) {
  std::vector<std::string> names;
  std::vector<std::string_view> tokens;
  for (size_t start = 0; start < listing.size();) {
    size_t end = listing.find('\0', start);
    if (end == std::string_view::npos) end = listing.size();
    tokens.push_back(listing.substr(start, end - start));
    start = end + 1;
  }
  for (size_t i = 0; i + 1 < tokens.size(); i += 2) {
    const std::string_view scope = tokens[i];
    if (scope != "local" && scope != "worktree") continue;
    std::string_view key = tokens[i + 1].substr(0, tokens[i + 1].find('\n'));
    constexpr std::string_view kSection = "filter.";
    const size_t last_dot = key.rfind('.');
    if (!key.starts_with(kSection) || last_dot == std::string_view::npos || last_dot < kSection.size()) continue;
    std::string name(key.substr(kSection.size(), last_dot - kSection.size()));
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  return names;
}

// The drivers one configuration defines, read from a listing that `head`
// (options before the subcommand) points at; nullopt when cut at the cap.
std::optional<std::vector<std::string>> drivers_listed(std::vector<std::string> head,
                                                       const std::optional<std::filesystem::path>& cwd,
                                                       const process::RunDeadline& deadline) {
  for (const char* arg : {"config", "-z", "--show-scope", "--get-regexp", "^filter\\."}) head.emplace_back(arg);
  auto out = run_with(Command{.args = std::move(head), .cwd = cwd}, {}, deadline);
  if (out && out->out_truncated) return std::nullopt;
  // Exit code 1: no such entry.
  if (!out || out->timed_out || !out->status.success()) return std::vector<std::string>{};
  return drivers_in(out->out);
}

constexpr size_t kMaxSubmodules = 256;
constexpr int kMaxModuleDepth = 16;

bool is_plain_folder(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::directory;
}

// The git folders below `modules` (a git folder's own): one holding HEAD
// and config is a submodule's, whose `modules` holds its own submodules';
// a submodule's name may hold '/', so any other folder is walked into.
// Links are not followed.
void collect_module_dirs(const std::filesystem::path& modules, int depth, std::vector<std::filesystem::path>& out) {
  if (depth > kMaxModuleDepth || !is_plain_folder(modules)) return;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(modules, ec), end; !ec && it != end; it.increment(ec)) {
    if (out.size() >= kMaxSubmodules) return;
    const std::filesystem::path folder = it->path();
    if (!is_plain_folder(folder)) continue;
    if (std::filesystem::exists(folder / "HEAD", ec) && std::filesystem::exists(folder / "config", ec)) {
      out.push_back(folder);
      collect_module_dirs(folder / "modules", depth + 1, out);
    } else {
      collect_module_dirs(folder, depth + 1, out);
    }
  }
}

std::vector<std::filesystem::path> submodule_git_dirs(const std::optional<std::filesystem::path>& cwd,
                                                      const process::RunDeadline& deadline) {
  const Command common{.args = {"rev-parse", "--path-format=absolute", "--git-common-dir"}, .cwd = cwd};
  auto out = run_with(common, {}, deadline);
  std::vector<std::filesystem::path> dirs;
  if (!out || out->timed_out || !out->status.success() || out->out_truncated) return dirs;
  std::string folder = out->out;
  while (!folder.empty() && (folder.back() == '\n' || folder.back() == '\r')) folder.pop_back();
  if (!folder.empty()) collect_module_dirs(std::filesystem::path(folder) / "modules", 0, dirs);
  return dirs;
}

}  // namespace

std::string output_too_large(size_t cap) { return "a saída do git passou de " + std::to_string(cap >> 20) + " MB"; }

std::optional<std::vector<std::string>> repository_filter_drivers(const std::optional<std::filesystem::path>& cwd,
                                                                  process::RunDeadline deadline) {
  auto names = drivers_listed({}, cwd, deadline);
  if (!names) return std::nullopt;
  // git runs a submodule with the submodule's own configuration but passes
  // ours on to it, so its drivers are replaced by name like ours.
  for (const auto& git_dir : submodule_git_dirs(cwd, deadline)) {
    auto more = drivers_listed({"--git-dir", git_dir.string()}, cwd, deadline);
    if (!more) return std::nullopt;
    for (auto& name : *more) {
      if (std::find(names->begin(), names->end(), name) == names->end()) names->push_back(std::move(name));
    }
  }
  return names;
}

Result<process::RunOutput> run(const Command& command, process::RunDeadline deadline) {
  std::vector<std::string> drivers;
  if (command.access == Access::read_only && may_filter(command)) {
    auto listed = repository_filter_drivers(command.cwd, deadline);
    // Drivers that could not all be read cannot all be switched off.
    if (!listed) return fail(output_too_large(kOutputCap));
    drivers = std::move(*listed);
  }
  return run_with(command, drivers, deadline);
}

}  // namespace tarvo::git
