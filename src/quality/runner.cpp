#include "quality/runner.h"

#include <algorithm>

#include "quality/capture.h"
#include "quality/config.h"
#include "quality/limits.h"
#include "support/env.h"
#include "support/fs.h"
#include "support/lock_file.h"

namespace tarvo::quality {

namespace {

constexpr size_t kRunChecks = 10;

CheckResult run_check(const std::filesystem::path& project, const QualityCheck& check) {
  CheckResult result{check.name, "not_run", ""};
  const auto offered = available(project);
  if (!offered) {
    result.details = "Não foi possível verificar o script: " + offered.error();
    return result;
  }
  if (std::find(offered->begin(), offered->end(), check) == offered->end()) {
    result.status = "unsupported";
    result.details = "Script ausente ou alterado; revise e aprove novamente.";
    return result;
  }
  process::SpawnOptions spawn;
  spawn.argv = {"npm", "run", "--", check.name};
  spawn.cwd = project;
  // An approved check runs as `npm run` in the user's terminal would: with
  // the user's own search path, a relative entry looked up from the project.
  // npm also reads the project's .npmrc, where a script-shell would run a
  // program of the project for a line approved as it stands. The
  // environment outranks that file, so it names npm's own default shell,
  // unless the user's environment names one already.
  if (!env::value("npm_config_script_shell") && !env::value("NPM_CONFIG_SCRIPT_SHELL")) {
    spawn.env.emplace_back("npm_config_script_shell", "/bin/sh");
  }
  const auto run = run_capped(std::move(spawn), limit_of(kCheckSeconds));
  if (!run) {
    result.status = "unsupported";
    result.details = "Não foi possível iniciar npm: " + run.error();
    return result;
  }
  std::string line;
  if (run->timed_out) {
    line = "Tempo limite atingido; resultado incerto.";
  } else if (run->poll_error) {
    line = "Falha ao acompanhar execução; resultado incerto: " + *run->poll_error;
  } else {
    line = "Código de saída: " + process::exit_code_text(run->code) + ".";
    if (run->code) result.status = *run->code == 0 ? "passed" : "failed";
  }
  result.details = line + "\n" + run->output;
  return result;
}

}  // namespace

background::Guarded<std::set<std::filesystem::path>>& RUNNING() {
  static background::Guarded<std::set<std::filesystem::path>> running;
  return running;
}

namespace {

// The project's run lock taken without waiting: an empty Fd while another
// process holds it.
Result<Fd> lock_run(const std::filesystem::path& data_dir, const std::filesystem::path& project) {
  TRYV(fs::make_dirs(quality_dir(data_dir)));
  return fs::try_lock_file(run_lock_path(data_dir, project));
}

}  // namespace

Result<std::optional<RunGuard>> RunGuard::enter(const std::filesystem::path& data_dir,
                                                const std::filesystem::path& project) {
  {
    auto held = RUNNING().lock();
    if (held.poisoned()) return fail(kPoisonedLock);
    if (!held->insert(project).second) return std::optional<RunGuard>();
  }
  RunGuard guard(project);
  guard.held_ = TRY(lock_run(data_dir, project));
  if (!guard.held_) return std::optional<RunGuard>();
  return std::optional<RunGuard>(std::move(guard));
}

RunGuard::~RunGuard() {
  if (project_.empty()) return;
  auto held = RUNNING().lock();
  if (!held.poisoned()) held->erase(project_);
}

std::string overall_status(const std::vector<CheckResult>& checks) {
  if (checks.empty()) return "not_run";
  const auto has = [&](std::string_view s) {
    return std::any_of(checks.begin(), checks.end(), [&](const CheckResult& c) { return c.status == s; });
  };
  if (has("failed")) return "failed";
  const bool all_passed =
      std::all_of(checks.begin(), checks.end(), [](const CheckResult& c) { return c.status == "passed"; });
  return all_passed ? "passed" : "not_run";
}

Result<QualityReport> run_in(const std::filesystem::path& data_dir, const std::filesystem::path& project) {
  const SavedConfig saved = TRY(load(data_dir, project));
  if (!saved.enabled) return QualityReport{"disabled", {}};
  auto guard = TRY(RunGuard::enter(data_dir, project));
  if (!guard) return QualityReport{"not_run", {{"qualidade", "not_run", "Já existe uma execução neste projeto."}}};
  QualityReport report;
  const size_t count = std::min(saved.checks.size(), kRunChecks);
  for (size_t i = 0; i < count; ++i) report.checks.push_back(run_check(project, saved.checks[i]));
  guard.reset();
  report.status = overall_status(report.checks);
  return report;
}

}  // namespace tarvo::quality
