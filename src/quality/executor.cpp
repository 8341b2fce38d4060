/*
 * Runs one metrics tool on a throwaway copy of a project and hands back its output, exit code and
 * report files. run() goes from the cheap refusals to the workspace, the copy, the capped process
 * and the collected reports, and a step that fails ends it there. The Workspace object owns the
 * folder, so those early returns delete the copy too. A tool that ran and exited badly is still a
 * successful Result; the caller judges the exit code.
 */
#include "quality/executor.h"

#include <sys/stat.h>

#include <cerrno>

#include "quality/capture.h"
#include "quality/carried_scripts.h"
#include "quality/limits.h"
#include "support/fs.h"
#include "support/hash.h"
#include "support/os_error.h"

namespace tarvo::quality::metrics_executor {

namespace {

namespace stdfs = std::filesystem;

// True when `inner` is `outer` or lies below it, compared name by name.
bool within(const stdfs::path& inner, const stdfs::path& outer) {
  // Whole names are compared, so /tmp/ab does not count as below /tmp/a, as it would by text
  // prefix.
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

Status check_interpreter(const std::string& python) {
  if (fs::has_nul(python) || !stdfs::path(python).is_absolute() || !fs::is_file(python, fs::Links::follow)) {
    return fail("Informe o caminho absoluto do Python de uma venv existente.");
  }
  // For /p/venv/bin/python the marker must be /p/venv/pyvenv.cfg. The path is not resolved first:
  // a venv's python is often a link, and its target lies outside the venv.
  const stdfs::path bin = stdfs::path(python).parent_path();
  if (bin == bin.root_path() || bin.parent_path().empty()) return fail("Caminho da venv inválido");
  if (!fs::is_file((bin.parent_path() / "pyvenv.cfg").string(), fs::Links::follow)) {
    return fail("O Python informado não pertence a uma venv existente.");
  }
  return {};
}

// With -I Python leaves the current folder off its module path, so a dryer.py in the copied
// project is not imported in the tool's place.
std::vector<std::string> tool_args(const std::string& python, std::string_view tool) {
  if (tool == "crapper") return {python, "-I", "-c", std::string(coverage_proof_script())};
  if (tool == "dryer") return {python, "-I", "-m", "dryer"};
  return {python, "-I", "-m", "mutator", "--use-existing-coverage", "--max-workers", "1"};
}

bool proven(const stdfs::path& copy) {
  // The bound is the length of "verified"; a longer file is cut to it, and only the truncated flag
  // tells the two apart.
  const auto proof = fs::read_bounded(copy / kProofName, 8);
  return proof && !proof->truncated && proof->bytes == "verified";
}

}  // namespace

Workspace::~Workspace() {
  // A moved-from workspace has an empty path and owns nothing.
  if (path_.empty()) return;
  std::error_code ignored;
  stdfs::remove_all(path_, ignored);
}

Result<Workspace> create_workspace() {
  const stdfs::path path = fs::system_temp_dir() / (std::string(kWorkspacePrefix) + hash::uuid_v4());
  // mkdir fails on an existing name, so a folder made by someone else is never adopted, nor later
  // deleted by the destructor.
  if (::mkdir(path.c_str(), 0700) != 0) {
    return fail("Não foi possível criar pasta temporária: " + os_error(errno));
  }
  return Workspace(path);
}

Result<IsolatedResult> run(const stdfs::path& project, const std::string& python, std::string_view tool) {
  if (tool != "crapper" && tool != "dryer" && tool != "mutator") return fail("Ferramenta desconhecida.");
  TRYV(check_interpreter(python));
  const auto temp = fs::canonicalize(fs::system_temp_dir());
  if (!temp) return fail("Pasta temporária inválida: " + temp.error());
  // A workspace inside the project would make the copy walk into itself.
  if (within(*temp, project)) return fail("A pasta temporária está dentro do projeto; cópia recusada.");

  const Workspace workspace = TRY(create_workspace());
  const stdfs::path copy = workspace.path() / "project";
  CopyCounters counters;
  TRYV(copy_tree(project, copy, counters, true, 0));

  process::SpawnOptions spawn;
  spawn.argv = tool_args(python, tool);
  spawn.cwd = copy;
  // The tool's own -I already skips the user site; PYTHONNOUSERSITE reaches Pythons it starts
  // without that flag.
  spawn.env = {{"PYTHONNOUSERSITE", "1"},
               {"PIP_NO_INDEX", "1"},
               {"CARGO_NET_OFFLINE", "true"},
               {"npm_config_offline", "true"}};
  const auto ran = run_capped(std::move(spawn), limit_of(kToolSeconds));
  if (!ran) return fail("Não foi possível iniciar Python: " + ran.error());
  if (ran->poll_error) return fail("Falha ao acompanhar ferramenta: " + *ran->poll_error);

  IsolatedResult result;
  result.exit_code = ran->code;
  result.timed_out = ran->timed_out;
  result.output = "Links simbólicos omitidos: " + std::to_string(counters.links) + ".\n" + ran->output;
  ReportCounters report_counters;
  TRYV(collect_reports(copy, copy / ".metrics", result.reports, report_counters, 0));
  result.coverage_proven = tool == "crapper" && ran->code == 0 && proven(copy);
  return result;
}

}  // namespace tarvo::quality::metrics_executor
