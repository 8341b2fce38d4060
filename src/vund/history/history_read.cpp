/*
 * Begins a history read: one pass over the session file checks its header and gathers blob
 * references, and the blob folder is looked up only if there are some. begin_history opens the
 * snapshot and lends it to SessionScan, which cuts the bytes into lines and parses each as JSON.
 * The scan moves the file offset it shares with the snapshot, so the snapshot is rewound and
 * validated before it is handed on.
 */
#include "vund/history/history_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "vund/agent_config.h"
#include "vund/agent_dirs.h"

namespace tarvo::vund::history {

namespace {

constexpr std::string_view kBlobPrefix = "blob:sha256:";
constexpr size_t kScanBuffer = 8192;

bool is_blank(std::string_view line) { return line.find_first_not_of(" \t\r\n") == std::string_view::npos; }

bool has_text(const Json& value, const char* key, std::string_view text) {
  auto it = value.find(key);
  return it != value.end() && it->is_string() && it->get_ref<const std::string&>() == text;
}

// The version must be a JSON integer: 3 matches, while 3.0 and "3" do not.
bool is_header_of(const Json& value, const std::string& session_id) {
  if (!value.is_object() || !has_text(value, "type", "session") || !has_text(value, "id", session_id)) return false;
  auto version = value.find("version");
  return version != value.end() && version->is_number_integer() && *version == kSessionVersion;
}

// Reads the session file's lines through a duplicate of the snapshot's
// handle, never past its length, and checks the header and collects the
// blob references on the way.
class SessionScan {
 public:
  // The duplicate closes with the scan and leaves the snapshot's handle open, but both share one
  // file offset. The session id is held by reference, so it must outlive the scan.
  SessionScan(const ByteSnapshot& snapshot, const std::string& session_id)
      : len_(snapshot.len()), session_id_(session_id), fd_(::fcntl(snapshot.fd(), F_DUPFD_CLOEXEC, 0)) {}

  Status run(std::set<std::string>& references) {
    if (!fd_ || len_ == 0) return changed_file();
    std::string line;
    std::string buffer(kScanBuffer, '\0');
    uint64_t consumed = 0;
    while (consumed < len_) {
      // Bytes appended after the snapshot was taken stay unread: with a length of 10000 the reads
      // ask for at most 8192 and then 1808.
      const size_t want = static_cast<size_t>(std::min<uint64_t>(kScanBuffer, len_ - consumed));
      const ssize_t n = ::read(fd_.get(), buffer.data(), want);
      if (n < 0 && errno == EINTR) continue;
      // End of file before the recorded length means the file has shrunk, so it is reported as
      // changed, like a read error.
      if (n <= 0) return changed_file();
      consumed += static_cast<uint64_t>(n);
      std::string_view chunk(buffer.data(), static_cast<size_t>(n));
      while (!chunk.empty()) {
        const size_t newline = chunk.find('\n');
        if (newline == std::string_view::npos) {
          // Keeps the start of a line that continues in the next chunk.
          line.append(chunk);
          break;
        }
        line.append(chunk.substr(0, newline + 1));
        chunk.remove_prefix(newline + 1);
        TRYV(take_line(line, false, references));
        line.clear();
      }
    }
    // What is left has no newline yet, so it alone is passed as unfinished.
    if (!line.empty()) TRYV(take_line(line, true, references));
    if (!header_seen_) return changed_file();
    return {};
  }

 private:
  Status take_line(const std::string& line, bool unfinished, std::set<std::string>& references) {
    if (is_blank(line)) return {};
    auto value = json::parse_json(line);
    if (!value) {
      // Only a last line that does not parse is forgiven; one that parses is handled like any
      // other.
      if (unfinished) return {};  // an append the agent has not finished yet
      return fail(kInvalidDurableJson);
    }
    // Title objects and blank lines may precede the header; the first other value must be the
    // header. References are collected only from the lines after it.
    if (!header_seen_) {
      if (value->is_object() && has_text(*value, "type", "title")) return {};
      if (!is_header_of(*value, session_id_)) return fail(kHeaderMismatch);
      header_seen_ = true;
      return {};
    }
    collect_blobs(*value, references);
    return {};
  }

  uint64_t len_;
  const std::string& session_id_;
  Fd fd_;
  bool header_seen_ = false;
};

}  // namespace

// Accepts exactly 76 characters, 12 of prefix and 64 of digest, and refuses uppercase hex. The
// result points into `text`, which must outlive it.
std::optional<std::string_view> blob_hash(std::string_view text) {
  if (text.size() != kBlobPrefix.size() + 64 || !text.starts_with(kBlobPrefix)) return std::nullopt;
  const std::string_view digest = text.substr(kBlobPrefix.size());
  for (char c : digest) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return digest;
}

void collect_blobs(const Json& value, std::set<std::string>& out) {
  if (value.is_array() || value.is_object()) {
    for (const auto& item : value) collect_blobs(item, out);
  } else if (value.is_string() && blob_hash(value.get_ref<const std::string&>())) {
    // Stores the whole reference, prefix included; the set drops repeats.
    out.insert(value.get<std::string>());
  }
}

Result<HistoryRead> begin_history(const stdfs::path& session_file, const std::string& session_id,
                                  const std::string& binary) {
  HistoryRead read{TRY(ByteSnapshot::open(session_file)), session_file, session_id, {}, std::nullopt, std::nullopt};
  TRYV(SessionScan(read.snapshot, session_id).run(read.blob_references));
  // The scan left the shared offset at the end, so without this a sequential read of the snapshot
  // would find nothing from the start.
  if (::lseek(read.snapshot.fd(), 0, SEEK_SET) != 0) return changed_file();
  TRYV(read.snapshot.validate());

  // Without references the agent is not asked for its profile, and blob_folder stays empty.
  if (!read.blob_references.empty()) {
    const std::string profile = TRY(agent_config_folder(binary, Quotes::single_and_double));
    read.blob_folder = TRY(vund_blob_directory(profile));
  }
  return read;
}

}  // namespace tarvo::vund::history
