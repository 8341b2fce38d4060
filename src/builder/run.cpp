#include "builder/run.h"

#include <unistd.h>

#include <vector>

#include "builder/host_run.h"
#include "builder/identity.h"
#include "builder/journal.h"
#include "builder/progress.h"
#include "builder/runtime_dir.h"
#include "builder/safe_error.h"
#include "support/fs.h"
#include "support/project_folder.h"
#include "support/process.h"
#include "support/text.h"
#include "vund/agent_command.h"
#include "vund/binary.h"

namespace tarvo::builder {

namespace {

namespace stdfs = std::filesystem;

// What steps 1 to 6 of a run settle before anything is claimed.
struct PreparedRun {
  BatchRef batch;
  stdfs::path project;
  std::vector<std::string> task_ids;  // the first six texts of `taskIds`
  Json request;                       // `binary` and `cwd` rewritten
  std::vector<std::string> agent_command;
};

// The agent path as the host must run it from the project folder.
std::string absolute_program(const std::string& binary) {
  if (binary.find('/') == std::string::npos) {
    if (auto found = process::find_on_path(binary)) return found->string();
    return binary;
  }
  std::error_code ec;
  const stdfs::path absolute = stdfs::absolute(binary, ec);
  return ec ? binary : absolute.string();
}

Result<stdfs::path> canonical_project(const std::string& cwd) {
  constexpr std::string_view kMissing = "A pasta do projeto não existe ou não está acessível.";
  return fs::project_folder(cwd, {.empty = kMissing, .missing = kMissing,
                                  .not_a_folder = "A pasta do projeto não é um diretório."},
                            {.trim = false});
}

Result<PreparedRun> prepare_run(const AppHandle& app, const BuilderRequest& request) {
  if (!request.goal_id) return fail("ID do Builder ausente");
  if (!request.requested_at) return fail("Data da rodada do Builder ausente");
  std::string batch_id = TRY(run_identity(*request.goal_id, *request.requested_at));

  if (!request.binary || text::trim(*request.binary).empty()) return fail("Executável Vund não informado");
  if (!request.cwd || text::trim(*request.cwd).empty()) return fail("Pasta do projeto não informada");
  const stdfs::path project = TRY(canonical_project(*request.cwd));
  const auto agent = TRY(vund::resolve_binary(*request.binary));

  PreparedRun run;
  run.request = request.whole;
  const std::string binary = absolute_program(agent.binary);
  run.agent_command = TRY(vund::agent_command(binary));
  run.request["binary"] = binary;
  run.request["cwd"] = text::lossy_utf8(project.native());
  run.project = project;
  run.batch = BatchRef{TRY(parallel_runtime_dir(app.paths())), std::move(batch_id), *request.goal_id,
                       *request.requested_at};
  run.task_ids = request.task_ids;
  return run;
}

// Under the runner lock: answers at once, or claims the batch and records
// it as running in this process (nothing to answer yet), its claim held in
// `held` for the batch's life.
Result<std::optional<Json>> claim(const std::shared_ptr<ParallelRunnerState>& state, const PreparedRun& run,
                                  Fd& held) {
  auto runners = state->runners.lock();
  if (runners.poisoned()) return fail(kRunnerUnavailable);
  if (runners->contains(run.batch.batch_id)) {
    return std::optional<Json>(journal_protocol_result("in-progress", kAlreadyRunning, run.task_ids));
  }
  JournalStart start = TRY(begin_batch_journal(run.batch));
  switch (start.kind) {
    case StartKind::existing_receipt:
      return std::optional<Json>(start.result);
    case StartKind::in_progress:
      return std::optional<Json>(journal_protocol_result("in-progress", kAlreadyRunning, run.task_ids));
    case StartKind::uncertain: {
      Json result = journal_protocol_result("uncertain", start.message, run.task_ids);
      (void)write_batch_result(run.batch, "uncertain", result);
      return std::optional<Json>(std::move(result));
    }
    case StartKind::claimed:
      held = std::move(start.claim);
      break;
  }
  runners->emplace(run.batch.batch_id, run.batch.cancel_path());
  return std::optional<Json>();
}

// Stores the end of a claimed batch; a receipt that cannot be written
// leaves the claim alone, which later requests read as in progress or
// uncertain.
Json finish(const PreparedRun& run, Result<Json> outcome) {
  if (outcome) {
    (void)write_batch_result(run.batch, "complete", *outcome);
    return std::move(*outcome);
  }
  Json result = journal_protocol_result("uncertain", std::string(kNoVerifiableReceipt) + safe_error(outcome.error()),
                                        run.task_ids);
  (void)write_batch_result(run.batch, "uncertain", result);
  return result;
}

}  // namespace

Result<Json> run_builder_blocking(const AppHandle& app, const std::shared_ptr<ParallelRunnerState>& state,
                                  const BuilderRequest& request) {
  const PreparedRun run = TRY(prepare_run(app, request));
  Fd held;  // let go after the receipt, when this function returns
  if (auto answer = TRY(claim(state, run, held))) return std::move(*answer);

  // From here the batch is ours: whatever happens, a receipt is attempted
  // and the cancel flag and map entry go.
  struct Release {
    const std::shared_ptr<ParallelRunnerState>& state;
    const BatchRef& batch;
    ~Release() {
      std::error_code ec;
      std::filesystem::remove(batch.cancel_path(), ec);
      auto runners = state->runners.lock();
      if (!runners.poisoned()) runners->erase(batch.batch_id);
    }
  } release{state, run.batch};

  HostRun host{app, run.batch.folder, run.project, run.batch.cancel_path(), run.batch.log_path(),
               run.batch.goal_id, run.batch.requested_at, run.request, run.agent_command};
  Result<Json> outcome = fail(std::string());
  try {
    outcome = run_host(host);
  } catch (const std::exception& e) {
    outcome = fail(std::string(e.what()));
  }
  return finish(run, std::move(outcome));
}

}  // namespace tarvo::builder
