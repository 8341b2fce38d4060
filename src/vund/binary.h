// Finding the Vund agent binary: an ordered list of candidates (the user's
// choice, VUND_BINARY, "vund" on PATH, the managed install, the per-user bin
// folders), each probed with `--version` until one answers.
//
//   auto found = TRY(vund::resolve_binary(choice));   // {binary, version}
//   VundProbe probe = vund::probe_vund(choice);   // never fails
//
// Everything here blocks on child processes except probe_vund, which runs
// the search as a blocking task of its own.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "background/executor.h"
#include "registry/record.h"
#include "support/json.h"
#include "support/process.h"
#include "support/result.h"

namespace tarvo::vund {

// The search's failure: this text, then each candidate's failure joined by
// kProbeSeparator (the page splits them back into a list).
inline constexpr std::string_view kBinaryNotFound =
    "Vund não encontrado. Instale @olvane/zevo-coding-agent ou informe o caminho do binário. ";
inline constexpr std::string_view kProbeSeparator = " | ";
inline constexpr std::string_view kProbeJoinFailure = "não foi possível consultar o Vund em segundo plano: ";

// A hung binary must not pin a worker for ever: short agent runs (version
// probe, `config`) are killed and reaped after this long.
inline constexpr std::chrono::seconds kShortRunDeadline{30};
// The tail of the failure text of a short run that hit kShortRunDeadline.
inline constexpr std::string_view kShortRunTimedOut = "o comando não terminou em 30 segundos";
// What a short run keeps of each stream (a version, a path, a setting);
// past it the run is ended with its group.
inline constexpr size_t kShortRunOutputCap = 1024 * 1024;
// The tail of the failure text of a short run past kShortRunOutputCap.
inline constexpr std::string_view kShortRunTooLarge = "a saída do comando passou de 1 MB";

struct ResolvedBinary {
  std::string binary;   // the candidate exactly as listed ("vund" when found on PATH)
  std::string version;  // its trimmed `--version` output
};

// The result of probe_vund; JSON keys in this order, all always written.
struct VundProbe {
  bool available = false;
  std::optional<std::string> binary;
  std::optional<std::string> version;
  std::string current_dir;
  std::optional<std::string> error;
};
inline constexpr auto kVundProbe =
    record<VundProbe>("VundProbe", field("available", &VundProbe::available), field("binary", &VundProbe::binary),
                      field("version", &VundProbe::version), field("currentDir", &VundProbe::current_dir),
                      field("error", &VundProbe::error));

// The candidates for an optional explicit choice, in probe order, adjacent
// duplicates removed. Built afresh from the environment on every call.
std::vector<std::string> binary_candidates(const std::optional<std::string>& choice);

// The first candidate that answers its version. A candidate's answer is
// reused while its program file stays the same (ProbeCache).
Result<ResolvedBinary> resolve_binary(const std::optional<std::string>& choice);

// A found binary as a child started in another folder (a project) must be
// handed it: a path relative to our folder made whole from it, since it
// would be looked up again from there; a bare name or a whole path as is.
std::string binary_from_here(const std::string& binary);

// Runs `candidate --version`; the trimmed output, or the failure text.
// `limit` is kShortRunDeadline but for tests.
Result<std::string> probe_candidate(const std::string& candidate,
                                    std::chrono::milliseconds limit = kShortRunDeadline);

// The run of a short agent command (version probe, `config`): no input, a
// process group of its own, killed and reaped with that whole group at the
// deadline (kShortRunDeadline unless the caller says otherwise) or past
// kShortRunOutputCap on either stream, so a wrapper script's children do
// not outlive it.
process::RunOptions short_run(std::vector<std::string> argv);

// The path with Unicode white space removed at both ends.
std::string normalize_vund_path(std::string_view path);

VundProbe probe_vund_blocking(const std::optional<std::string>& choice);
// probe_vund_blocking through `executor` (by default a blocking task of its
// own); a task that cannot be joined becomes a probe whose error says so.
VundProbe probe_vund(const std::optional<std::string>& choice,
                     const background::Executor& executor = background::Executor::own_task(kProbeJoinFailure));

// The process's working folder as display text; empty when unreadable.
std::string current_dir_text();

}  // namespace tarvo::vund
