/*
 * Registers check_project_diagnostics and passes its request on to check_in, leaving the checker
 * limits at their defaults.
 */
#include "diagnostics/commands.h"

#include "diagnostics/check.h"

namespace tarvo::diagnostics {

namespace {

struct DiagnosticsRequest {
  std::string project_path;
  std::optional<std::vector<std::string>> files;
};

// These are the names the request uses outside; they differ from the members' own spelling, so
// renaming a member leaves the request's format unchanged.
constexpr auto kRequest = record<DiagnosticsRequest>("DiagnosticsRequest",
                                                    field("projectPath", &DiagnosticsRequest::project_path),
                                                    field("files", &DiagnosticsRequest::files));

// Runs on the plain executor (the command's row): one blocking job.
Result<DiagnosticsReport> handle_check(Call&, const DiagnosticsRequest& r) { return check_in(r.project_path, r.files); }

const Command kCommands[] = {
    {.name = "check_project_diagnostics",
     .wire = wire<handle_check, kRequest, kDiagnosticsReport>,
     .exec = ExecClass::plain},
};

}  // namespace

// The span points into an array that lives as long as the program, so callers may keep it.
std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::diagnostics
