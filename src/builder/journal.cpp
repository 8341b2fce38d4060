#include "builder/journal.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "builder/identity.h"
#include "support/fs.h"
#include "support/hash.h"
#include "support/os_error.h"
#include "support/process.h"

namespace tarvo::builder {

namespace {

constexpr std::string_view kReceiptMismatch =
    "O recibo local não corresponde a esta rodada do Builder; nenhuma execução foi repetida.";

// A claim holds a few numbers and texts; a receipt, the host's result. Far
// above what either holds, the bounds keep a file put at their names (a
// huge one, a link to a device) from being read whole.
constexpr uint64_t kMaxClaimBytes = 64u << 10;
constexpr uint64_t kMaxReceiptBytes = 8u << 20;

// Claims and receipts record the user's work: theirs alone.
constexpr mode_t kRecordMode = 0600;

// A whole file of at most `limit` bytes, or the errno of the failed step
// (ENOENT when it is missing, EFBIG when it is larger, EINVAL when it is not
// a regular file, ELOOP when it is a link). The journal writes no links: one
// that leads nowhere must not read as a missing receipt, or the batch would
// be claimed and run again with no name left to record its result under.
std::expected<std::string, int> read_whole(const std::filesystem::path& path, uint64_t limit) {
  auto read = fs::read_capped(path, limit, fs::Links::refuse);
  if (!read) return std::unexpected(read.error().err);
  return std::move(*read);
}

bool is_unsigned(const Json& doc, const char* key, uint64_t want) {
  auto it = doc.find(key);
  return it != doc.end() && it->is_number_unsigned() && it->get<uint64_t>() == want;
}

bool is_text(const Json& doc, const char* key, std::string_view want) {
  auto it = doc.find(key);
  return it != doc.end() && it->is_string() && it->get_ref<const std::string&>() == want;
}

// schema 1 and the asked identity: what claim and receipt both repeat.
bool same_identity(const Json& doc, std::string_view goal_id, uint64_t requested_at) {
  return doc.is_object() && is_unsigned(doc, "schema", 1) && is_text(doc, "goalId", goal_id) &&
         is_unsigned(doc, "requestedAt", requested_at);
}

// Writes the claim under a temporary name, locked before a byte is in,
// and renames it to the claim's name only where that is free: nobody sees
// a claim half written, or unheld while its claimant lives. The held
// descriptor (kept for the batch's life); an empty one when the batch was
// claimed already.
Result<Fd> take_claim(const BatchRef& batch, std::string_view document) {
  const std::string prefix = batch.batch_id + ".started.";
  fs::remove_leftovers(batch.folder, [&prefix](std::string_view n) { return fs::is_uuid_named(n, prefix, ".tmp"); });
  const std::filesystem::path temporary = batch.folder / (prefix + hash::uuid_v4() + ".tmp");
  Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kRecordMode));
  if (!fd) return fail("não foi possível reivindicar esta rodada do Builder: " + os_error(errno));
  Fd held(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
  int err = held ? 0 : errno;
  while (err == 0 && ::flock(held.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) err = errno;
  }
  Status written = err == 0 ? Status() : fail(os_error(err));
  if (written) written = fs::write_all(fd.get(), document);
  if (written && ::fsync(fd.get()) != 0) written = fail(os_error(errno));
  if (written && fd.close() != 0) written = fail(os_error(errno));
  // A claim the disk may lose could let the batch run twice: the rename is
  // taken back unless its folder is synced.
  auto moved = written ? fs::rename_durable(temporary, batch.claim_path(), {.replace = false})
                       : std::expected<void, fs::RenameError>();
  if (written && moved) return held;
  if (!written || !moved.error().in_place) ::unlink(temporary.c_str());
  if (!written) return fail("não foi possível registrar o início do Builder: " + written.error());
  if (moved.error().err == EEXIST) return Fd();
  return fail("não foi possível registrar o início do Builder: " + moved.error().text());
}

// Whether the claimant holds the claim at `path` still: a shared lock on it
// cannot be had while the claimant's exclusive one stands, and the kernel
// drops that one when the claimant dies. The errno where the lock cannot
// be asked at all.
std::expected<bool, int> claim_is_held(const std::filesystem::path& path) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return std::unexpected(errno);
  while (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return true;
    if (errno != EINTR) return std::unexpected(errno);
  }
  return false;
}

