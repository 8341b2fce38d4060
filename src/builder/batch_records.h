// The Builder batch as it crosses the wire, declared once for --describe
// and for the checks of the page (client/commands.test.ts), the Builder
// host (parallel-host/deskrunParallelHost.test.mjs) and the goal extension
// (extensions/goalParallel.test.mjs), which read it from --describe:
//   - the request the goal extension asks for, with `binary` and the
//     routing keys the window adds. The native side reads its own keys
//     leniently and checks them itself, in the run's order and with its
//     texts; every key, unknown ones included, is carried on to the host.
//   - the result the host prints; the native side's protocol result is one
//     of its forms.
//   - the progress event the host prints, which the native side stamps with
//     `sequence` and `eventId` and relays (keys in lexicographic order).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "registry/answer.h"
#include "registry/record.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::builder {

// The keys of the request that the native side reads are std::optional:
// missing, null or of another kind is absent, and the run says which with
// its own text. No key is required here: the run and the host refuse a
// request without one of theirs, each with its own text.
struct BuilderRequest {
  std::optional<std::string> goal_id;
  std::optional<uint64_t> requested_at;
  std::optional<std::string> binary;
  std::optional<std::string> cwd;
  std::vector<std::string> task_ids;  // the first six text entries
  std::optional<Json> tasks;
  std::optional<Json> waves;
  std::optional<bool> builder_mode;
  std::optional<Json> builder_resume;
  std::optional<Json> validators;
  std::optional<Json> goal_context;
  std::optional<std::string> routing_scope;
  std::optional<std::string> routing_provider;
  std::optional<std::vector<std::string>> routing_model_keys;
  std::optional<Json> worker_routes;
  Json whole;  // the request as given
};

// The first six text entries of `taskIds`; anything else gives none.
Result<std::vector<std::string>> read_task_ids(const Json& value);
inline std::vector<std::string> write_task_ids(const std::vector<std::string>& ids) { return ids; }

namespace why {
inline constexpr std::string_view kTasks =
    "each task is checked by the host and the integrator: `id`, `objective`, `dependsOn`, `role`, `model`, "
    "`thinking`, `outputMode`, `files`, `scope`, `skills`, `maxDurationSeconds`";
inline constexpr std::string_view kWaves = "a list of lists of task ids, which the host checks against the tasks";
inline constexpr std::string_view kResume = "the correction checkpoint the host wrote for the previous round";
inline constexpr std::string_view kValidators = "validator command lines, which the host hands to the integrator";
inline constexpr std::string_view kGoalContext = "the goal's own texts for the workers' prompts, owned by the extension";
inline constexpr std::string_view kWorkerRoutes = "routes by task id, which the host normalises";
inline constexpr std::string_view kHostResult =
    "the host's result holds further keys by form (`reason`, `gateReviewers`, `combinedValidation`, `recovery`), "
    "which the host owns";
inline constexpr std::string_view kWorkers = "worker reports, written by the host's integrator";
}  // namespace why

inline constexpr auto kBuilderRequest = record<BuilderRequest>(
    "BuilderRequest", field("goalId", &BuilderRequest::goal_id), field("requestedAt", &BuilderRequest::requested_at),
    field("binary", &BuilderRequest::binary), field("cwd", &BuilderRequest::cwd),
    defaulted("taskIds", &BuilderRequest::task_ids, read_task_ids, write_task_ids),
    open_field("tasks", &BuilderRequest::tasks, why::kTasks), open_field("waves", &BuilderRequest::waves, why::kWaves),
    field("builderMode", &BuilderRequest::builder_mode),
    open_field("builderResume", &BuilderRequest::builder_resume, why::kResume),
    open_field("validators", &BuilderRequest::validators, why::kValidators),
    open_field("goalContext", &BuilderRequest::goal_context, why::kGoalContext),
    field("routingScope", &BuilderRequest::routing_scope), field("routingProvider", &BuilderRequest::routing_provider),
    field("routingModelKeys", &BuilderRequest::routing_model_keys),
    open_field("workerRoutes", &BuilderRequest::worker_routes, why::kWorkerRoutes));

