/*
 * Runs one `config` sub-command of the agent as a short, bounded child process and turns each way
 * it can end into trimmed output or an error text.
 */
#include "vund/config.h"

#include "support/process.h"
#include "support/text.h"
#include "vund/binary.h"

namespace tarvo::vund {

namespace {
constexpr std::string_view kConfigFailure = "não foi possível consultar a configuração do Vund: ";
}  // namespace

Result<std::string> run_config(const std::optional<std::string>& binary, const std::vector<std::string>& args) {
  auto found = TRY(resolve_binary(binary));
  std::vector<std::string> argv{found.binary};
  argv.insert(argv.end(), args.begin(), args.end());
  auto run = process::run_bounded(short_run(std::move(argv)), process::deadline_in(kShortRunDeadline));
  if (!run) return fail(std::string(kConfigFailure) + run.error());
  if (run->timed_out) return fail(std::string(kConfigFailure) + std::string(kShortRunTimedOut));
  if (run->out_truncated || run->err_truncated) {
    return fail(std::string(kConfigFailure) + std::string(kShortRunTooLarge));
  }
  // Blank output counts as success here, unlike in probe_candidate.
  if (run->status.success()) return text::trim(text::lossy_utf8(run->out));
  // No prefix is added, so a child that fails without writing to stderr gives an empty error text.
  return fail(text::trim(text::lossy_utf8(run->err)));
}

}  // namespace tarvo::vund
