/*
 * Previews and carries out the copying of servers from a foreign file into a managed document.
 * Both paths resolve and parse the source, then run normalize_external_mcp on entries; the preview
 * turns a refusal into a warning on that candidate, the import into a failure of the whole
 * request. The import does not use the preview's results: it reads the source again, so what it
 * writes reflects the file at that moment. The source is read before with_locked_config is
 * entered, and only the target is edited inside it.
 */
#include "mcp/import.h"

#include <filesystem>
#include <unordered_set>

#include "mcp/document.h"
#include "mcp/edit_cycle.h"
#include "mcp/external_import/normalize.h"
#include "mcp/external_import/readers.h"
#include "mcp/external_import/source_file.h"
#include "mcp/scope.h"
#include "mcp/server_entry.h"
#include "support/fs.h"
#include "support/local_paths.h"
#include "support/name_order.h"
#include "support/text.h"

namespace tarvo::mcp {

namespace stdfs = std::filesystem;
using external_import::external_mcp_document;
using external_import::external_mcp_servers;
using external_import::normalize_external_mcp;

namespace {

constexpr std::string_view kPreviewSourceInvalid = "não foi possível validar o caminho do arquivo: ";
constexpr std::string_view kImportSourceInvalid = "não foi possível validar o arquivo MCP escolhido: ";
constexpr std::string_view kTargetReadFailed = "não foi possível ler a configuração MCP de destino: ";
constexpr std::string_view kTargetInvalidJson = "a configuração MCP de destino contém JSON inválido: ";
constexpr std::string_view kTargetNoServers = "a configuração MCP de destino não contém um objeto `mcpServers`";
constexpr std::string_view kIncompatible = "incompatível";

// For the results only: a path may hold bytes that are not UTF-8, so file access keeps using the
// path itself.
std::string path_text(const stdfs::path& path) { return text::lossy_utf8(path.string()); }

Result<stdfs::path> canonical_source(std::string_view typed, std::string_view failure) {
  auto canonical = fs::canonicalize(expand_local_path(typed));
  if (!canonical) return fail(std::string(failure) + canonical.error());
  return std::move(*canonical);
}

// The names the target document already holds; none when it does not exist.
Result<std::unordered_set<std::string>> target_names(const stdfs::path& target) {
  std::unordered_set<std::string> names;
  // A missing target gives the empty set, so no candidate is marked as existing. A target that is
  // there must parse and hold an object `mcpServers`; otherwise the whole preview fails.
  if (!TRY_CONTEXT(document_present(target), kTargetReadFailed)) return names;
  auto bytes = read_document_bytes(target);
  if (!bytes) return fail(std::string(kTargetReadFailed) + bytes.error());
  if (!text::is_valid_utf8(*bytes)) return fail(std::string(kTargetReadFailed) + std::string(kNotUtf8));
  auto document = json::parse_json(*bytes);
  if (!document) return fail(std::string(kTargetInvalidJson) + external_import::json_error_text(document.error()));
  auto servers = document->find("mcpServers");
  if (servers == document->end() || !servers->is_object()) return fail(kTargetNoServers);
  for (auto it = servers->begin(); it != servers->end(); ++it) names.insert(it.key());
  return names;
}

// A refused entry still gets a row: transport `incompatível`, the reason as its warning, and no
// credentials flag even if the source entry holds some.
ExternalMcpCandidate candidate_of(const std::string& name, const Json& entry, bool already_exists) {
  auto converted = normalize_external_mcp(entry);
  return {
      .name = name,
      .transport = converted ? converted->transport : std::string(kIncompatible),
      .has_credentials = converted && converted->has_credentials,
      .compatible = converted.has_value(),
      .warning = converted ? std::nullopt : std::optional<std::string>(converted.error()),
      .already_exists = already_exists,
  };
}

std::string backquoted(std::string_view name) { return std::string("`").append(name).append("`"); }

}  // namespace

Result<ExternalMcpPreview> preview_external_mcp_import_blocking(ExternalMcpPreviewRequest request) {
  const stdfs::path source = TRY(canonical_source(request.source_path, kPreviewSourceInvalid));
  const stdfs::path target = TRY(target_config_path(request.binary, request.scope, request.project_path));
  const Json document = TRY(external_mcp_document(source));
  const Json servers = TRY(external_mcp_servers(document));
  const auto existing = TRY(target_names(target));

  ExternalMcpPreview out{.source_path = path_text(source), .target_path = path_text(target), .candidates = {}};
  for (auto it = servers.begin(); it != servers.end(); ++it) {
    out.candidates.push_back(candidate_of(it.key(), it.value(), existing.contains(it.key())));
  }
  // The servers arrive in byte order; the candidates are put in the order of sort_by_name_order
  // instead.
  sort_by_name_order(out.candidates, [](const ExternalMcpCandidate& c) -> const std::string& { return c.name; });
  return out;
}

Result<ExternalMcpImportResult> import_external_mcp_servers_blocking(ExternalMcpImportRequest request) {
  if (request.names.empty()) return fail(kNoNamesSelected);
  const stdfs::path source = TRY(canonical_source(request.source.source_path, kImportSourceInvalid));
  const Json document = TRY(external_mcp_document(source));
  const Json outside = TRY(external_mcp_servers(document));
  const ConfigTarget target =
      TRY(config_target(request.source.binary, request.source.scope, request.source.project_path));

  std::vector<std::string> imported;
  std::vector<std::string> skipped;
  // The parameter hides the outer `document`: here it is the target's, while `outside` holds the
  // source's servers. Returning a failure gives up the servers already added by this loop as well.
  TRYV(with_locked_config(target, [&](Json& document) -> Status {
    Json& servers = document["mcpServers"];
    for (const std::string& name : request.names) {
      TRYV(check_mcp_name(name));
      // Tested before the source lookup, so a name the target holds is skipped even if the source
      // no longer has it. A name given twice lands in both lists: `[a, a]` with no `a` in the
      // target gives imported `[a]` and skipped `[a]`.
      if (servers.contains(name)) {
        skipped.push_back(name);
        continue;
      }
      auto entry = outside.find(name);
      if (entry == outside.end()) return fail("o servidor " + backquoted(name) + " não está mais no arquivo de origem");
      // Nothing earlier has checked that the selected names are compatible, so a refusal here ends
      // the import with the server's name and the reason.
      auto converted = normalize_external_mcp(*entry);
      if (!converted) return fail(backquoted(name) + ": " + converted.error());
      servers[name] = std::move(converted->entry);
      imported.push_back(name);
    }
    return {};
  }));

  return ExternalMcpImportResult{std::move(imported), std::move(skipped), path_text(target.path)};
}

}  // namespace tarvo::mcp