// One task of a result's lists.
struct BuilderTaskEntry {
  std::string task_id;
  std::optional<std::string> reason{};
  std::optional<std::string> merge_commit{};
  std::optional<std::string> branch{};
  std::optional<std::vector<std::string>> blocked_by{};
};
inline constexpr auto kBuilderTaskEntry = record<BuilderTaskEntry>(
    "BuilderTaskEntry", field("taskId", &BuilderTaskEntry::task_id), omissible("reason", &BuilderTaskEntry::reason),
    omissible("mergeCommit", &BuilderTaskEntry::merge_commit), omissible("branch", &BuilderTaskEntry::branch),
    omissible("blockedBy", &BuilderTaskEntry::blocked_by));

// A Builder result: the keys every form of the host's shares, and those
// the native side's protocol result writes.
struct BuilderResult {
  bool ok = false;
  std::string stage;
  std::optional<std::string> message{};
  std::optional<bool> cancelled{};
  std::vector<Json> workers{};
  std::optional<std::vector<BuilderTaskEntry>> merged{};
  std::optional<std::vector<BuilderTaskEntry>> conflicted{};
  std::optional<std::vector<BuilderTaskEntry>> noop{};
  std::optional<std::vector<BuilderTaskEntry>> failed{};
  std::optional<std::vector<BuilderTaskEntry>> skipped{};
  std::optional<std::string> builder_gate{};
  std::optional<std::optional<std::string>> candidate_commit{};  // null when the gate found none
  std::optional<std::string> target_base_commit{};
  std::optional<std::string> promoted_commit{};
};
inline constexpr auto kBuilderResult = record<BuilderResult>(
    "BuilderResult", field("ok", &BuilderResult::ok), field("stage", &BuilderResult::stage),
    omissible("message", &BuilderResult::message), omissible("cancelled", &BuilderResult::cancelled),
    open_field("workers", &BuilderResult::workers, why::kWorkers),
    omissible("merged", &BuilderResult::merged, kBuilderTaskEntry),
    omissible("conflicted", &BuilderResult::conflicted, kBuilderTaskEntry),
    omissible("noop", &BuilderResult::noop, kBuilderTaskEntry),
    omissible("failed", &BuilderResult::failed, kBuilderTaskEntry),
    omissible("skipped", &BuilderResult::skipped, kBuilderTaskEntry),
    omissible("builderGate", &BuilderResult::builder_gate),
    omissible("candidateCommit", &BuilderResult::candidate_commit),
    omissible("targetBaseCommit", &BuilderResult::target_base_commit),
    omissible("promotedCommit", &BuilderResult::promoted_commit));
// What a run answers and a receipt holds: the host's result, passed through.
inline constexpr auto kBuilderResultAnswer = written_as(kBuilderResult, why::kHostResult);

// A progress event as the native side relays it, keys in the order written.
struct BuilderProgressEvent {
  uint64_t at = 0;
  std::string event_id;
  std::string goal_id;
  std::optional<std::string> message{};
  std::optional<std::string> model{};
  uint64_t requested_at = 0;
  std::optional<std::string> role{};
  uint64_t sequence = 0;
  std::string stage;
  std::string status;
  std::optional<std::string> task_id{};
};
inline constexpr auto kBuilderProgressEvent = record<BuilderProgressEvent>(
    "BuilderProgressEvent", field("at", &BuilderProgressEvent::at), field("eventId", &BuilderProgressEvent::event_id),
    field("goalId", &BuilderProgressEvent::goal_id), omissible("message", &BuilderProgressEvent::message),
    omissible("model", &BuilderProgressEvent::model), field("requestedAt", &BuilderProgressEvent::requested_at),
    omissible("role", &BuilderProgressEvent::role), field("sequence", &BuilderProgressEvent::sequence),
    field("stage", &BuilderProgressEvent::stage), field("status", &BuilderProgressEvent::status),
    omissible("taskId", &BuilderProgressEvent::task_id));
inline constexpr auto kBuilderProgressEvents = list_of(kBuilderProgressEvent);
// The host's events, stamped and passed through whole.
inline constexpr auto kBuilderProgressAnswer = written_as(kBuilderProgressEvent);
inline constexpr auto kBuilderProgressLog = written_as(kBuilderProgressEvents);

}  // namespace tarvo::builder
