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

Json server_args(const stdfs::path& folder) {
  return Json::array({"tool", "run", "--from", kPinnedPackage, "graphify-mcp", path_text(graph_path(folder))});
}

Result<Json> get_graphify_mcp_preset(std::string_view project_path) {
  const stdfs::path folder = TRY(project_root(project_path));
  const Json status = status_for(folder);
  const Json& graph = status["graph"];
  if (!graph["ready"].get<bool>()) {
    if (graph["error"].is_string()) return fail(graph["error"].get<std::string>());
    return fail(kNotReady);
  }
  if (!status["indexVerified"].get<bool>()) return fail(kOutdated);
  const auto uv = uv_binary();
  Json preset = Json::object();
  preset["args"] = server_args(folder);
  preset["command"] = uv ? path_text(*uv) : std::string("uv");
  preset["cwd"] = path_text(folder);
  preset["env"] = std::string(kNoRefreshVariable) + "=" + std::string(kNoRefreshValue);
  preset["name"] = kServerName;
  preset["projectPath"] = path_text(folder);
  preset["scope"] = "project";
  preset["timeout"] = kServerTimeout;
  preset["transport"] = "stdio";
  return preset;
}

std::optional<std::string> comparable_path(std::string_view path) {
  const stdfs::path given{std::string(path)};
  if (!given.is_absolute() || fs::has_nul(path)) return std::nullopt;
  auto resolved = fs::canonicalize(given);
  std::string text = path_text(resolved ? *resolved : given);
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

}  // namespace tarvo::graphify