// Creates `path` exclusively and writes `bytes` whole, flushed to the disk;
// the file is removed again when the write fails.
struct ExclusiveWrite {
  int create_errno = 0;     // the create failed (EEXIST: the name is taken)
  std::string write_error;  // the write, flush or close failed
  bool ok() const { return create_errno == 0 && write_error.empty(); }
};
ExclusiveWrite write_exclusive(const std::filesystem::path& path, std::string_view bytes) {
  ExclusiveWrite out;
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kRecordMode));
  if (!fd) {
    out.create_errno = errno;
    return out;
  }
  auto written = fs::write_all(fd.get(), bytes);
  if (written && ::fsync(fd.get()) != 0) written = fail(os_error(errno));
  if (written && fd.close() != 0) written = fail(os_error(errno));
  if (!written) {
    fd.reset();
    ::unlink(path.c_str());
    out.write_error = written.error();
  }
  return out;
}

std::string claim_document(const BatchRef& batch, const Clock& clock) {
  Json claim = Json::object();
  claim["goalId"] = batch.goal_id;
  claim["pid"] = static_cast<uint64_t>(::getpid());
  claim["requestedAt"] = batch.requested_at;
  claim["schema"] = 1U;
  claim["startedAt"] = unix_time_ms(clock);
  claim["status"] = "running";
  return json::dump_sorted(claim);
}

// After a failed exclusive create: somebody else claimed the batch.
Result<JournalStart> meet_existing_claim(const BatchRef& batch) {
  if (auto receipt = TRY(journal_receipt(batch))) {
    return JournalStart{StartKind::existing_receipt, std::move(receipt->result), {}, {}};
  }
  auto bytes = read_whole(batch.claim_path(), kMaxClaimBytes);
  if (!bytes) return fail("não foi possível ler o journal do Builder: " + os_error(bytes.error()));
  auto claim = json::parse_json(*bytes);
  if (!claim) return fail(kInterruptedStart);
  if (!same_identity(*claim, batch.goal_id, batch.requested_at)) {
    return JournalStart{StartKind::uncertain, {}, std::string(kForeignClaim), {}};
  }
  const auto held = claim_is_held(batch.claim_path());
  if (!held) return fail("não foi possível ler o journal do Builder: " + os_error(held.error()));
  if (*held) return JournalStart{StartKind::in_progress, {}, {}, {}};
  return JournalStart{StartKind::uncertain, {}, std::string(kStaleClaim), {}};
}

}  // namespace

Result<Receipt> parse_receipt(std::string_view bytes, std::string_view goal_id, uint64_t requested_at) {
  auto doc = json::parse_json(bytes);
  if (!doc) return fail("O recibo local do Builder está corrompido; verifique o projeto antes de retomar.");
  if (!same_identity(*doc, goal_id, requested_at)) return fail(kReceiptMismatch);
  auto status = doc->find("status");
  // A text status other than the two final ones is another kind of
  // document; a status that is no text at all is a broken receipt.
  if (status != doc->end() && status->is_string() && !is_text(*doc, "status", "complete") &&
      !is_text(*doc, "status", "uncertain")) {
    return fail(kReceiptMismatch);
  }
  auto result = doc->find("result");
  if (result == doc->end() || !result->is_object()) {
    return fail("O recibo local do Builder não contém um resultado válido.");
  }
  if (status == doc->end() || !status->is_string()) {
    return fail("O recibo local do Builder não contém um status válido.");
  }
  return Receipt{status->get<std::string>(), std::move(*result)};
}

Result<std::optional<Receipt>> journal_receipt(const BatchRef& batch) {
  auto bytes = read_whole(batch.receipt_path(), kMaxReceiptBytes);
  if (!bytes && bytes.error() == ENOENT) return std::optional<Receipt>();
  if (!bytes) return fail("não foi possível ler o recibo local do Builder: " + os_error(bytes.error()));
  return std::optional<Receipt>(TRY(parse_receipt(*bytes, batch.goal_id, batch.requested_at)));
}

