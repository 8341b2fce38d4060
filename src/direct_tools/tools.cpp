#include "direct_tools/tools.h"

#include <cstdlib>

#include "background/start_detached.h"
#include "direct_tools/cli_path.h"
#include "support/env.h"
#include "support/fs.h"
#include "support/project_folder.h"
#include "support/process.h"
#include "support/text.h"

namespace tarvo::direct_tools {

namespace stdfs = std::filesystem;

namespace {

bool known_tool(std::string_view id) {
  for (const auto& tool : kTools) {
    if (tool.id == id) return true;
  }
  return false;
}

std::string vund_name(const std::optional<std::string>& binary) {
  // Longer than any path: found nowhere, so not worth trimming.
  if (binary && fs::too_long_for_a_path(*binary)) return *binary;
  if (binary && !text::is_blank(*binary)) return text::trim(*binary);
  if (auto env = env::value("VUND_BINARY"); env && text::is_valid_utf8(*env) && !text::is_blank(*env)) return *env;
  return "vund";
}

// The terminal is started in the project folder, so a path found through a
// relative folder of the search path is anchored to our own folder first;
// a bare name would otherwise be looked up again on PATH.
stdfs::path anchored(const stdfs::path& found) {
  if (found.is_absolute()) return found;
  std::error_code ec;
  stdfs::path absolute = stdfs::absolute(found, ec);
  return ec ? found : absolute;
}

}  // namespace

std::optional<stdfs::path> tool_path(std::string_view id, const std::optional<std::string>& binary) {
  if (!known_tool(id)) return std::nullopt;
  return cli_path(id == "vund" ? vund_name(binary) : std::string(id));
}

std::vector<DirectTool> list_direct_tools(const std::optional<std::string>& binary) {
  std::vector<DirectTool> rows;
  for (const auto& tool : kTools) {
    rows.push_back({std::string(tool.id), std::string(tool.name), "cli", tool_path(tool.id, binary).has_value()});
  }
  return rows;
}

Status open_direct_tool(const std::string& id, const std::optional<std::string>& cwd,
                        const std::optional<std::string>& binary) {
  std::optional<stdfs::path> folder;
  if (cwd) {
    constexpr std::string_view kMissing = "A pasta do projeto não existe ou não é um caminho absoluto.";
    folder = TRY(fs::project_folder(*cwd, {.empty = kMissing, .missing = kMissing, .not_a_folder = kMissing,
                                          .unresolved = "Não foi possível acessar a pasta do projeto: "},
                                    {.trim = false, .absolute = true}));
  }
  if (!known_tool(id)) return fail("Ferramenta não reconhecida.");
  const auto tool = tool_path(id, binary);
  if (!tool) return fail(id + " não está instalado ou não é executável.");

  std::optional<stdfs::path> terminal;
  for (const auto name : kTerminalEmulators) {
    if ((terminal = cli_path(name))) break;
  }
  if (!terminal) return fail("Nenhum terminal externo compatível está instalado.");

  process::SpawnOptions spawn{
      .argv = {anchored(*terminal).string(), terminal->filename() == "gnome-terminal" ? "--" : "-e",
               anchored(*tool).string()},
      .cwd = folder,
      // The environment stays the user's own, search path included: the
      // tool runs as it would in a terminal the user opened in the project.
      .stdin_mode = process::Stdio::inherit,
      .stdout_mode = process::Stdio::inherit,
      .stderr_mode = process::Stdio::inherit,
  };
  // Not tracked: a thread of its own only reaps it once the user closes it.
  // Should no thread start, the terminal is ended at once, and the answer
  // says it did not open.
  auto started = background::start_detached(spawn);
  if (!started) return fail("Não foi possível abrir o terminal: " + started.error());
  return {};
}

}  // namespace tarvo::direct_tools
