#include "auto_router/vovo.h"

#include <cerrno>
#include <cstdlib>

#include "auto_router/local_files.h"
#include "background/supervised.h"
#include "auto_router/vovo_script_table.h"
#include "support/append.h"
#include "support/env.h"
#include "support/fs.h"
#include "support/os_error.h"
#include "support/process.h"
#include "support/test_hooks.h"
#include "support/text.h"

namespace tarvo::auto_router {

namespace stdfs = std::filesystem;

namespace {

constexpr size_t kStdoutKept = 16u << 20;

// The carried script, rewritten only when the bytes on disk differ; written
// to a sibling and renamed over, so a concurrent run never meets half of it.
// Only a regular file holding our bytes counts: a link, a FIFO or a device at
// the name is replaced by the rename, never followed or waited on.
Status materialize_script(const stdfs::path& path) {
  const std::string_view bytes = vovo_script();
  if (auto current = fs::read_bounded(path, bytes.size(), fs::Links::refuse);
      current && !current->truncated && current->bytes == bytes) {
    return {};
  }
  if (auto written = fs::write_atomic(path, bytes); !written) {
    return fail("não foi possível preparar o executor Vovo: " + written.error().text());
  }
  return {};
}

// Emits the event and appends it to the progress log; neither failure ends
// the run.
void relay(const AppHandle& app, const stdfs::path& log, const Json& event) {
  kVovoEvent.emit(app, event);
  (void)fs::append_to_file(log, json::dump_compact(event) + "\n");
}

}  // namespace

std::string_view vovo_script() {
  for (const auto& file : vovo_script_table()) {
    if (file.path == kScriptName) return file.bytes;
  }
  return {};
}

std::chrono::milliseconds vovo_limit(std::string_view action) {
  // Test builds' tests shorten the bound on a run.
  if (const auto ms = test_hooks::positive(test_hooks::Hook::vovo_limit_ms)) return std::chrono::milliseconds(*ms);
  return action == "prepare" ? std::chrono::hours(6) : std::chrono::minutes(10);
}

Result<std::string> run_vovo_cli_text(const AppHandle& app, std::string_view action, const std::string& request) {
  const stdfs::path dir = TRY(local_data_dir(app, "não foi possível localizar os dados locais do Tarvo: "));
  const stdfs::path work = dir / kWorkFolder;
  TRYV_CONTEXT(fs::make_dirs(work), kVovoPrepareFailed);
  const stdfs::path script = dir / kScriptName;
  TRYV(materialize_script(script));

  const stdfs::path log = work / kProgressLog;
  VovoOutput output([&app, &log](const Json& event) { relay(app, log, event); });
  background::Supervised run;
  run.options.spawn.argv = {"node", script.string(), std::string(action), work.string()};
  run.options.stdin_data = request;
  run.options.stdout_cap = kStdoutKept;
  run.options.stderr_cap = kStderrKept;
  run.on_line = [&output](const std::string& line) { output.line(line); };
  run.lines_of_stderr = false;
  // A stalled download or install cannot hold the command for ever: the
  // whole group is killed at the bound, which answers as a run ended by a
  // signal does.
  auto supervised = background::supervise(std::move(run), process::deadline_in(vovo_limit(action)));
  if (!supervised) return fail(kNeedsNode);
  const process::RunOutput& ran = supervised->run;
  // A script that ended before taking its request answers by its exit.
  if (ran.write_error && ran.write_error != os_error(EPIPE)) {
    return fail("não foi possível enviar o pedido ao Vovo: " + *ran.write_error);
  }
  if (ran.out_read_error) return fail("não foi possível ler o resultado do Vovo: " + *ran.out_read_error);
  if (!ran.out_truncated && !text::is_valid_utf8(ran.out)) {
    return fail("não foi possível ler o resultado do Vovo: stream did not contain valid UTF-8");
  }
  if (ran.err_read_error) return fail("não foi possível ler os erros do Vovo: " + *ran.err_read_error);
  return vovo_answer(ran.status.success() && !ran.timed_out, output.result(), ran.err);
}

Result<Json> run_vovo_cli(const AppHandle& app, std::string_view action, const Json& request) {
  return json::parse_json(TRY(run_vovo_cli_text(app, action, json::dump_compact(request)))).value();
}

Result<std::string> classify_vovo_prompt(const AppHandle& app, std::string_view prompt, double threshold) {
  return run_vovo_cli_text(app, "classify", classify_request(prompt, threshold));
}

}  // namespace tarvo::auto_router
