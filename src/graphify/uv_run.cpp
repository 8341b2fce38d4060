// One uv run of the set-up, supervised: its non-blank lines become progress
// events of the stage, the last 80 (cut to 240 characters) are kept, and the
// cancel marker, the time limit, a line past 1 MiB and the end each take
// uv's whole process group with it.
#include "background/supervised.h"
#include "graphify/constants.h"
#include "graphify/limits.h"
#include "graphify/setup.h"
#include "optional_integrations/redact.h"

namespace tarvo::graphify {

namespace stdfs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kPoll{150};
// How long the pipes are still read once uv has ended and its group was
// killed: what uv wrote last is already in them.
constexpr std::chrono::seconds kDrainLimit{2};
constexpr size_t kMaxLines = 80;
constexpr size_t kLineChars = 240;
// uv's and Graphify's lines are progress and messages, kept cut to
// kLineChars: a line past this is a run gone wrong, not one to wait out.
constexpr size_t kLongestLine = 1 << 20;

constexpr std::string_view kTimedOut = "A atualização do Graphify excedeu 20 minutos. Tente novamente com um projeto menor.";
constexpr std::string_view kLineTooLong =
    "A atualização do Graphify foi interrompida: uma linha da saída do uv passou de 1 MiB.";

}  // namespace

Result<std::vector<std::string>> run_graphify_process(const AppHandle& app, const std::string& request_id,
                                                      const stdfs::path& uv, const stdfs::path& folder,
                                                      std::span<const std::string_view> args, std::string_view stage) {
  background::Supervised run;
  run.options.spawn.argv = {uv.string()};
  for (auto arg : args) run.options.spawn.argv.emplace_back(arg);
  run.options.spawn.cwd = folder;
  // uv and what it starts search the path from the project: a relative
  // entry there would find the project's namesake of Python or of a tool.
  run.options.spawn.env = {{"PATH", process::anchored_search_path()},
                           {std::string(kNoRefreshVariable), std::string(kNoRefreshValue)}};
  run.options.poll_interval = kPoll;
  run.options.reader_grace = kDrainLimit;
  run.options.keep_output = false;  // only the lines count
  run.options.longest_line = kLongestLine;
  // uv's and Graphify's output may quote a request's headers or a
  // token: the same masking as the integrations' children.
  run.on_line = [&](const std::string& line) {
    emit(app, request_id, stage, "running", optional_integrations::redact(line));
  };
  run.keep_last = kMaxLines;
  run.kept_chars = kLineChars;
  run.cancel_marker = TRY(cancel_marker(request_id));
  auto out = background::supervise(std::move(run), process::deadline_in(run_limit()));
  if (!out) return fail("O uv não pôde iniciar: " + out.error() + ". Instale o uv e tente novamente.");
  if (out->run.cancelled) return fail(kCancelled);
  if (out->run.timed_out) return fail(kTimedOut);
  if (out->run.line_too_long) return fail(kLineTooLong);
  if (out->run.status.success()) return std::move(out->last);
  if (!out->last.empty()) {
    if (auto last = optional_integrations::redact(out->last.back()); !last.empty()) return fail(std::move(last));
  }
  return fail("O Graphify encerrou com código " + process::exit_code_text(out->run.status.code) + ".");
}

}  // namespace tarvo::graphify
