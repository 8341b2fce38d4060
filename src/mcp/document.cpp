#include "mcp/document.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "mcp/config_lock.h"
#include "mcp/credentials/credentials.h"
#include "mcp/place.h"
#include "support/beneath.h"
#include "support/fs.h"
#include "support/hash.h"
#include "support/json_error.h"
#include "support/os_error.h"
#include "support/text.h"

namespace tarvo::mcp {

namespace stdfs = std::filesystem;

namespace {

constexpr mode_t kNewDocumentMode = 0600;

std::string invalid_json_text(std::string_view reader_error) {
  const auto e = json::split_reader_error(reader_error);
  return "JSON MCP inválido (linha " + std::to_string(e.line) + ", coluna " + std::to_string(e.column) + ")";
}

// Environment values, header fields, an address's login and login settings
// carry tokens and keys.
bool holds_secrets(const Json& document) {
  const auto servers = document.find("mcpServers");
  if (servers == document.end() || !servers->is_object()) return false;
  for (const Json& entry : *servers) {
    if (entry_holds_credentials(entry)) return true;
  }
  return false;
}

// The permission bits the written document gets: those of the file it
// replaces, never wider; 0600 for a new one. One holding secrets is the
// user's alone whatever the file it replaces allowed (a project's copy
// reaches teammates through git, which keeps no such bits).
mode_t document_mode(const DocumentFile& file, const Json& document) {
  struct stat st;
  const int flags = file.links == fs::Links::refuse ? AT_SYMLINK_NOFOLLOW : 0;
  mode_t mode = kNewDocumentMode;
  if (::fstatat(file.folder.get(), file.name.c_str(), &st, flags) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 0777;
  return holds_secrets(document) ? mode & kNewDocumentMode : mode;
}

// Writes run under the document's lock, so a temporary of theirs (".mcp-", a
// UUID, ".tmp") older than any write takes was left by one that was killed.
void remove_stale_temporaries(int folder_fd) {
  fs::remove_leftovers_at(folder_fd, [](std::string_view name) { return fs::is_uuid_named(name, ".mcp-", ".tmp"); });
}

std::string document_text(const Json& document) { return json::dump_sorted_pretty(document) + "\n"; }

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Looked at as the read opens it: a project's document never through a link.
DocumentStamp stamp_of(const DocumentFile& file) {
  struct stat st;
  const int flags = file.links == fs::Links::refuse ? AT_SYMLINK_NOFOLLOW : 0;
  if (::fstatat(file.folder.get(), file.name.c_str(), &st, flags) != 0) return {};
  return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// Whether something stands at the name, a link not followed; a link that
// leads nowhere (or round in a loop) is there but cannot be read.
Result<bool> present_at(int folder, const char* name) {
  struct stat st;
  if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISLNK(st.st_mode) || ::fstatat(folder, name, &st, 0) == 0) return true;
  return fail(errno == ENOENT ? std::string(kDanglingLink) : os_error(errno));
}

// A save takes the name of a file, or of a link to one; anything else stays
// for the user to look at. A folder makes the rename fail with its own text.
Status replaceable_at(int folder, const char* name) {
  struct stat own;
  if (::fstatat(folder, name, &own, AT_SYMLINK_NOFOLLOW) != 0) return {};  // nothing there to keep
  if (S_ISREG(own.st_mode) || S_ISDIR(own.st_mode)) return {};
  struct stat led_to;
  if (::fstatat(folder, name, &led_to, 0) != 0) {
    if (!S_ISLNK(own.st_mode)) return {};  // gone since
    return fail(std::string(kWriteFailed) + (errno == ENOENT ? std::string(kDanglingLink) : os_error(errno)));
  }
  if (S_ISREG(led_to.st_mode)) return {};
  return fail(std::string(kWriteFailed) + std::string(kNotRegular));
}

}  // namespace

Json new_document() {
  Json doc = Json::object();
  doc["$schema"] = std::string(kMcpSchemaUrl);
  doc["mcpServers"] = Json::object();
  return doc;
}

namespace {

Result<std::string> document_bytes(std::expected<fs::BoundedRead, fs::ReadError> read) {
  // A folder keeps the system's own wording.
  if (!read && read.error().step == fs::ReadStep::not_regular && read.error().err != EISDIR) {
    return fail(kNotRegular);
  }
  if (!read) return fail(read.error().text());
  if (read->truncated) return fail(kTooLarge);
  return std::move(read->bytes);
}

Result<Json> parse_document(std::expected<fs::BoundedRead, fs::ReadError> read) {
  auto bytes = document_bytes(std::move(read));
  if (!bytes) return fail(std::string(kReadFailed) + bytes.error());
  if (!text::is_valid_utf8(*bytes)) return fail(std::string(kReadFailed) + std::string(kNotUtf8));
  auto doc = json::parse_json(*bytes);
  if (!doc) return fail(invalid_json_text(doc.error()));
  auto servers = doc->find("mcpServers");
  if (!doc->is_object() || servers == doc->end() || !servers->is_object()) {
    return fail(kNoServersObject);
  }
  return json::sorted(*doc);
}

}  // namespace

Result<std::string> read_document_bytes(const stdfs::path& path) {
  return document_bytes(fs::read_bounded(path, kMaxDocumentBytes));
}

Result<bool> document_present(const stdfs::path& path) { return present_at(AT_FDCWD, path.c_str()); }

Result<Json> read_config(const stdfs::path& path) {
  if (!TRY_CONTEXT(document_present(path), kReadFailed)) return new_document();
  return parse_document(fs::read_bounded(path, kMaxDocumentBytes));
}

bool DocumentStamp::operator==(const DocumentStamp& other) const {
  if (present != other.present) return false;
  return !present || (device == other.device && inode == other.inode && size == other.size &&
                      same_time(modified, other.modified) && same_time(changed, other.changed));
}

Result<Json> read_config_at(const DocumentFile& file, DocumentStamp* stamp) {
  if (stamp) *stamp = stamp_of(file);
  if (!TRY_CONTEXT(present_at(file.folder.get(), file.name.c_str()), kReadFailed)) return new_document();
  auto read = fs::read_bounded_at(file.folder.get(), file.name.c_str(), kMaxDocumentBytes, file.links);
  return parse_document(read);
}

Status write_config_at(const DocumentFile& file, const Json& document, const DocumentStamp* expected) {
  // Only what the readers take back is written: a document written compactly
  // elsewhere grows when written back indented, and one past the limit would
  // shut every later reading and edit out.
  const std::string bytes = document_text(document);
  if (bytes.size() > kMaxDocumentBytes) return fail(std::string(kWriteFailed) + std::string(kTooLarge));
  TRYV(replaceable_at(file.folder.get(), file.name.c_str()));
  remove_stale_temporaries(file.folder.get());
  // The mode ignores the umask: the bits are exactly the ones chosen.
  fs::AtomicAtOptions options{.mode = document_mode(file, document), .temporary = ".mcp-" + hash::uuid_v4() + ".tmp"};
  bool changed_meanwhile = false;
  if (expected) {
    options.before_replace = [&] {
      changed_meanwhile = !(stamp_of(file) == *expected);
      return changed_meanwhile ? ESTALE : 0;
    };
  }
  auto written = fs::write_atomic_at(file.folder.get(), file.name, bytes, options);
  if (changed_meanwhile) return fail(kChangedMeanwhile);
  if (!written) {
    const fs::WriteStep step = written.error().step;
    const std::string_view prefix = step == fs::WriteStep::prepare ? kPrepareFailed
                                    : step == fs::WriteStep::write ? kWriteFailed
                                                                   : kApplyFailed;
    return fail(std::string(prefix) + written.error().text());
  }
  return {};
}

Status write_config(const stdfs::path& path, const Json& document) {
  const ConfigTarget target{path};
  const DocumentFile folder = TRY(open_document(target, kCreateFolderFailed));
  return write_config_at(TRY(write_destination(folder, target)), document);
}

}  // namespace tarvo::mcp
