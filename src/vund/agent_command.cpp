#include "vund/agent_command.h"

#include <filesystem>
#include <optional>

#include "support/fs.h"
#include "support/process.h"
#include "support/text.h"
#include "support/version_shims.h"

namespace tarvo::vund {

namespace stdfs = std::filesystem;

namespace {

// The kernel reads no more of a script's "#!" line.
constexpr uint64_t kInterpreterLineCap = 256;

// What a script's "#!program [argument]" line names, read as the kernel
// reads it: the rest of the line past the program is one argument.
struct InterpreterLine {
  std::string program;
  std::optional<std::string> argument;
};

std::optional<InterpreterLine> interpreter_line(const stdfs::path& script) {
  const auto read = fs::read_bounded(script, kInterpreterLineCap);
  if (!read || !read->bytes.starts_with("#!")) return std::nullopt;
  std::string_view line = std::string_view(read->bytes).substr(2);
  line = line.substr(0, line.find('\n'));
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  const auto end = std::ranges::find_if(line, blank) - line.begin();
  InterpreterLine named{std::string(line.substr(0, end)), std::nullopt};
  std::string_view rest = line.substr(end);
  while (!rest.empty() && blank(rest.front())) rest.remove_prefix(1);
  if (!rest.empty()) named.argument = std::string(rest);
  return named;
}

std::string base_name(const stdfs::path& path) { return path.filename().string(); }

// The Node.js a shim of node stands for, asked for from our own folder.
Result<std::string> node_behind(const stdfs::path& shim, std::chrono::milliseconds limit) {
  const std::string named = text::lossy_utf8(shim.native());
  auto run = process::run_bounded(short_run({shim.string(), "-e", "process.stdout.write(process.execPath)"}),
                                  process::deadline_in(limit));
  if (!run) return fail(std::string(kShimUnresolved) + run.error());
  if (run->timed_out) return fail(std::string(kShimUnresolved) + std::string(kShortRunTimedOut));
  if (run->out_truncated || run->err_truncated) return fail(std::string(kShimUnresolved) + std::string(kShortRunTooLarge));
  if (!run->status.success()) {
    return fail(std::string(kShimUnresolved) + named + " respondeu com o código " +
                process::exit_code_text(run->status.code));
  }
  if (!run->out.starts_with('/') || !process::find_on_path(run->out)) {
    return fail(std::string(kShimUnresolved) + named + " não informou o caminho do programa");
  }
  return std::move(run->out);
}

// The agent a shim of it stands for, and the Node.js beside it: what npm
// installs sits beside the Node.js that installed it, which the shim of
// node in the same folder names. Nothing when there is no such shim or no
// such program beside it.
struct Behind {
  stdfs::path agent;
  std::string node;
};

Result<std::optional<Behind>> agent_behind(const stdfs::path& shim, std::chrono::milliseconds limit) {
  const stdfs::path node_shim = shim.parent_path() / "node";
  if (!process::find_on_path(node_shim.string())) return std::optional<Behind>();
  std::string node = TRY(node_behind(node_shim, limit));
  auto beside = process::find_on_path((stdfs::path(node).parent_path() / shim.filename()).string());
  if (!beside) return std::optional<Behind>();
  return std::optional<Behind>(Behind{std::move(*beside), std::move(node)});
}

// The Node.js that runs `script` in place of the shim its first line leads
// to: `#!/usr/bin/env node` looks node up on our search path (anchored), or
// takes `node`, the one a shim of the agent led to, as the shim would have
// put it first on the path; a whole path is the program itself. Nothing
// when the script is no such script or its node no shim.
Result<std::optional<std::vector<std::string>>> through_node(const stdfs::path& script, std::optional<std::string> node,
                                                          const std::optional<std::string>& search,
                                                          std::chrono::milliseconds limit) {
  using Words = std::optional<std::vector<std::string>>;
  const auto line = interpreter_line(script);
  if (!line) return Words();
  const bool through_env = base_name(line->program) == "env";
  if (through_env && line->argument != "node") return Words();
  if (!through_env && base_name(line->program) != "node") return Words();
  if (!through_env || !node) {
    const auto shim = through_env ? process::find_on_path("node", search) : stdfs::path(line->program);
    if (!shim || !version_shims::is_shim(shim->string())) return Words();
    node = TRY(node_behind(*shim, limit));
  }
  std::vector<std::string> command = {std::move(*node)};
  if (!through_env && line->argument) command.push_back(*line->argument);
  command.push_back(script.string());
  return Words(std::move(command));
}

}  // namespace

Result<std::vector<std::string>> agent_command(const std::string& binary, std::chrono::milliseconds limit) {
  const std::string program = binary_from_here(binary);
  const auto search = process::anchored_search_path();
  const auto found = process::find_on_path(program, search);
  if (!found) return std::vector<std::string>{program};
  if (!version_shims::is_shim(found->string())) {
    auto command = TRY(through_node(*found, std::nullopt, search, limit));
    return command ? std::move(*command) : std::vector<std::string>{program};
  }
  auto behind = TRY(agent_behind(*found, limit));
  // Another tool's shim is started as before.
  if (!behind) return std::vector<std::string>{program};
  auto command = TRY(through_node(behind->agent, behind->node, search, limit));
  return command ? std::move(*command) : std::vector<std::string>{behind->agent.string()};
}

Result<std::string> node_from_here(const std::string& node, std::chrono::milliseconds limit) {
  if (!version_shims::is_shim(node)) return node;
  return node_behind(node, limit);
}

}  // namespace tarvo::vund
