#include "mcp/commands.h"

#include "mcp/edits.h"
#include "mcp/import.h"
#include "mcp/listing.h"
#include "mcp/operations.h"

namespace tarvo::mcp {

namespace {

constexpr auto kListRequest = record<ListMcpServersRequest>(
    "ListMcpServersRequest", field("binary", &ListMcpServersRequest::binary),
    field("projectPath", &ListMcpServersRequest::project_path));

using Save = SaveMcpServerRequest;
constexpr auto kSaveRequest = record<Save>(
    "SaveMcpServerRequest", field("binary", &Save::binary), field("scope", &Save::scope),
    field("projectPath", &Save::project_path), field("name", &Save::name),
    field("transport", via(&Save::server, &ServerFields::transport)),
    field("command", via(&Save::server, &ServerFields::command)),
    field("args", via(&Save::server, &ServerFields::args)), field("cwd", via(&Save::server, &ServerFields::cwd)),
    field("env", via(&Save::server, &ServerFields::env)), field("url", via(&Save::server, &ServerFields::url)),
    field("headers", via(&Save::server, &ServerFields::headers)),
    field("timeout", via(&Save::server, &ServerFields::timeout)));

using Action = McpServerActionRequest;
constexpr auto kActionRequest =
    record<Action>("McpServerActionRequest", field("binary", &Action::binary), field("scope", &Action::scope),
                   field("projectPath", &Action::project_path), field("name", &Action::name),
                   field("enabled", &Action::enabled));

using Preview = ExternalMcpPreviewRequest;
constexpr auto kPreviewRequest =
    record<Preview>("ExternalMcpPreviewRequest", field("sourcePath", &Preview::source_path),
                    field("binary", &Preview::binary), field("scope", &Preview::scope),
                    field("projectPath", &Preview::project_path));

using Import = ExternalMcpImportRequest;
constexpr auto kImportRequest =
    record<Import>("ExternalMcpImportRequest", field("sourcePath", via(&Import::source, &Preview::source_path)),
                   field("binary", via(&Import::source, &Preview::binary)),
                   field("scope", via(&Import::source, &Preview::scope)),
                   field("projectPath", via(&Import::source, &Preview::project_path)),
                   field("names", &Import::names));

// The registry runs each handler under CONFIG_OPERATIONS on the blocking
// pool; the workers take their request by value.
Result<McpConfigSnapshot> handle_list(Call&, const ListMcpServersRequest& args) { return list_mcp_servers_blocking(args); }
Result<McpConfigPath> handle_save(Call&, const Save& args) { return save_mcp_server_blocking(args); }
Result<McpEnsureResult> handle_ensure(Call&, const Save& args) { return ensure_mcp_server_blocking(args); }
Result<McpConfigPath> handle_set_enabled(Call&, const Action& args) {
  return set_mcp_server_enabled_blocking(args);
}
Result<McpConfigPath> handle_remove(Call&, const Action& args) { return remove_mcp_server_blocking(args); }
Result<ExternalMcpPreview> handle_preview(Call&, const Preview& args) {
  return preview_external_mcp_import_blocking(args);
}
Result<ExternalMcpImportResult> handle_import(Call&, const Import& args) {
  return import_external_mcp_servers_blocking(args);
}

const Command kCommands[] = {
    {.name = "list_mcp_servers",
     .wire = wire<handle_list, kListRequest, kMcpConfigSnapshot>,
     .exec = ExecClass::serial,
     .lock = &CONFIG_OPERATIONS},
    {.name = "save_mcp_server",
     .wire = wire<handle_save, kSaveRequest, kMcpConfigPath>,
     .exec = ExecClass::serial,
     .lock = &CONFIG_OPERATIONS},
    {.name = "ensure_mcp_server",
     .wire = wire<handle_ensure, kSaveRequest, kMcpEnsureResult>,
     .exec = ExecClass::serial,
     .lock = &CONFIG_OPERATIONS},
    {.name = "set_mcp_server_enabled",
     .wire = wire<handle_set_enabled, kActionRequest, kMcpConfigPath>,
     .exec = ExecClass::serial,
     .lock = &CONFIG_OPERATIONS},
    {.name = "remove_mcp_server",
     .wire = wire<handle_remove, kActionRequest, kMcpConfigPath>,
     .exec = ExecClass::serial,
     .lock = &CONFIG_OPERATIONS},
    {.name = "preview_external_mcp_import",
     .wire = wire<handle_preview, kPreviewRequest, kExternalMcpPreview>,
     .exec = ExecClass::serial,
     .lock = &CONFIG_OPERATIONS},
    {.name = "import_external_mcp_servers",
     .wire = wire<handle_import, kImportRequest, kExternalMcpImportResult>,
     .exec = ExecClass::serial,
     .lock = &CONFIG_OPERATIONS},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::mcp
