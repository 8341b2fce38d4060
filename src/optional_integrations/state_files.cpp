/*
 * Reads files for hashing and takes typed members out of parsed state documents. hash_matches goes
 * through read_regular_bytes, so a file that cannot be read whole never matches. The document
 * readers return false for a wrong type, and the optional ones accept an absent or null member.
 */
#include "optional_integrations/state_files.h"

#include <sys/stat.h>

#include <cerrno>

#include "support/fs.h"
#include "support/hash.h"

namespace tarvo::optional_integrations {

namespace {

// Far above any extension or configuration file; a file past it is not
// held in memory.
constexpr uint64_t kLargestRead = 256ull << 20;

}  // namespace

std::optional<std::string> read_regular_bytes(const stdfs::path& path) {
  auto read = fs::read_bounded(path, kLargestRead, fs::Links::refuse);
  // A truncated read is refused, because the hash of a prefix would say nothing about the whole
  // file.
  if (!read || read->truncated) return std::nullopt;
  return std::move(read->bytes);
}

stdfs::path append_path_suffix(const stdfs::path& path, std::string_view suffix) {
  stdfs::path out = path;
  // += joins the text without a separator, where /= would name a child: "rtk.ts" and
  // ".tarvo-state.json" give "rtk.ts.tarvo-state.json".
  out += std::string(suffix);
  return out;
}

bool entry_absent(const stdfs::path& path) {
  struct stat st {};
  // lstat examines the link itself, so a dangling link is not absent. errno is read only after a
  // failure; a denied folder (EACCES) gives false.
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

std::string sha256_hex(std::string_view bytes) { return hash::sha256_hex(bytes); }

bool hash_matches(const stdfs::path& path, const std::optional<std::string>& expected) {
  if (!expected) return false;
  const auto bytes = read_regular_bytes(path);
  return bytes && sha256_hex(*bytes) == *expected;
}

bool read_version(const Json& doc, const char* key, uint8_t& out) {
  const auto it = doc.find(key);
  if (it == doc.end() || !it->is_number_integer()) return false;
  // Unsigned values are read as uint64_t so that huge ones do not wrap. The range check comes
  // before the cast: 256 is refused instead of becoming 0. A float such as 1.0 already failed the
  // integer test.
  if (it->is_number_unsigned()) {
    const auto value = it->get<uint64_t>();
    if (value > 255) return false;
    out = static_cast<uint8_t>(value);
    return true;
  }
  const auto value = it->get<int64_t>();
  if (value < 0 || value > 255) return false;
  out = static_cast<uint8_t>(value);
  return true;
}

bool read_text(const Json& doc, const char* key, std::string& out) {
  const auto it = doc.find(key);
  if (it == doc.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool read_flag(const Json& doc, const char* key, bool& out) {
  const auto it = doc.find(key);
  if (it == doc.end() || !it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

bool read_optional_text(const Json& doc, const char* key, std::optional<std::string>& out) {
  const auto it = doc.find(key);
  // Cleared before any check, so the caller's old value does not survive an absent, null or
  // mistyped member.
  out.reset();
  if (it == doc.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool read_optional_flag(const Json& doc, const char* key, std::optional<bool>& out) {
  const auto it = doc.find(key);
  out.reset();
  if (it == doc.end() || it->is_null()) return true;
  if (!it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

bool known_status(std::string_view status) {
  return status == "preparing" || status == "partial" || status == "managed";
}

}  // namespace tarvo::optional_integrations
