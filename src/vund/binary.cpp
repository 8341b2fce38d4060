/*
 * Finds the agent's program by building an ordered list of candidates and running each with
 * `--version` until one answers. resolve_binary is the centre: it takes the list from
 * binary_candidates, asks remembered_probe about each entry, and returns the first success or one
 * error text that joins the failures. probe_vund_blocking turns that result into a plain record,
 * and probe_vund runs it through an executor, so both report trouble only in the record's error
 * field. What lasts between calls is the probe cache inside remembered_probe.
 */
#include "vund/binary.h"

#include <filesystem>

#include "background/background.h"
#include "support/dirs.h"
#include "support/env.h"
#include "support/fs.h"
#include "support/os_error.h"
#include "support/probe_cache.h"
#include "support/text.h"

namespace tarvo::vund {

namespace stdfs = std::filesystem;

namespace {

std::string display(const stdfs::path& path) { return text::lossy_utf8(path.native()); }

}  // namespace

std::string normalize_vund_path(std::string_view path) { return text::trim(path); }

std::string current_dir_text() {
  // The error_code overload reports an unreadable working folder, such as one that was deleted,
  // through `ec` instead of throwing.
  std::error_code ec;
  auto cwd = stdfs::current_path(ec);
  return ec ? std::string() : display(cwd);
}

std::vector<std::string> binary_candidates(const std::optional<std::string>& choice) {
  std::vector<std::string> list;
  // A choice longer than any path stays as given: it names nothing, and
  // resolve_binary fails it without looking.
  if (choice && fs::too_long_for_a_path(*choice)) list.push_back(*choice);
  else if (choice && !text::is_blank(*choice)) list.push_back(text::trim(*choice));
  // VUND_BINARY is taken exactly as set (blanks included); only a value that
  // is not valid Unicode or is blank is ignored.
  if (auto value = env::value("VUND_BINARY"); value && text::is_valid_utf8(*value) && !text::is_blank(*value)) {
    list.push_back(*value);
  }
  // The bare name is added unconditionally, so the list is never empty, even with no choice and no
  // environment values.
  list.emplace_back("vund");
  if (auto local = env::path("LOCALAPPDATA")) {
    list.push_back(display(*local / "com.darvel.vundstudio" / "tools" / "vund" / "vund.exe"));
  }
  if (const auto home = dirs::profile_home()) {
    list.push_back(display(*home / ".local" / "bin" / "vund"));
    list.push_back(display(*home / ".bun" / "bin" / "vund"));
  }
  std::vector<std::string> unique;
  // Only neighbours are compared, which keeps the probe order. With the choice "vund" and
  // VUND_BINARY unset, the choice and the bare name collapse into one entry.
  for (auto& entry : list) {
    if (unique.empty() || unique.back() != entry) unique.push_back(std::move(entry));
  }
  return unique;
}

process::RunOptions short_run(std::vector<std::string> argv) {
  process::RunOptions options;
  options.spawn.argv = std::move(argv);
  options.spawn.stdin_mode = process::Stdio::null;
  // end_group below relies on this: the child leads a separate group, so ending that group does
  // not touch this process.
  options.spawn.new_process_group = true;
  // Whatever the agent starts ends with it, at the limit or after its end.
  options.end_group = true;
  options.stdout_cap = kShortRunOutputCap;
  options.stderr_cap = kShortRunOutputCap;
  options.past_cap = process::PastCap::kill;
  return options;
}

Result<std::string> probe_candidate(const std::string& candidate, std::chrono::milliseconds limit) {
  auto run = process::run_bounded(short_run({candidate, "--version"}), process::deadline_in(limit));
  if (!run) return fail("não foi possível executar " + candidate + ": " + run.error());
  // A run ended at the limit or past the cap has no meaningful exit code, so both cases are tested
  // before the status.
  if (run->timed_out) return fail("não foi possível executar " + candidate + ": " + std::string(kShortRunTimedOut));
  if (run->out_truncated || run->err_truncated) {
    return fail("não foi possível executar " + candidate + ": " + std::string(kShortRunTooLarge));
  }
  if (!run->status.success()) {
    return fail(candidate + " respondeu com o código " + process::exit_code_text(run->status.code));
  }
  std::string version = text::trim(text::lossy_utf8(run->out));
  // Exit code 0 with blank output is still a failure, and the search goes on to the next
  // candidate.
  if (version.empty()) return fail(candidate + " não informou a versão");
  return version;
}

namespace {

// probe_candidate's answer, reused while the program file it names (looked
// up on PATH as the spawn does) stays the same: every manager page asks for
// the agent before its own command.
Result<std::string> remembered_probe(const std::string& candidate) {
  // One cache serves the whole process. It is asked by the program file found, not by the
  // candidate's text.
  static ProbeCache versions;
  const auto program = process::find_on_path(candidate);
  // With no file found there is nothing to remember an answer by, so the run is tried directly and
  // supplies the failure text.
  if (!program) return probe_candidate(candidate);
  return versions.remembered(*program, [&] { return probe_candidate(candidate); });
}

}  // namespace

Result<ResolvedBinary> resolve_binary(const std::optional<std::string>& choice) {
  std::string failures;
  for (const auto& candidate : binary_candidates(choice)) {
    // An over-long candidate skips both the PATH lookup and the spawn, and its text is left out of
    // the message.
    auto version = fs::too_long_for_a_path(candidate)
                       ? Result<std::string>(fail("não foi possível executar o binário informado: " +
                                                  os_error(ENAMETOOLONG)))
                       : remembered_probe(candidate);
    if (version) return ResolvedBinary{candidate, std::move(*version)};
    if (!failures.empty()) failures += kProbeSeparator;
    failures += version.error();
  }
  return fail(std::string(kBinaryNotFound) + failures);
}

std::string binary_from_here(const std::string& binary) {
  // An empty text has no slash, so the first test returns before front() is reached. From /work,
  // "bin/vund" becomes "/work/bin/vund".
  if (binary.find('/') == std::string::npos || binary.front() == '/') return binary;
  std::error_code ec;
  const stdfs::path here = stdfs::current_path(ec);
  return ec ? binary : (here / binary).string();
}

VundProbe probe_vund_blocking(const std::optional<std::string>& choice) {
  VundProbe probe;
  probe.current_dir = current_dir_text();
  auto found = resolve_binary(choice);
  if (found) {
    probe.available = true;
    probe.binary = std::move(found->binary);
    probe.version = std::move(found->version);
  } else {
    probe.error = std::move(found).error();
  }
  return probe;
}

VundProbe probe_vund(const std::optional<std::string>& choice, const background::Executor& executor) {
  // `choice` is copied into the task, so the task does not depend on the caller's reference.
  auto probed = executor.run([choice]() -> Result<VundProbe> { return probe_vund_blocking(choice); });
  if (probed) return std::move(*probed);
  // Reached when the executor itself answers an error, since the task returns a probe even if no
  // binary was found.
  VundProbe failed;
  failed.current_dir = current_dir_text();
  failed.error = std::move(probed).error();
  return failed;
}

}  // namespace tarvo::vund
