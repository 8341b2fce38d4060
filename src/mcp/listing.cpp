/*
 * Builds the list of MCP servers found across the user's and the project's config files, one row
 * per entry and file, without merging equal names. list_mcp_servers_blocking gets the candidate
 * files from files_to_list, reads the disabled names from the first, then reads each file that
 * exists and has summarize_file turn its entries into rows. A file that cannot be read adds a
 * warning and the others are still listed. Rows carry a program name and a host in place of the
 * full command and URL.
 */
#include "mcp/listing.h"

#include <filesystem>
#include <set>
#include <vector>

#include "graphify/managed_mcp.h"
#include "mcp/credentials/credentials.h"
#include "mcp/document.h"
#include "mcp/scope.h"
#include "support/fs.h"
#include "support/name_order.h"
#include "support/text.h"
#include "vund/agent_config.h"
#include "support/url.h"

namespace tarvo::mcp {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kGlobalWarning = "Configuração global: ";
constexpr std::string_view kGraphifyName = "tarvo-graphify";

struct ConfigFile {
  stdfs::path path;
  std::optional<stdfs::path> project;  // for the project-scope files
  std::string_view key;
  std::string_view label;
  std::string_view scope;
  bool manageable = false;
};

// The user's `mcp.json` must stay first: list_mcp_servers_blocking takes the disabled names and
// the reported path from files.front(). This order is also the order of the row groups. Without a
// project only the two user files are listed.
std::vector<ConfigFile> files_to_list(const stdfs::path& user_dir, const std::optional<stdfs::path>& project) {
  std::vector<ConfigFile> files = {
      {user_dir / "mcp.json", std::nullopt, "user", "Vund · usuário", "user", true},
      {user_dir / ".mcp.json", std::nullopt, "user-compat", "Vund · usuário (compatibilidade)", "user", false},
  };
  if (project) {
    const stdfs::path vund = *project / ".vund";
    files.push_back({vund / "mcp.json", project, "project", "Vund · projeto", "project", true});
    files.push_back(
        {vund / ".mcp.json", project, "project-compat", "Vund · projeto (compatibilidade)", "project", false});
    files.push_back(
        {*project / "mcp.json", project, "project-fallback", "mcp.json · raiz do projeto", "project", false});
    files.push_back(
        {*project / ".mcp.json", project, "project-fallback-hidden", ".mcp.json · raiz do projeto", "project", false});
  }
  return files;
}

// An entry that is not an object simply has no members: the number 5 would give a `stdio` row,
// enabled unless its name is disabled.
const Json* member(const Json& entry, std::string_view key) {
  if (!entry.is_object()) return nullptr;
  auto it = entry.find(key);
  return it == entry.end() ? nullptr : &*it;
}

const std::string* text_member(const Json& entry, std::string_view key) {
  const Json* v = member(entry, key);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

// Anything but a list counts as nothing disabled, and items that are not text are passed over.
std::set<std::string> disabled_names(const Json& user_document) {
  std::set<std::string> names;
  const Json* list = member(user_document, "disabledServers");
  if (!list || !list->is_array()) return names;
  for (const auto& item : *list) {
    if (item.is_string()) names.insert(item.get<std::string>());
  }
  return names;
}

// A text `type` wins and is only lowercased, not checked: `SSE` gives `sse`. Without it a text
// `url` means `http`, and all else `stdio`.
std::string transport_of(const Json& entry) {
  if (const std::string* type = text_member(entry, "type")) return text::to_lower(*type);
  if (text_member(entry, "url")) return "http";
  return "stdio";
}

McpServerSummary summarize(const ConfigFile& file, const std::string& name, const Json& entry,
               const std::set<std::string>& disabled) {
  const Json* enabled_value = member(entry, "enabled");
  // Missing or non-boolean counts as on. The disabled list can only switch off: `enabled: true`
  // with the name listed gives false, while `enabled: false` stays false whether listed or not.
  bool enabled = enabled_value && enabled_value->is_boolean() ? enabled_value->get<bool>() : true;
  if (enabled && disabled.contains(name)) enabled = false;
  // The test of file.project guards the dereference after it. All four project files have the
  // scope `project`, so an entry in any of them can qualify.
  const bool managed_graphify = name == kGraphifyName && file.scope == "project" && file.project &&
                                graphify::is_managed_graphify_mcp_config(*file.project, entry);
  return {
      .name = name,
      .scope = std::string(file.scope),
      .source_key = std::string(file.key),
      .source_label = std::string(file.label),
      .transport = transport_of(entry),
      .enabled = enabled,
      .manageable = file.manageable,
      .executable = executable_label(entry),
      .endpoint_host = endpoint_host(entry),
      .has_credentials = entry_holds_credentials(entry),
      .managed_graphify_config = managed_graphify,
  };
}

// The rows of one document, in name order.
std::vector<McpServerSummary> summarize_file(const ConfigFile& file, const Json& document,
                                             const std::set<std::string>& disabled) {
  std::vector<McpServerSummary> rows;
  for (const auto& [name, entry] : document.at("mcpServers").items()) {
    rows.push_back(summarize(file, name, entry, disabled));
  }
  sort_by_name_order(rows, [](const McpServerSummary& r) -> const std::string& { return r.name; });
  return rows;
}


}  // namespace

std::optional<std::string> executable_label(const Json& entry) {
  const std::string* command = text_member(entry, "command");
  if (!command) return std::nullopt;
  const std::string text = text::trim(*command);
  // The last path component; "." components and repeated or trailing
  // separators do not count.
  std::optional<std::string> last;
  size_t start = 0;
  // `<=` lets an empty text or a trailing separator end on an empty part, which is ignored.
  // `/usr/bin/node` leaves `node` and `/opt/tool/./` leaves `tool`; `/` leaves nothing and
  // `bin/..` leaves `..`, so neither has a label.
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view part = std::string_view(text).substr(start, end - start);
    if (!part.empty() && part != ".") last = std::string(part);
    start = end + 1;
  }
  if (!last || *last == "..") return std::nullopt;
  return last;
}

