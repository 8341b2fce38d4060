#include "builder/commands.h"

#include "builder/identity.h"
#include "builder/journal.h"
#include "builder/progress.h"
#include "builder/run.h"
#include "builder/runner_state.h"
#include "builder/runtime_dir.h"
#include "support/append.h"
#include "support/fs.h"
#include "support/os_error.h"
#include "support/process.h"

namespace tarvo::builder {

namespace {

constexpr std::string_view kNoLocalData = "não foi possível localizar os dados locais do Tarvo: ";

// Any JSON value is taken: the run checks the request itself, with its own
// texts (builder/batch_records.h).
struct RunArgs {
  BuilderRequest request;
};
constexpr auto kRunArgs =
    arguments<RunArgs>(field("request", &RunArgs::request, leniently(kBuilderRequest, &BuilderRequest::whole)));

struct IdentityArgs {
  std::string goal_id;
  uint64_t requested_at = 0;
};
constexpr auto kIdentityArgs = arguments<IdentityArgs>(field("goalId", &IdentityArgs::goal_id),
                                                       field("requestedAt", &IdentityArgs::requested_at));

Result<BatchRef> batch_of(const Call& call, const IdentityArgs& args) {
  std::string batch_id = TRY(run_identity(args.goal_id, args.requested_at));
  auto folder = TRY(parallel_host_folder(call.app().paths(), kNoLocalData));
  return BatchRef{std::move(folder), std::move(batch_id), args.goal_id, args.requested_at};
}

// The Builder's own result, as it wrote it.
Result<Json> run_parallel_builder_batch(Call& call, const RunArgs& args) {
  return run_builder_blocking(call.app(), call.state_ptr<ParallelRunnerState>(), args.request);
}

// The stamped events, as the host wrote them.
Result<Json> get_parallel_builder_progress(Call& call, const IdentityArgs& args) {
  const BatchRef batch = TRY(batch_of(call, args));
  return read_progress_log(batch.log_path(), batch.goal_id, batch.requested_at);
}

Result<BatchState> get_parallel_builder_batch_receipt(Call& call, const IdentityArgs& args) {
  return inspect_batch_journal(TRY(batch_of(call, args)));
}

// Raises the flag the host polls. A batch run by this process uses the
// path it recorded; any other identity gets its flag in `parallel-host`, so
// a batch that starts later gives up at its start.
Status cancel_parallel_builder_batch(Call& call, const IdentityArgs& args) {
  const std::string batch_id = TRY(run_identity(args.goal_id, args.requested_at));
  std::optional<std::filesystem::path> flag;
  {
    auto runners = call.state<ParallelRunnerState>().runners.lock();
    if (runners.poisoned()) return fail(kRunnerUnavailable);
    if (auto it = runners->find(batch_id); it != runners->end()) flag = it->second;
  }
  if (!flag) {
    const auto folder = TRY(parallel_host_folder(call.app().paths(), kNoLocalData));
    flag = folder / (batch_id + ".cancel");
  }
  TRYV_CONTEXT(fs::make_dirs(flag->parent_path()), "não foi possível sinalizar o cancelamento: ");
  TRYV_CONTEXT(fs::write_in_place(*flag, "cancel", 0666), "não foi possível sinalizar o cancelamento: ");
  return {};
}

const Command kCommands[] = {
    {.name = "cancel_parallel_builder_batch",
     .wire = wire<cancel_parallel_builder_batch, kIdentityArgs>,
     .exec = ExecClass::async,
     .state = StateId::parallel_runner},
    {.name = "get_parallel_builder_batch_receipt",
     .wire = wire<get_parallel_builder_batch_receipt, kIdentityArgs, kBuilderBatchState>,
     .exec = ExecClass::async},
    {.name = "get_parallel_builder_progress",
     .wire = wire<get_parallel_builder_progress, kIdentityArgs, kBuilderProgressLog>,
     .exec = ExecClass::async},
    {.name = "run_parallel_builder_batch",
     .wire = wire<run_parallel_builder_batch, kRunArgs, kBuilderResultAnswer>,
     .exec = ExecClass::own_task,
     .state = StateId::parallel_runner,
     .join_failure_prefix = background::kJoinFailurePrefix},
};

constexpr EventInfo kEvents[] = {kProgressEvent.info()};

}  // namespace

std::span<const Command> commands() { return kCommands; }
std::span<const EventInfo> events() { return kEvents; }

}  // namespace tarvo::builder
