/*
 * Serves one page per call from the read stored in a live session, which covers either the session
 * file or one image at a time. A call without cursor or blob scans the session file and installs a
 * new read; a blob alone swaps the read's snapshot for that image; a cursor must name the exact
 * point the stored snapshot has reached. All three paths end in the same page call, under the
 * sessions lock.
 */
#include "vund/history_pages.h"

#include <sys/stat.h>

#include <charconv>

#include "support/fs.h"
#include "vund/history/history_read.h"

namespace tarvo::vund::history {

namespace {

using session::VundSession;

// The window reads an image whole into its memory; the agent writes the
// store, so a blob of any size may stand there.
constexpr off_t kLargestImage = 64 * 1024 * 1024;

// The session of `generation` while its agent is alive and ready.
VundSession* live_session(session::SessionMap& sessions, uint64_t generation) {
  // The pointer belongs to the map, so it may be used only while the caller holds the sessions
  // lock.
  auto it = sessions.find(generation);
  if (it == sessions.end() || !it->second->flags) return nullptr;
  VundSession* found = it->second.get();
  return found->flags->alive() && found->flags->ready() ? found : nullptr;
}

// Accepts only the cursor handed out last: with the snapshot at 16384, "id:16384" passes, while an
// earlier offset, another snapshot's id or a different blob is refused. A number too large for 64
// bits fails in from_chars.
bool cursor_matches(const HistoryRead& read, const std::string& cursor, const std::optional<std::string>& blob) {
  const size_t colon = cursor.find(':');
  if (colon == std::string::npos || cursor.compare(0, colon, read.snapshot.id()) != 0) return false;
  const std::string_view digits = std::string_view(cursor).substr(colon + 1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
  uint64_t offset = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), offset);
  if (ec != std::errc() || end != digits.data() + digits.size() || offset != read.snapshot.offset()) return false;
  return blob == read.current_blob;
}

// Replaces the snapshot only after every check has passed, so a refused image leaves the current
// read as it was. The current snapshot must be paged to its end first, and that holds for a
// previous image as well as for the session file.
Status switch_to_image(HistoryRead& read, const std::string& blob) {
  const auto digest = blob_hash(blob);
  if (!digest || !read.blob_references.contains(blob) || !read.snapshot.complete()) {
    return fail(kImageNotInHistory);
  }
  if (!read.blob_folder) return changed_file();
  const stdfs::path image = *read.blob_folder / std::string(*digest);
  struct stat own {};
  if (::lstat(image.c_str(), &own) != 0) return fail(kImageUnavailable);
  if (!S_ISREG(own.st_mode)) return fail(kImageOutsideStore);
  // Tested before opening, because opening hashes the whole file; the test on the snapshot's
  // length below covers growth in between.
  if (own.st_size > kLargestImage) return fail(kImageTooLarge);
  auto canonical = fs::canonicalize(image);
  if (!canonical) return changed_file();
  // Any link along the way makes the two paths differ, so blob_folder must already be in canonical
  // form.
  if (*canonical != image) return fail(kImageOutsideStore);
  ByteSnapshot snapshot = TRY(ByteSnapshot::open(image));
  if (snapshot.len() > static_cast<uint64_t>(kLargestImage)) return fail(kImageTooLarge);
  // A blob is named by the SHA-256 of its content, so the two must agree.
  if (snapshot.digest_hex() != *digest) return fail(kImageIntegrity);
  read.snapshot.close();
  read.snapshot = std::move(snapshot);
  read.current_blob = blob;
  return {};
}

}  // namespace

Result<VundHistoryPage> read_vund_history_page_blocking(session::VundProcessInner& inner, uint64_t runtime_generation,
                                                        const std::optional<std::string>& cursor,
                                                        const std::optional<std::string>& blob) {
  std::optional<HistoryRead> begun;
  if (!cursor && !blob) {
    stdfs::path file;
    std::string id, binary;
    {
      auto held = inner.sessions->lock();
      if (held.poisoned()) return changed_file();
      VundSession* session = live_session(*held, runtime_generation);
      if (!session || !session->session_file || !session->session_id) return changed_file();
      file = *session->session_file;
      id = *session->session_id;
      binary = session->binary;
    }
    begun = TRY(begin_history(file, id, binary));
  }

  // The session is looked up anew, since it may have ended while the scan ran without the lock.
  auto held = inner.sessions->lock();
  if (held.poisoned()) return changed_file();
  VundSession* session = live_session(*held, runtime_generation);
  if (!session) return changed_file();
  if (begun) {
    if (session->history) session->history->close();
    session->history = std::move(begun);
  }
  // The agent may have moved to another session file since the read began, or during the scan; a
  // read of the old one is not continued.
  if (!session->history || session->session_file != session->history->session_file ||
      session->session_id != session->history->session_id) {
    return changed_file();
  }
  HistoryRead& read = *session->history;
  if (cursor) {
    if (!cursor_matches(read, *cursor, blob)) return fail(kInvalidCursor);
  } else if (blob) {
    TRYV(switch_to_image(read, *blob));
  }
  SnapshotPage page = TRY(read.snapshot.page());
  return VundHistoryPage{std::move(page.data), std::move(page.next_cursor), read.session_id};
}

}  // namespace tarvo::vund::history
