#include "diagnostics/commands.h"

#include "diagnostics/check.h"
#include "registry/decode.h"

namespace tarvo::diagnostics {

namespace {

struct DiagnosticsRequest {
  std::string project_path;
  std::optional<std::vector<std::string>> files;
};

constexpr FieldSpec kFields[] = {
    {"projectPath", FieldKind::text, Presence::required},
    {"files", FieldKind::text_list, Presence::optional},
};

Result<std::any> decode_request(const Json& value) {
  auto f = TRY(decode_record(value, "DiagnosticsRequest", kFields));
  return std::any(DiagnosticsRequest{f.text("projectPath"), f.opt_text_list("files")});
}

// Runs on the plain executor (the command's row): one blocking job.
Result<Json> handle_check(Call& call) {
  const auto& r = call.record<DiagnosticsRequest>();
  return report_json(TRY(check_in(r.project_path, r.files)));
}

const Command kCommands[] = {
    {.name = "check_project_diagnostics",
     .params = {{"request", ParamKind::record}},
     .exec = ExecClass::plain,
     .decoder = decode_request,
     .handler = handle_check},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::diagnostics
