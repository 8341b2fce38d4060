// MCP documents: a JSON object whose `mcpServers` maps server names to
// entries; every other member is kept as it was read. In memory the members
// of every object are in ascending byte order of their keys, and numbers keep
// their kind, so a document is written back in one canonical form
// (two-space indent, keys sorted at every depth, a final line feed).
//
//   Json doc = TRY(mcp::read_config(path));   // a missing file: new_document()
//   TRYV(mcp::write_config(path, doc));       // temporary sibling + rename
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "mcp/place.h"
#include "support/fs.h"
#include "support/json.h"
#include "support/result.h"

namespace tarvo::mcp {

// Written into a document only when a change creates it.
inline constexpr std::string_view kMcpSchemaUrl = "https://schemas.vund.dev/mcp-config.schema.json";

inline constexpr std::string_view kReadFailed = "não foi possível ler configuração MCP: ";
inline constexpr std::string_view kNoServersObject = "o arquivo MCP precisa conter um objeto `mcpServers`";
inline constexpr std::string_view kCreateFolderFailed = "não foi possível criar a pasta de configuração MCP: ";
inline constexpr std::string_view kWriteFailed = "não foi possível gravar configuração MCP: ";
inline constexpr std::string_view kApplyFailed = "não foi possível aplicar configuração MCP: ";
inline constexpr std::string_view kChangedMeanwhile =
    "a configuração MCP foi alterada por outro programa durante a edição; nada foi gravado, tente novamente";
inline constexpr std::string_view kNotRegular = fs::kNotRegularFile;
inline constexpr std::string_view kTooLarge = "o arquivo passa do limite de 8 MB";
inline constexpr std::string_view kDanglingLink = "é um link que não leva a nenhum arquivo";
// The largest document read: far beyond any hand-written list of servers.
inline constexpr uint64_t kMaxDocumentBytes = 8ull * 1024 * 1024;
// The platform's wording for text that is not UTF-8.
inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// {"$schema": kMcpSchemaUrl, "mcpServers": {}}: what a missing file reads as.
Json new_document();

// The document at `path`, its objects' members sorted by key; the new
// document when nothing is at the name (or the name cannot be reached). A
// link there that leads nowhere is no missing file: it fails with
// kDanglingLink, so that a save never takes its place. The read is bounded and
// never waits: a FIFO or device there (a committed link to /dev/zero) is
// refused with kNotRegular, a file past kMaxDocumentBytes with kTooLarge.
// Parse errors give only the position ("JSON MCP inválido (linha 3,
// coluna 7)").
Result<Json> read_config(const std::filesystem::path& path);

// The bytes of the document at `path` (which exists) read as above: the
// failure is the text after a caller's own prefix.
Result<std::string> read_document_bytes(const std::filesystem::path& path);

// Whether anything stands at `path` for read_config to read: false when
// nothing is there (or the name cannot be reached); a link leading nowhere
// fails with kDanglingLink, the text after a caller's own prefix.
Result<bool> document_present(const std::filesystem::path& path);

// Replaces the document whole: an exclusive ".mcp-<uuid>.tmp" beside it,
// written, flushed and renamed over it, and the folder flushed. A new
// document gets mode 0600 (it holds environment values and header tokens);
// a replaced one keeps its permission bits, less those of group and others
// when a server in it has environment values, headers, a user name or
// password in its url, or login or OAuth settings. Folders made for it are
// 0700. A link to a regular file the user owns is written through (the
// link stays); a link to another regular file is replaced by the document.
// Anything else at the name is left where it is and the write fails with
// kWriteFailed and the reason: a link leading nowhere (kDanglingLink), a
// link to something other than a regular file, a FIFO or a device
// (kNotRegular); a folder fails the rename (kApplyFailed).
Status write_config(const std::filesystem::path& path, const Json& document);

// What stood at a document's name when it was read: the file's identity,
// size and times, or nothing. Other agents and editors take no lock of ours,
// so an edit compares it again just before its rename.
struct DocumentStamp {
  bool present = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};
  struct timespec changed {};
  bool operator==(const DocumentStamp& other) const;
};

// The same read and write of a file found by open_document and
// write_destination (mcp/place.h). The read records into `stamp` what it
// found, taken before the bytes are read; a write given that stamp fails
// with kChangedMeanwhile, the document left as the other program made it,
// when the name no longer holds the same file unchanged. A write first
// removes the temporaries that killed writes left in the folder (older
// than fs::kLeftoverAge).
Result<Json> read_config_at(const DocumentFile& file, DocumentStamp* stamp = nullptr);
Status write_config_at(const DocumentFile& file, const Json& document, const DocumentStamp* expected = nullptr);

}  // namespace tarvo::mcp
