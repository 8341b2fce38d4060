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
Result<Json> handle_list(Call& call) { return list_mcp_servers_blocking(call.record<ListMcpServersRequest>()); }
Result<Json> handle_save(Call& call) { return save_mcp_server_blocking(call.record<SaveMcpServerRequest>()); }
Result<Json> handle_ensure(Call& call) { return ensure_mcp_server_blocking(call.record<SaveMcpServerRequest>()); }
Result<Json> handle_set_enabled(Call& call) {
  return set_mcp_server_enabled_blocking(call.record<McpServerActionRequest>());
}
Result<Json> handle_remove(Call& call) { return remove_mcp_server_blocking(call.record<McpServerActionRequest>()); }
Result<Json> handle_preview(Call& call) {
  return preview_external_mcp_import_blocking(call.record<ExternalMcpPreviewRequest>());
}
Result<Json> handle_import(Call& call) {
  return import_external_mcp_servers_blocking(call.record<ExternalMcpImportRequest>());
}

const Command kCommands[] = {
    {.name = "list_mcp_servers",
     .args = request_of<kListRequest>,
     .exec = ExecClass::serial,
     .lock = &CONFIG_OPERATIONS,
     .handler = handle_list},
    {.name = "save_mcp_server",
     .args = request_of<kSaveRequest>,
     .exec = ExecClass::serial,
     .lock = &CONFIG_OPERATIONS,
     .handler = handle_save},
    {.name = "ensure_mcp_server",
     .args = request_of<kSaveRequest>,
     .exec = ExecClass::serial,
     .lock = &CONFIG_OPERATIONS,
     .handler = handle_ensure},
    {.name = "set_mcp_server_enabled",
     .args = request_of<kActionRequest>,
     .exec = ExecClass::serial,
     .lock = &CONFIG_OPERATIONS,
     .handler = handle_set_enabled},
    {.name = "remove_mcp_server",
     .args = request_of<kActionRequest>,
     .exec = ExecClass::serial,
     .lock = &CONFIG_OPERATIONS,
     .handler = handle_remove},
    {.name = "preview_external_mcp_import",
     .args = request_of<kPreviewRequest>,
     .exec = ExecClass::serial,
     .lock = &CONFIG_OPERATIONS,
     .handler = handle_preview},
    {.name = "import_external_mcp_servers",
     .args = request_of<kImportRequest>,
     .exec = ExecClass::serial,
     .lock = &CONFIG_OPERATIONS,
     .handler = handle_import},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::mcp
