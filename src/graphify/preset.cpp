/*
 * Builds the MCP server entry for a project and supplies the argument list and path form with
 * which saved entries are recognised. The builder resolves the folder, reads its status and
 * refuses an unready or unverified graph before it looks for uv. server_args serves both building
 * and recognising, so a change to it also changes which saved entries match.
 */
#include "graphify/preset.h"

#include "graphify/constants.h"
#include "graphify/project.h"
#include "graphify/status.h"
#include "graphify/uv.h"
#include "support/fs.h"

namespace tarvo::graphify {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kNotReady = "O índice Graphify ainda não está pronto neste projeto.";
constexpr std::string_view kOutdated =
    "Este índice Graphify é antigo ou não foi validado pelas exclusões atuais. Atualize o índice antes de conectar "
    "ao Vund.";

}  // namespace

std::vector<std::string> server_args(const stdfs::path& folder) {
  return {"tool", "run", "--from", std::string(kPinnedPackage), "graphify-mcp", path_text(graph_path(folder))};
}

Result<GraphifyMcpPreset> get_graphify_mcp_preset(std::string_view project_path) {
  const stdfs::path folder = TRY(project_root(project_path));
  const GraphifyStatus status = status_for(folder);
  // The status's own error text comes first; kNotReady is used only when there is none.
  if (!status.graph.ready) return fail(status.graph.error.value_or(std::string(kNotReady)));
  if (!status.index_verified) return fail(kOutdated);
  const auto uv = uv_binary();
  return GraphifyMcpPreset{
      .args = server_args(folder),
      .command = uv ? path_text(*uv) : std::string("uv"),
      .cwd = path_text(folder),
      .env = std::string(kNoRefreshVariable) + "=" + std::string(kNoRefreshValue),
      .name = std::string(kServerName),
      .project_path = path_text(folder),
      .scope = "project",
      .timeout = kServerTimeout,
      .transport = "stdio",
  };
}

std::optional<std::string> comparable_path(std::string_view path) {
  const stdfs::path given{std::string(path)};
  // A NUL would end the path early in system calls, so another path would be resolved.
  if (!given.is_absolute() || fs::has_nul(path)) return std::nullopt;
  auto resolved = fs::canonicalize(given);
  // A path that cannot be resolved keeps its given text: a missing "/work/a" becomes "\work\a".
  std::string text = path_text(resolved ? *resolved : given);
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

}  // namespace tarvo::graphify
