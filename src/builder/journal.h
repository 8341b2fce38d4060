// The batch journal: a batch changes the user's repository, so it runs once
// only. Per batch id the `parallel-host` folder holds a claim (created
// exclusively before the host starts), a receipt (written once when the
// batch ends, answered instead of any later run), the progress log and the
// cancel flag. The claimant holds a kernel lock (flock) on its claim for the
// batch's life, and the kernel lets go of it when the claimant dies. A
// claim without a receipt is a batch still running while that lock is
// held, however long it runs, and uncertain once it is not; it is never
// started again.
//
// Claim and receipt are compact JSON with sorted keys. Times come from an
// injected clock so tests can age a claim without waiting.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "builder/batch_records.h"
#include "registry/record.h"
#include "support/clock.h"
#include "support/fd.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::builder {

inline constexpr std::string_view kInterruptedStart =
    "O journal registra uma inicialização interrompida sem recibo; verifique o Git antes de retomar.";
inline constexpr std::string_view kForeignClaim =
    "O journal existente não corresponde a esta rodada; verifique o Git antes de retomar.";
inline constexpr std::string_view kStaleClaim =
    "O journal mostra uma rodada iniciada sem recibo final. O Tarvo não a repetiu; confira a branch e os "
    "worktrees preservados antes de retomar.";
inline constexpr std::string_view kReceiptExists = "Já existe um recibo local para esta rodada do Builder.";

// Task ids a protocol result lists at most.
inline constexpr size_t kProtocolTaskIds = 6;

// One batch as the journal sees it: where its files are and who it is.
struct BatchRef {
  std::filesystem::path folder;  // the `parallel-host` folder
  std::string batch_id;
  std::string goal_id;
  uint64_t requested_at = 0;

  std::filesystem::path claim_path() const { return folder / (batch_id + ".started.json"); }
  std::filesystem::path receipt_path() const { return folder / (batch_id + ".result.json"); }
  std::filesystem::path log_path() const { return folder / (batch_id + ".events.jsonl"); }
  std::filesystem::path cancel_path() const { return folder / (batch_id + ".cancel"); }
};

struct Receipt {
  std::string status;  // "complete" or "uncertain"
  Json result;         // an object
};

enum class StartKind { existing_receipt, claimed, in_progress, uncertain };

struct JournalStart {
  StartKind kind;
  Json result;          // existing_receipt: the receipt's result
  std::string message;  // uncertain: why
  Fd claim;             // claimed: the claim, locked; held until the receipt is written
};

// The receipt of this batch, none when there is no receipt file, or the
// reader's error text.
Result<std::optional<Receipt>> journal_receipt(const BatchRef& batch);

// Answers the stored result, or claims the batch for this process, or says
// it is in progress or uncertain.
Result<JournalStart> begin_batch_journal(const BatchRef& batch, const Clock& clock = system_clock());

// Writes the receipt once; an existing receipt is never replaced.
Status write_batch_result(const BatchRef& batch, std::string_view status, const Json& result,
                          const Clock& clock = system_clock());

// The batch state for the receipt command: "complete" or "uncertain" with
// the result, "running" or "missing" without.
struct BatchState {
  std::string status;
  std::optional<Json> result;  // the Builder's result, as it wrote it
};
inline constexpr auto kBuilderBatchState =
    record<BatchState>("BuilderBatchState", field("status", &BatchState::status),
                       open_omissible("result", &BatchState::result, why::kHostResult, described_as(kBuilderResult)));

// Writes nothing.
Result<BatchState> inspect_batch_journal(const BatchRef& batch);

// The result the native side builds itself when a batch cannot run or its
// end was never recorded, shaped like a failed Builder result.
Json journal_protocol_result(std::string_view stage, std::string_view message,
                             std::span<const std::string> task_ids);

// Parses a claim or receipt document the way the journal does; for the
// fuzz targets: the receipt check of journal_receipt on bytes already read.
Result<Receipt> parse_receipt(std::string_view bytes, std::string_view goal_id, uint64_t requested_at);

}  // namespace tarvo::builder