std::optional<std::string> endpoint_host(const Json& entry) {
  const std::string* url = text_member(entry, "url");
  if (!url) return std::nullopt;
  const std::string text = text::trim(*url);
  const size_t scheme_end = text.find("://");
  if (scheme_end == std::string::npos) return std::nullopt;
  // The URL reader drops line breaks and reads past an empty authority; a
  // text with either is shown with no host rather than a guess.
  const std::string_view after = std::string_view(text).substr(scheme_end + 3);
  if (after.empty() || std::string_view("/?#\\").find(after.front()) != std::string_view::npos) return std::nullopt;
  if (text.find_first_of("\t\r\n") != std::string::npos) return std::nullopt;
  // Read as a client connecting to it reads it: "https://evil\\@trusted/"
  // goes to "evil".
  const auto parsed = url::parse(text);
  if (!parsed || !parsed->host || parsed->host->empty()) return std::nullopt;
  // Only host and port go into the row; the path and query, where a key may sit, stay out. Host
  // `h` with port 8443 reads `h:8443`.
  std::string host = *parsed->host;
  if (parsed->port) host += ":" + std::to_string(*parsed->port);
  return host;
}

Result<McpConfigSnapshot> list_mcp_servers_blocking(const ListMcpServersRequest& request) {
  const stdfs::path user_dir = TRY(vund::user_agent_dir(request.binary));
  const auto project = TRY(project_root(request.project_path));
  const auto files = files_to_list(user_dir, project);

  McpConfigSnapshot snapshot;
  auto& warnings = snapshot.warnings;
  std::set<std::string> disabled;
  // Read ahead of the loop because these names apply to the rows of all files. On failure the set
  // stays empty and the listing goes on; the loop may then warn about the same file again under
  // its own label.
  if (auto user_document = read_config(files.front().path); user_document) {
    disabled = disabled_names(*user_document);
  } else {
    warnings.push_back(std::string(kGlobalWarning) + user_document.error());
  }

  for (const ConfigFile& file : files) {
    // A link that leads nowhere is warned about, as read_config fails on it.
    if (!fs::exists(file.path, fs::Links::refuse)) continue;
    auto document = read_config(file.path);
    if (!document) {
      warnings.push_back(std::string(file.label) + ": " + document.error());
      continue;
    }
    for (auto& row : summarize_file(file, *document, disabled)) snapshot.servers.push_back(std::move(row));
  }
  snapshot.user_config_path = text::lossy_utf8(files.front().path.string());
  return snapshot;
}

}  // namespace tarvo::mcp
