#include "mcp/document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "mcp/config_lock.h"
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

// The permission bits the written document gets: those of the file it
// replaces, never wider; 0600 for a new one.
mode_t document_mode(const stdfs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 0777;
  return kNewDocumentMode;
}

// The temporary file of one write: removed unless it was renamed, its
// handle closed after the rename.
class TempDocument {
 public:
  TempDocument(stdfs::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  TempDocument(const TempDocument&) = delete;
  TempDocument& operator=(const TempDocument&) = delete;
  ~TempDocument() {
    if (!renamed_) ::unlink(path_.c_str());
    ::close(fd_);
  }
  int fd() const { return fd_; }
  const stdfs::path& path() const { return path_; }
  void mark_renamed() { renamed_ = true; }

 private:
  stdfs::path path_;
  int fd_;
  bool renamed_ = false;
};

std::string document_text(const Json& document) { return json::dump_sorted_pretty(document) + "\n"; }

}  // namespace

Json new_document() {
  Json doc = Json::object();
  doc["$schema"] = std::string(kMcpSchemaUrl);
  doc["mcpServers"] = Json::object();
  return doc;
}

Result<Json> read_config(const stdfs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return new_document();
  auto bytes = fs::read_file(path);
  if (!bytes) return fail(std::string(kReadFailed) + bytes.error());
  if (!text::is_valid_utf8(*bytes)) return fail(std::string(kReadFailed) + std::string(kNotUtf8));
  auto doc = json::parse_json(*bytes);
  if (!doc) return fail(invalid_json_text(doc.error()));
  auto servers = doc->find("mcpServers");
  if (!doc->is_object() || servers == doc->end() || !servers->is_object()) {
    return fail(std::string(kNoServersObject));
  }
  return json::sorted(*doc);
}

Status write_config(const stdfs::path& path, const Json& document) {
  if (!path.has_parent_path()) return fail(std::string(kNoParentFolder));
  const stdfs::path parent = path.parent_path();
  std::error_code ec;
  stdfs::create_directories(parent, ec);
  if (ec) return fail(std::string(kCreateFolderFailed) + os_error(ec.value()));

  const mode_t mode = document_mode(path);
  const stdfs::path temp_path = parent / (".mcp-" + hash::uuid_v4() + ".tmp");
  const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewDocumentMode);
  if (fd < 0) return fail(std::string(kPrepareFailed) + os_error(errno));
  TempDocument temp(temp_path, fd);
  // fchmod ignores the umask: the bits are exactly the ones chosen above.
  if (::fchmod(temp.fd(), mode) != 0) return fail(std::string(kPrepareFailed) + os_error(errno));

  if (auto written = fs::write_all(temp.fd(), document_text(document)); !written) {
    return fail(std::string(kWriteFailed) + written.error());
  }
  if (::fsync(temp.fd()) != 0) return fail(std::string(kWriteFailed) + os_error(errno));
  if (::rename(temp.path().c_str(), path.c_str()) != 0) return fail(std::string(kApplyFailed) + os_error(errno));
  temp.mark_renamed();
  return {};
}

}  // namespace tarvo::mcp
