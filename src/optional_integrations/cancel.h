// Cancel markers and the set of running operations.
//
// A cancel command writes a marker file in the system temporary folder,
// "tarvo-optional-integration-<kind>-<uuid>.cancel" (the UUID in canonical
// lower-case form); the supervised run with the same kind and request id
// sees it at its next poll. Only the file's existence counts.
//
// ACTIVE holds the kinds whose connect or disconnect runs, so a second one
// of the same integration is refused while the first works. Other windows
// and tarvo-invoke edit the same files: the operation also holds the kernel
// lock (flock) on "<data>/integrations/<kind>.lock", taken without waiting,
// which the kernel lets go when its holder dies.
//
//   auto active = TRY(ActiveOperation::enter("rtk", marker, data_dir));
//   ...  // leaving the scope, by any way out, takes "rtk" out, lets the lock go and removes the marker
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "background/guarded.h"
#include "support/fd.h"
#include "support/result.h"

namespace tarvo::optional_integrations {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kInvalidRequestId = "Identificador de tarefa inválido.";
inline constexpr std::string_view kCancelFailed = "Não consegui solicitar o cancelamento: ";
inline constexpr std::string_view kManagerUnavailable = "O gerenciador de integrações ficou indisponível.";
inline constexpr std::string_view kAlreadyRunning = "Já existe uma operação desta integração em andamento.";

// The marker of `kind` and `request_id`; "Identificador de tarefa
// inválido." when the id is not a UUID.
Result<stdfs::path> marker_path(std::string_view kind, std::string_view request_id);

// Writes the marker (the request time in Unix milliseconds). A link in its
// place is not written through: the open fails with the system's text.
Status request_cancel(std::string_view kind, std::string_view request_id);

// The process-wide set behind ACTIVE.
background::Guarded<std::set<std::string>>& active_kinds();

class ActiveOperation {
 public:
  // Enters `kind` into ACTIVE and takes its lock in `data_dir`; `marker` is
  // removed when the operation leaves. A refused one touches neither.
  static Result<ActiveOperation> enter(std::string_view kind, stdfs::path marker, const stdfs::path& data_dir);

  ActiveOperation(ActiveOperation&& other) noexcept;
  ActiveOperation& operator=(ActiveOperation&&) = delete;
  ActiveOperation(const ActiveOperation&) = delete;
  ActiveOperation& operator=(const ActiveOperation&) = delete;
  ~ActiveOperation();

 private:
  ActiveOperation(std::string kind, stdfs::path marker) : kind_(std::move(kind)), marker_(std::move(marker)) {}
  std::string kind_;
  stdfs::path marker_;
  Fd held_;  // the kind's lock file, flocked
  bool owns_ = true;
};

}  // namespace tarvo::optional_integrations
