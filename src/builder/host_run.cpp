#include "builder/host_run.h"

#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "builder/progress.h"
#include "builder/runtime_dir.h"
#include "builder/safe_error.h"
#include "permissions/policy_file.h"
#include "support/lossy_lines.h"
#include "support/process.h"
#include "support/text.h"
#include "vund/extensions.h"
#include "vund/rtk.h"

namespace tarvo::builder {

namespace {

using EnvList = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The variables that hand the workers' agent modules to the host. RTK is
// optional; the permission modules and the project's policy are not: a
// batch whose workers would run without the project's policy does not start.
Result<EnvList> host_environment(const HostRun& run) {
  // A batch is a change the user asked for: the host, its git runs (hooks,
  // merge drivers) and its validators get the user's own environment, search
  // path included, as in a terminal opened in the project.
  EnvList env;
  // The words that start each agent the host starts in the project or a
  // worktree, resolved here: a version manager's shim started there would
  // pick its program from the project's files.
  env.emplace_back("TARVO_AGENT_COMMAND", json::dump_compact(Json(run.agent_command)));
  if (vund::detect_rtk_version()) {
    if (auto rtk = vund::materialize_rtk_modules(run.folder)) env.emplace_back("TARVO_RTK_EXTENSION_PATH", rtk->string());
  }
  const auto permissions = TRY(vund::materialize_permissions_modules(run.folder));
  env.emplace_back("TARVO_PERMISSIONS_EXTENSION_PATH", permissions.string());
  const auto policy = TRY(permissions::policy_file(TRY(run.app.paths().data()), run.project));
  env.emplace_back("TARVO_PERMISSIONS_FILE", policy.string());
  return env;
}

// Reads the host's standard output line by line as it comes: progress lines
// of this batch become events and log lines, every other line is the
// result. Nothing else is kept: the lines come as their bytes, checked for
// UTF-8 here, so the whole output never has to be held for that check.
class OutputReader {
 public:
  explicit OutputReader(const HostRun& run) : run_(run) {}

  void line(const std::string& bytes) {
    if (!utf8_error_) utf8_error_ = text::utf8_error(bytes, offset_);
    offset_ += bytes.size();
    if (past_cap_) return;
    std::string_view ended = bytes;
    if (ended.ends_with('\n')) ended.remove_suffix(1);
    // The mark is ASCII: the bytes start with it exactly when their text does.
    if (!is_progress_line(ended)) {
      keep(ended);
      return;
    }
    const std::string text = lossy_lines::line_text(ended);
    auto event = accept_progress_line(text, run_.goal_id, run_.requested_at);
    if (!event) return;
    if (sequence_ < std::numeric_limits<uint64_t>::max()) ++sequence_;
    const Json stamped = stamp_event(std::move(*event), run_.goal_id, run_.requested_at, sequence_);
    kProgressEvent.emit(run_.app, stamped);
    append_progress_log(run_.log, stamped);
  }

  const std::string& result() const { return result_; }
  // The first bytes that are not UTF-8, worded as for the whole output.
  const std::optional<std::string>& utf8_error() const { return utf8_error_; }
  // More came besides the progress lines than a result can hold: the run
  // is to be ended.
  bool past_cap() const { return past_cap_; }

 private:
  // The bound counts the output's bytes, never those of its text with each
  // byte that is not UTF-8 replaced (three for one). Once such a byte came
  // the result is never read, and its text is no longer made or kept.
  void keep(std::string_view line) {
    if (line.size() + 1 > kHostResultCap - kept_) {
      past_cap_ = true;
      result_.clear();
      result_.shrink_to_fit();
      return;
    }
    kept_ += line.size() + 1;
    if (!utf8_error_) result_.append(lossy_lines::line_text(line)).push_back('\n');
  }

  const HostRun& run_;
  std::string result_;
  size_t kept_ = 0;  // bytes of the output's lines besides the progress lines
  uint64_t sequence_ = 0;
  uint64_t offset_ = 0;  // bytes of the output before the next line
  std::optional<std::string> utf8_error_;
  bool past_cap_ = false;
};

Result<Json> host_outcome(const process::RunOutput& out, const OutputReader& reader) {
  if (reader.past_cap()) return fail(kHostOutputTooLong);
  if (out.line_too_long) return fail(kHostLineTooLong);
  if (out.out_read_error) return fail("não foi possível ler o resultado do Builder: " + *out.out_read_error);
  if (reader.utf8_error()) return fail("não foi possível ler o resultado do Builder: " + *reader.utf8_error());
  if (out.err_read_error) return fail("não foi possível ler os erros do Builder: " + *out.err_read_error);
  if (!out.status.success()) return fail(std::string(kHostEndedWithout) + safe_error(text::lossy_utf8(out.err)));
  auto value = json::parse_json(reader.result());
  if (!value) return fail(kInvalidHostAnswer);
  return std::move(*value);
}

}  // namespace

Result<std::string> find_node_22() {
  process::RunOptions test;
  test.spawn.argv = {"node", "-p", "Number(process.versions.node.split('.')[0]) >= 22 ? process.execPath : ''"};
  test.spawn.new_process_group = true;
  test.end_group = true;
  // A path is a line: an answer past the cap is no answer, and the test ends there.
  test.stdout_cap = 64 * 1024;
  test.stderr_cap = 64 * 1024;
  test.past_cap = process::PastCap::kill;
  auto out = process::run_bounded(test, process::deadline_in(kNodeTestDeadline));
  if (!out) return fail(kNodeMissing);
  if (out->out_truncated || !out->status.success()) return fail(kNodeQueryFailed);
  std::string path = text::trim(text::lossy_utf8(out->out));
  if (path.empty()) return fail(kNodeTooOld);
  return path;
}

Result<Json> run_host(const HostRun& run) {
  const std::string node = TRY(find_node_22());
  TRYV(vund::materialize_web_guidance_modules(run.folder));

  process::RunOptions host;
  host.spawn.argv = {node, (run.folder / kHostScript).string(), run.cancel_flag.string()};
  host.spawn.cwd = run.project;
  host.spawn.env = TRY(host_environment(run));
  host.spawn.new_process_group = true;
  // A batch changes the repository: once started, it runs to its end and
  // records it, also when the application ends first.
  host.spawn.outlives_application = true;
  try {
    host.stdin_data = json::dump_compact(run.request);
  } catch (const std::exception& e) {
    return fail(std::string("não foi possível preparar a rodada do Builder: ") + e.what());
  }
  host.stderr_cap = kHostStderrCap;
  host.past_cap = process::PastCap::stop;  // only standard error has a cap
  OutputReader reader(run);
  host.raw_lines = true;
  host.on_stdout_line = [&reader](const std::string& line) { reader.line(line); };
  host.keep_stdout = false;  // read line by line only; standard error is kept
  // The result is one line, however many workers it reports on; past this,
  // or past what a result can hold, the host is broken, and a batch it
  // still runs ends with it (its whole group killed, as at a cut).
  host.longest_line = kHostLongestLine;
  host.cancelled = [&reader] { return reader.past_cap(); };

  auto out = process::run_bounded(
      host, process::no_deadline("a batch runs as long as its workers take; it is stopped through its cancel flag"));
  if (!out) return fail("não foi possível iniciar o executor do Builder: " + out.error());
  if (out->write_error) return fail("não foi possível enviar a rodada ao executor: " + *out->write_error);
  return host_outcome(*out, reader);
}

}  // namespace tarvo::builder
