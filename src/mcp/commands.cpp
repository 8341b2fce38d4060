#include "mcp/commands.h"

#include "mcp/edits.h"
#include "mcp/import.h"
#include "mcp/listing.h"
#include "mcp/operations.h"
#include "registry/decode.h"

namespace tarvo::mcp {

namespace {

constexpr auto kOptional = Presence::optional;
constexpr auto kRequired = Presence::required;

constexpr FieldSpec kListFields[] = {
    {"binary", FieldKind::text, kOptional},
    {"projectPath", FieldKind::text, kOptional},
};
constexpr FieldSpec kSaveFields[] = {
    {"binary", FieldKind::text, kOptional},      {"scope", FieldKind::text, kRequired},
    {"projectPath", FieldKind::text, kOptional}, {"name", FieldKind::text, kRequired},
    {"transport", FieldKind::text, kRequired},   {"command", FieldKind::text, kOptional},
    {"args", FieldKind::text_list, kOptional},   {"cwd", FieldKind::text, kOptional},
    {"env", FieldKind::text, kOptional},         {"url", FieldKind::text, kOptional},
    {"headers", FieldKind::text, kOptional},     {"timeout", FieldKind::u64, kOptional},
};
constexpr FieldSpec kActionFields[] = {
    {"binary", FieldKind::text, kOptional},      {"scope", FieldKind::text, kRequired},
    {"projectPath", FieldKind::text, kOptional}, {"name", FieldKind::text, kRequired},
    {"enabled", FieldKind::boolean, kOptional},
};
constexpr FieldSpec kPreviewFields[] = {
    {"sourcePath", FieldKind::text, kRequired},
    {"binary", FieldKind::text, kOptional},
    {"scope", FieldKind::text, kRequired},
    {"projectPath", FieldKind::text, kOptional},
};
constexpr FieldSpec kImportFields[] = {
    {"sourcePath", FieldKind::text, kRequired}, {"binary", FieldKind::text, kOptional},
    {"scope", FieldKind::text, kRequired},      {"projectPath", FieldKind::text, kOptional},
    {"names", FieldKind::text_list, kRequired},
};

Result<std::any> decode_list(const Json& value) {
  auto f = TRY(decode_record(value, "ListMcpServersRequest", kListFields));
  return std::any(ListMcpServersRequest{f.opt_text("binary"), f.opt_text("projectPath")});
}

Result<std::any> decode_save(const Json& value) {
  auto f = TRY(decode_record(value, "SaveMcpServerRequest", kSaveFields));
  SaveMcpServerRequest r;
  r.binary = f.opt_text("binary");
  r.scope = f.text("scope");
  r.project_path = f.opt_text("projectPath");
  r.name = f.text("name");
  r.server.transport = f.text("transport");
  r.server.command = f.opt_text("command");
  r.server.args = f.opt_text_list("args");
  r.server.cwd = f.opt_text("cwd");
  r.server.env = f.opt_text("env");
  r.server.url = f.opt_text("url");
  r.server.headers = f.opt_text("headers");
  r.server.timeout = f.opt_u64("timeout");
  return std::any(std::move(r));
}

Result<std::any> decode_action(const Json& value) {
  auto f = TRY(decode_record(value, "McpServerActionRequest", kActionFields));
  return std::any(McpServerActionRequest{f.opt_text("binary"), f.text("scope"), f.opt_text("projectPath"),
                                         f.text("name"), f.opt_boolean("enabled")});
}

ExternalMcpPreviewRequest preview_request(const Fields& f) {
  return {f.text("sourcePath"), f.opt_text("binary"), f.text("scope"), f.opt_text("projectPath")};
}

Result<std::any> decode_preview(const Json& value) {
  auto f = TRY(decode_record(value, "ExternalMcpPreviewRequest", kPreviewFields));
  return std::any(preview_request(f));
}

Result<std::any> decode_import(const Json& value) {
  auto f = TRY(decode_record(value, "ExternalMcpImportRequest", kImportFields));
  return std::any(ExternalMcpImportRequest{preview_request(f), f.text_list("names")});
}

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

constexpr Params kRequest = {{"request", ParamKind::record}};

const Command kCommands[] = {
    {.name = "list_mcp_servers",
     .params = kRequest,
     .exec = ExecClass::serial,
     .lock = &CONFIG_OPERATIONS,
     .decoder = decode_list,
     .handler = handle_list},
    {.name = "save_mcp_server",
     .params = kRequest,
     .exec = ExecClass::serial,
     .lock = &CONFIG_OPERATIONS,
     .decoder = decode_save,
     .handler = handle_save},
    {.name = "ensure_mcp_server",
     .params = kRequest,
     .exec = ExecClass::serial,
     .lock = &CONFIG_OPERATIONS,
     .decoder = decode_save,
     .handler = handle_ensure},
    {.name = "set_mcp_server_enabled",
     .params = kRequest,
     .exec = ExecClass::serial,
     .lock = &CONFIG_OPERATIONS,
     .decoder = decode_action,
     .handler = handle_set_enabled},
    {.name = "remove_mcp_server",
     .params = kRequest,
     .exec = ExecClass::serial,
     .lock = &CONFIG_OPERATIONS,
     .decoder = decode_action,
     .handler = handle_remove},
    {.name = "preview_external_mcp_import",
     .params = kRequest,
     .exec = ExecClass::serial,
     .lock = &CONFIG_OPERATIONS,
     .decoder = decode_preview,
     .handler = handle_preview},
    {.name = "import_external_mcp_servers",
     .params = kRequest,
     .exec = ExecClass::serial,
     .lock = &CONFIG_OPERATIONS,
     .decoder = decode_import,
     .handler = handle_import},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::mcp
