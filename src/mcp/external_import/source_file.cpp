/*
 * Loads the chosen file in stages: status, bounded read, UTF-8 check, parse, and a last check that
 * the top level is an object. Each stage runs only if the one before it passed. The server table
 * is looked up in the result by a separate call.
 */
#include "mcp/external_import/source_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "mcp/external_import/readers.h"
#include "support/fs.h"
#include "support/os_error.h"
#include "support/text.h"

namespace tarvo::mcp::external_import {

namespace {

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

}  // namespace

bool has_toml_extension(const std::filesystem::path& path) {
  // `Config.TOML` gives `.toml`; `config.toml.bak` gives `.bak` and is read as JSON.
  std::string extension = path.extension().string();
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension == ".toml";
}

Result<Json> external_mcp_document(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return fail(std::string(kSourceStatFailed) + os_error(errno));
  // A file of exactly 2097152 bytes is still accepted. A directory gets the same message as a file
  // that is too big.
  if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxSourceBytes) {
    return fail(kSourceTooLarge);
  }
  // Bounded: a file that grew since its status was read is still refused.
  auto read = fs::read_bounded(path, kMaxSourceBytes);
  if (!read) {
    // Swapped for something other than a regular file since its status was read.
    if (read.error().step == fs::ReadStep::not_regular) return fail(kSourceTooLarge);
    return fail(std::string(kSourceReadFailed) + read.error().text());
  }
  if (read->truncated) return fail(kSourceTooLarge);
  if (!text::is_valid_utf8(read->bytes)) return fail(std::string(kSourceReadFailed) + std::string(kNotUtf8));
  Json document = TRY(has_toml_extension(path) ? read_toml_text(read->bytes) : read_json_text(read->bytes));
  if (!document.is_object()) return fail(kSourceNotObject);
  return document;
}

Result<Json> external_mcp_servers(const Json& document) {
  auto table = document.find("mcpServers");
  // Tried only when `mcpServers` is absent: an empty `mcpServers` object wins over a filled
  // `mcp_servers`.
  if (table == document.end()) table = document.find("mcp_servers");
  if (table == document.end() || !table->is_object()) return fail(kNoServerTable);
  return json::sorted(*table);
}

}  // namespace tarvo::mcp::external_import