Result<JournalStart> begin_batch_journal(const BatchRef& batch, const Clock& clock) {
  if (auto receipt = TRY(journal_receipt(batch))) {
    return JournalStart{StartKind::existing_receipt, std::move(receipt->result), {}, {}};
  }
  std::string document;
  try {
    document = claim_document(batch, clock);
  } catch (const std::exception& e) {
    return fail(std::string("não foi possível serializar o início do Builder: ") + e.what());
  }
  Fd held = TRY(take_claim(batch, document));
  if (!held) return meet_existing_claim(batch);
  return JournalStart{StartKind::claimed, {}, {}, std::move(held)};
}

Status write_batch_result(const BatchRef& batch, std::string_view status, const Json& result, const Clock& clock) {
  const std::filesystem::path target = batch.receipt_path();
  const std::filesystem::path folder = target.parent_path();
  if (folder.empty()) return fail("Pasta do journal do Builder inválida.");
  TRYV_CONTEXT(fs::make_dirs(folder), "não foi possível preparar o journal do Builder: ");

  std::string document;
  try {
    Json receipt = Json::object();
    receipt["finishedAt"] = unix_time_ms(clock);
    receipt["goalId"] = batch.goal_id;
    receipt["requestedAt"] = batch.requested_at;
    receipt["result"] = result;
    receipt["schema"] = 1U;
    receipt["status"] = status;
    document = json::dump_sorted(receipt);
  } catch (const std::exception& e) {
    return fail(std::string("não foi possível serializar o journal do Builder: ") + e.what());
  }

  const std::filesystem::path temporary = folder / (batch.batch_id + ".result." + hash::uuid_v4() + ".tmp");
  const ExclusiveWrite written = write_exclusive(temporary, document);
  if (written.create_errno != 0) {
    return fail("não foi possível criar o journal do Builder: " + os_error(written.create_errno));
  }
  if (!written.ok()) return fail("não foi possível persistir o journal do Builder: " + written.write_error);
  // A receipt is never replaced, and is left in place when the sync fails:
  // one taken back could let the batch run again.
  auto moved = fs::rename_durable(temporary, target, {.replace = false, .undo = false});
  if (moved) return {};
  if (!moved.error().in_place) {
    ::unlink(temporary.c_str());
    if (moved.error().err == EEXIST) return fail(kReceiptExists);
  }
  return fail("não foi possível finalizar o journal do Builder: " + moved.error().text());
}

Result<BatchState> inspect_batch_journal(const BatchRef& batch) {
  if (auto receipt = TRY(journal_receipt(batch))) return BatchState{receipt->status, std::move(receipt->result)};
  auto bytes = read_whole(batch.claim_path(), kMaxClaimBytes);
  if (!bytes && bytes.error() == ENOENT) return BatchState{"missing", std::nullopt};
  if (!bytes) return fail("não foi possível consultar o journal do Builder: " + os_error(bytes.error()));
  auto claim = json::parse_json(*bytes);
  if (!claim) return fail(kInterruptedStart);
  if (!same_identity(*claim, batch.goal_id, batch.requested_at) || !is_text(*claim, "status", "running")) {
    return fail(kForeignClaim);
  }
  const auto held = claim_is_held(batch.claim_path());
  if (!held) return fail("não foi possível consultar o journal do Builder: " + os_error(held.error()));
  if (*held) return BatchState{"running", std::nullopt};
  return BatchState{"uncertain", journal_protocol_result("uncertain", kStaleClaim, {})};
}

Json journal_protocol_result(std::string_view stage, std::string_view message, std::span<const std::string> task_ids) {
  BuilderResult result{.ok = false, .stage = std::string(stage), .message = std::string(message), .workers = {},
                       .merged = std::vector<BuilderTaskEntry>{}, .conflicted = std::vector<BuilderTaskEntry>{},
                       .noop = std::vector<BuilderTaskEntry>{}, .failed = std::vector<BuilderTaskEntry>{}};
  for (const auto& id : task_ids.first(std::min(task_ids.size(), kProtocolTaskIds))) {
    result.failed->push_back(BuilderTaskEntry{.task_id = id, .reason = std::string(message)});
  }
  return kBuilderResult.encode(result);
}

Result<std::vector<std::string>> read_task_ids(const Json& value) {
  std::vector<std::string> ids;
  if (!value.is_array()) return ids;
  for (const auto& id : value) {
    if (ids.size() == kProtocolTaskIds) break;
    if (id.is_string()) ids.push_back(id.get<std::string>());
  }
  return ids;
}

}  // namespace tarvo::builder
