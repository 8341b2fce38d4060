/*
 * Connects four named commands to the project quality operations. The handlers get the data
 * directory, resolve the request's project path with project(), and pass both on to get_in,
 * set_in, run_in or metrics_in. A failure in either step is returned before the operation starts.
 */
#include "quality/commands.h"

#include "quality/config.h"
#include "quality/metrics.h"
#include "quality/project.h"
#include "quality/runner.h"

namespace tarvo::quality {

namespace {

struct QualityRequest {
  std::string project_path;
};

// `checks` goes to set_in together with `enabled`, so one request carries both settings.
struct QualitySetRequest {
  std::string project_path;
  bool enabled = false;
  std::vector<QualityCheck> checks;
};

struct MetricsRequest {
  std::string project_path;
  std::string python_path;
  // Starts as false, so a request object built without setting it is refused by
  // quality_metrics_run.
  bool approved = false;
};

// The quoted names are the request's external keys and differ from the C++ members; renaming one
// changes what callers must send.
constexpr auto kQualityRequest =
    record<QualityRequest>("QualityRequest", field("projectPath", &QualityRequest::project_path));
constexpr auto kQualitySetRequest = record<QualitySetRequest>(
    "QualitySetRequest", field("projectPath", &QualitySetRequest::project_path),
    field("enabled", &QualitySetRequest::enabled), field("checks", &QualitySetRequest::checks, kQualityCheck));
constexpr auto kMetricsRequest = record<MetricsRequest>(
    "MetricsRequest", field("projectPath", &MetricsRequest::project_path),
    field("pythonPath", &MetricsRequest::python_path), field("approved", &MetricsRequest::approved));

Result<QualityConfig> quality_get_config(Call& call, const QualityRequest& args) {
  const auto data = TRY(call.app().paths().data());
  const auto folder = TRY(project(args.project_path));
  return get_in(data, folder);
}

Result<QualityConfig> quality_set_config(Call& call, const QualitySetRequest& r) {
  const auto data = TRY(call.app().paths().data());
  const auto folder = TRY(project(r.project_path));
  return set_in(data, folder, r.enabled, r.checks);
}

Result<QualityReport> quality_run(Call& call, const QualityRequest& args) {
  const auto data = TRY(call.app().paths().data());
  const auto folder = TRY(project(args.project_path));
  return run_in(data, folder);
}

// The confirmation is asked first: without it nothing else is looked at,
// not even the project.
Result<MetricsResult> quality_metrics_run(Call& call, const MetricsRequest& r) {
  if (!r.approved) return fail("Confirme explicitamente a execução das ferramentas.");
  const auto data = TRY(call.app().paths().data());
  std::string project_path = r.project_path;
  std::string python_path = r.python_path;
  // The lambda holds its own copies of the strings, so it does not depend on the request
  // reference. Resolving the project happens inside the task, so a bad path is reported through
  // the task's result.
  return call.executor().run([data, project_path, python_path]() -> Result<MetricsResult> {
    const auto folder = TRY(project(project_path));
    return metrics_in(data, folder, python_path);
  });
}

// Each wire pairs a handler with the descriptions of its request and its result, so the three must
// be changed together. quality_get_config and quality_run share one request type.
const Command kCommands[] = {
    {.name = "quality_get_config", .wire = wire<quality_get_config, kQualityRequest, kQualityConfig>},
    {.name = "quality_metrics_run",
     .wire = wire<quality_metrics_run, kMetricsRequest, kMetricsResult>,
     .staged = true},
    {.name = "quality_run", .wire = wire<quality_run, kQualityRequest, kQualityReport>},
    {.name = "quality_set_config", .wire = wire<quality_set_config, kQualitySetRequest, kQualityConfig>},
};

}  // namespace

// The span views a static array, so it stays valid after the call and the caller owns nothing.
std::span<const Command> commands() { return kCommands; }

}  // namespace tarvo::quality
