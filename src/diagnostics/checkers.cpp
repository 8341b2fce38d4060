#include "diagnostics/checkers.h"

#include "support/fs.h"
#include "support/json.h"
#include "support/process.h"
#include "support/text.h"

namespace tarvo::diagnostics {

namespace stdfs = std::filesystem;

namespace {

// Far beyond any tsconfig.json; a larger one, like a FIFO or a device at the
// name, is not read and the project is checked as a plain one.
constexpr uint64_t kLargestTsconfig = 16u << 20;

constexpr std::string_view kOutputCut = "a saída do verificador passou do limite; o restante foi descartado";

// The configurations to check: "tsconfig.json", or, for a solution file
// (empty "files" with "references"), each referenced configuration.
std::vector<std::string> tsc_configs(const stdfs::path& root) {
  std::vector<std::string> configs = {"tsconfig.json"};
  auto text = fs::read_capped(root / "tsconfig.json", kLargestTsconfig);
  if (!text || !text::is_valid_utf8(*text)) return configs;
  auto value = json::parse_json(*text);
  if (!value || !value->is_object()) return configs;
  auto files = value->find("files");
  auto references = value->find("references");
  if (files == value->end() || !files->is_array() || !files->empty()) return configs;
  if (references == value->end() || !references->is_array() || references->empty()) return configs;
  configs.clear();
  for (const auto& reference : *references) {
    if (!reference.is_object()) continue;
    auto path = reference.find("path");
    if (path == reference.end() || !path->is_string()) continue;
    const std::string p = path->get<std::string>();
    configs.push_back(p.ends_with(".json") ? p : p + "/tsconfig.json");
  }
  return configs;
}

}  // namespace

std::vector<Checker> detect_checkers(const stdfs::path& root) {
  std::vector<Checker> checkers;
  const stdfs::path tsc = root / "node_modules" / "typescript" / "bin" / "tsc";
  if (fs::is_file(root / "tsconfig.json", fs::Links::follow) && fs::is_file(tsc, fs::Links::follow)) {
    for (const auto& config : tsc_configs(root)) {
      checkers.push_back(Checker{"tsc:" + config,
                                 "node",
                                 {tsc.string(), "--noEmit", "--pretty", "false", "-p", config},
                                 root,
                                 CheckerKind::tsc});
    }
  }
  for (const std::string folder : {".", "src-deskrun"}) {
    const stdfs::path dir = folder == "." ? root : root / folder;
    if (!fs::is_file(dir / "Cargo.toml", fs::Links::follow)) continue;
    checkers.push_back(Checker{"cargo:" + folder,
                               "cargo",
                               {"check", "--message-format", "short", "--quiet"},
                               dir,
                               CheckerKind::cargo});
  }
  return checkers;
}

CheckerOutcome run_checker(const Checker& checker, const CheckerLimits& limits) {
  process::RunOptions run;
  run.spawn.argv = {checker.program};
  run.spawn.argv.insert(run.spawn.argv.end(), checker.args.begin(), checker.args.end());
  run.spawn.cwd = checker.folder;
  run.spawn.stdin_mode = process::Stdio::null;
  run.spawn.new_process_group = true;
  // Whatever the checker started ends with it, at the limit or after its end.
  run.end_group = true;
  run.poll_interval = limits.poll;
  run.stdout_cap = limits.output_cap;
  run.stderr_cap = limits.output_cap;
  // Stopped only when strictly more than the limit has passed.
  auto ran = process::run_bounded(run, process::deadline_in(limits.limit + std::chrono::steady_clock::duration(1)));
  if (!ran) return CheckerOutcome{"", -1, false, ran.error()};

  CheckerOutcome outcome;
  outcome.timed_out = ran->timed_out;
  if (!ran->timed_out) outcome.exit_code = ran->status.code;
  // Output that is not valid UTF-8 is kept with replacement characters, so
  // one odd byte does not hide a checker's problems; a read error keeps what
  // was read before it.
  outcome.output = text::lossy_utf8(ran->out) + text::lossy_utf8(ran->err);
  if (ran->out_truncated || ran->err_truncated) outcome.error = std::string(kOutputCut);
  return outcome;
}

}  // namespace tarvo::diagnostics
