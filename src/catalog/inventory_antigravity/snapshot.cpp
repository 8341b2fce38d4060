/*
 * Turns one value of a SQLite database into pairs of conversation id and folder. `read_snapshot`
 * fetches the text, undoes its base64 and hands the bytes to `read_summary_list`, which gives each
 * entry to `read_summary`; there a second base64 layer is opened to reach the folder's URL. A
 * failure up to the parsing of the list ends the read with an error text, while a failure inside
 * one entry only adds to a count.
 */
#include "catalog/inventory_antigravity/snapshot.h"

#include <sqlite3.h>

#include <memory>

#include "catalog/inventory_antigravity/protobuf_wire.h"
#include "support/hash.h"
#include "support/text.h"
#include "support/url.h"

namespace tarvo::catalog::inventory_antigravity {

namespace {

// Field numbers of the summary layout.
constexpr uint64_t kListSummary = 1;
constexpr uint64_t kSummaryId = 1;
constexpr uint64_t kSummaryBody = 2;
constexpr uint64_t kBodyDetails = 1;
constexpr uint64_t kDetailsWorkspace = 9;
constexpr uint64_t kWorkspaceUrl = 1;

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct FinalizeStmt {
  void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};

// Folds an absent field and a malformed nested message into the same empty result, so each caller
// needs one check.
std::optional<std::vector<WireField>> fields_of(std::optional<std::string_view> bytes) {
  if (!bytes) return std::nullopt;
  return fields(*bytes);
}

std::optional<std::string> folder_of_url(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed || parsed->scheme != "file") return std::nullopt;
  auto path = url::file_url_to_path(*parsed);
  if (!path || path->empty() || path->front() != '/') return std::nullopt;
  return path;
}

// The summary text of the database, or the failure's text.
Result<std::string> summaries_text(const std::filesystem::path& path) {
  // Every byte outside the unreserved set is escaped, so no character of
  // the path can end it early or add parameters to the URI.
  const std::string uri = url::file_url_from_path(path.native()) + "?mode=ro&immutable=1";
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(uri.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  // Owned before `rc` is looked at, since SQLite usually hands back a handle even when opening
  // fails, and that handle must be closed too.
  std::unique_ptr<sqlite3, CloseDb> db(raw);
  if (rc != SQLITE_OK) return fail(kSnapshotUnavailable);

  sqlite3_stmt* raw_st = nullptr;
  // A NULL value passes the size filter, so that it reads as the unusable
  // value it is rather than as a missing key.
  constexpr std::string_view kQuery =
      "SELECT value FROM ItemTable WHERE key = ?1 AND (value IS NULL OR length(value) <= 16777216)";
  if (sqlite3_prepare_v2(db.get(), kQuery.data(), static_cast<int>(kQuery.size()), &raw_st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw_st);
    return fail(kSummariesUnreadable);
  }
  std::unique_ptr<sqlite3_stmt, FinalizeStmt> st(raw_st);
  sqlite3_bind_text(st.get(), 1, kSummariesKey, -1, SQLITE_STATIC);
  const int step = sqlite3_step(st.get());
  // No row means that the key is absent or that the size filter left its value out; both give this
  // error.
  if (step == SQLITE_DONE) return fail(kSummariesMissing);
  // The type is checked before the text is asked for, because sqlite3_column_text would convert a
  // number or blob to text and hide the difference.
  if (step != SQLITE_ROW || sqlite3_column_type(st.get(), 0) != SQLITE_TEXT) return fail(kSummariesUnreadable);
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
  // Copied because SQLite's buffer goes away when `st` is finalized on return.
  std::string value(bytes ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(st.get(), 0)));
  if (!text::is_valid_utf8(value)) return fail(kSummariesUnreadable);
  return value;
}

}  // namespace

std::optional<std::string> decode_base64_either(std::string_view text) {
  if (auto padded = hash::base64_decode(text)) return std::move(*padded);
  if (auto unpadded = hash::base64_decode_unpadded(text)) return std::move(*unpadded);
  return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> read_summary(std::string_view summary) {
  const auto parts = fields(summary);
  if (!parts) return std::nullopt;
  const auto id = first_field(*parts, kSummaryId);
  // The UUID parse is only a test; the id is returned as it was written.
  if (!id || !text::is_valid_utf8(*id) || !hash::parse_uuid(*id)) return std::nullopt;
  const auto body = fields_of(first_field(*parts, kSummaryBody));
  if (!body) return std::nullopt;
  const auto details_text = first_field(*body, kBodyDetails);
  // This field holds base64 text, not a nested message, so it is decoded before its fields can be
  // read; the size check comes first to bound that work.
  if (!details_text || details_text->size() > kMaxSummaryBytes) return std::nullopt;
  const auto details_bytes = decode_base64_either(*details_text);
  if (!details_bytes) return std::nullopt;
  // `details`, `workspace` and `address` are all views into `details_bytes`, which has to stay
  // alive until the folder has been copied out.
  const auto details = fields(*details_bytes);
  if (!details) return std::nullopt;
  const auto workspace = fields_of(first_field(*details, kDetailsWorkspace));
  if (!workspace) return std::nullopt;
  const auto address = first_field(*workspace, kWorkspaceUrl);
  if (!address || !text::is_valid_utf8(*address)) return std::nullopt;
  auto folder = folder_of_url(*address);
  if (!folder) return std::nullopt;
  return std::pair<std::string, std::string>(std::string(*id), std::move(*folder));
}

std::optional<Snapshot> read_summary_list(std::string_view list) {
  const auto entries = fields(list);
  // Empty bytes are a valid message with no fields, so they give an empty snapshot and not a
  // failure.
  if (!entries) return std::nullopt;
  Snapshot out;
  for (const auto& entry : *entries) {
    // Entries under other field numbers are passed over without being counted as unreadable.
    if (entry.number != kListSummary) continue;
    if (auto pair = read_summary(entry.bytes)) {
      out.pairs.push_back(std::move(*pair));
    } else {
      ++out.unreadable;
    }
  }
  return out;
}

Result<Snapshot> read_snapshot(const std::filesystem::path& path) {
  // Checked first because the path is about to become a file URL, which needs an absolute one.
  if (!path.is_absolute()) return fail(kInvalidSnapshotPath);
  const std::string value = TRY(summaries_text(path));
  const std::string trimmed = text::trim(value);
  // Measured after trimming, so surrounding whitespace does not count towards the limit; exactly
  // 16 MiB still passes.
  if (trimmed.size() > kMaxSummaryBytes) return fail(kInvalidBase64);
  const auto list = decode_base64_either(trimmed);
  if (!list) return fail(kInvalidBase64);
  auto snapshot = read_summary_list(*list);
  if (!snapshot) return fail(kUnknownFormat);
  return std::move(*snapshot);
}

}  // namespace tarvo::catalog::inventory_antigravity
