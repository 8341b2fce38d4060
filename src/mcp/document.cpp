#include "mcp/document.h"

#include <sys/stat.h>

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

std::string document_text(const Json& document) { return json::dump_sorted_pretty(document) + "\n"; }

}  // namespace

Json new_document() {
  Json doc = Json::object();
  doc["$schema"] = std::string(kMcpSchemaUrl);
  doc["mcpServers"] = Json::object();
  return doc;
}

Result<std::string> read_document_bytes(const stdfs::path& path) {
  auto read = fs::read_bounded(path, kMaxDocumentBytes);
  // A folder keeps the system's own wording.
  if (!read && read.error().step == fs::ReadStep::not_regular && read.error().err != EISDIR) {
    return fail(std::string(kNotRegular));
  }
  if (!read) return fail(read.error().text());
  if (read->truncated) return fail(std::string(kTooLarge));
  return std::move(read->bytes);
}

Result<Json> read_config(const stdfs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return new_document();
  auto bytes = read_document_bytes(path);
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

namespace {

// Where a write of `path` goes: a link (a dotfiles checkout links the
// user's document) is written through to its target when that is a
// regular file the user owns, so the link stays; anything else is replaced.
stdfs::path write_destination(const stdfs::path& path) {
  if (!fs::is_symlink(path)) return path;
  auto target = fs::canonicalize(path);
  struct stat st;
  if (!target || ::stat(target->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return path;
  return std::move(*target);
}

}  // namespace

Status write_config(const stdfs::path& link_or_path, const Json& document) {
  const stdfs::path path = write_destination(link_or_path);
  if (!path.has_parent_path()) return fail(std::string(kNoParentFolder));
  const stdfs::path parent = path.parent_path();
  std::error_code ec;
  stdfs::create_directories(parent, ec);
  if (ec) return fail(std::string(kCreateFolderFailed) + os_error(ec.value()));

  // The mode ignores the umask: the bits are exactly the ones chosen.
  const fs::WriteOptions options{
      .fsync = true, .mode = document_mode(path), .temporary = parent / (".mcp-" + hash::uuid_v4() + ".tmp")};
  auto written = fs::write_atomic(path, document_text(document), options);
  if (!written) {
    const fs::WriteStep step = written.error().step;
    const std::string_view prefix = step == fs::WriteStep::prepare ? kPrepareFailed
                                    : step == fs::WriteStep::write ? kWriteFailed
                                                                   : kApplyFailed;
    return fail(std::string(prefix) + written.error().text());
  }
  return {};
}

}  // namespace tarvo::mcp
