/*
 * Keeps the record that says what Tarvo's connection replaced, and uses it to undo that
 * connection. The record and the backup stand beside the extension. The record's status chooses
 * which hashes the files must match: the managed one, the partial one or the original's.
 * restore_rtk_vund_state first runs restore_checks, which changes nothing, then puts the extension
 * back and clears the backup and the record, in that order.
 */
#include "optional_integrations/rtk_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "optional_integrations/state_files.h"
#include "support/fs.h"
#include "support/os_error.h"
#include "support/process.h"
#include "support/text.h"

namespace tarvo::optional_integrations {

namespace {

constexpr std::string_view kReplacedByLink =
    "a extensão RTK foi substituída por um link ou arquivo especial; preservei os arquivos para recuperação manual";
constexpr std::string_view kBackupMissing = "o backup original da extensão RTK não está disponível";
constexpr std::string_view kBackupChecksum = "o checksum do backup original da extensão RTK não confere";
constexpr std::string_view kUnexpectedBackup =
    "foi encontrado um backup RTK inesperado; preservei os arquivos para revisão manual";
constexpr std::string_view kChangedSinceSnapshot =
    "a extensão RTK mudou depois do último snapshot; preservei a configuração e os arquivos de recuperação";

// Only reads, so a refusal leaves the extension, backup and record as they were for recovery by
// hand.
Status restore_checks(const stdfs::path& extension, const RtkVundState& state, const RtkStatePaths& paths) {
  struct stat st {};
  // lstat looks at the link itself, not its target. An absent extension passes here and is left to
  // the snapshot check below.
  if (::lstat(extension.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return fail(kReplacedByLink);
  if (state.original_present) {
    const auto backup = read_regular_bytes(paths.backup);
    if (!backup) return fail(kBackupMissing);
    // A record that claims an original but has no hash for it fails like a wrong checksum, as the
    // backup cannot be proved.
    if (!state.original_sha256 || sha256_hex(*backup) != *state.original_sha256) {
      return fail(kBackupChecksum);
    }
  } else if (fs::exists(paths.backup, fs::Links::refuse)) {
    return fail(kUnexpectedBackup);
  }
  if (!rtk_current_snapshot_matches(extension, state)) return fail(kChangedSinceSnapshot);
  return {};
}

// The mode `rtk.ts` has now, so the restored file keeps it.
std::optional<mode_t> current_mode(const stdfs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Keeps the permission, set-id and sticky bits and drops the file type: 0100644 becomes 0644.
  return st.st_mode & 07777;
}

}  // namespace

RtkStatePaths rtk_vund_state_paths(const stdfs::path& extension) {
  return {append_path_suffix(extension, ".tarvo-state.json"), append_path_suffix(extension, ".tarvo-original")};
}

// All or nothing: a field that cannot be read, a version other than 1 or an unknown status gives
// no record at all, so callers never act on half of one.
std::optional<RtkVundState> parse_rtk_vund_state(std::string_view bytes) {
  auto doc = json::parse_json_strict(bytes);
  if (!doc || !doc->is_object()) return std::nullopt;
  RtkVundState state;
  if (!read_version(*doc, "version", state.version) || !read_text(*doc, "status", state.status) ||
      !read_flag(*doc, "originalPresent", state.original_present) ||
      !read_optional_text(*doc, "originalSha256", state.original_sha256) ||
      !read_optional_text(*doc, "managedSha256", state.managed_sha256) ||
      !read_optional_flag(*doc, "partialPresent", state.partial_present) ||
      !read_optional_text(*doc, "partialSha256", state.partial_sha256)) {
    return std::nullopt;
  }
  if (state.version != 1 || !known_status(state.status)) return std::nullopt;
  return state;
}

// Nothing can mean a missing record, one that is not a regular file or one that does not parse;
// callers cannot tell these apart.
std::optional<RtkVundState> read_rtk_vund_state(const stdfs::path& extension) {
  const auto bytes = read_regular_bytes(rtk_vund_state_paths(extension).state);
  if (!bytes) return std::nullopt;
  return parse_rtk_vund_state(*bytes);
}

Status write_rtk_vund_state(const stdfs::path& extension, const RtkVundState& state) {
  const stdfs::path target = rtk_vund_state_paths(extension).state;
  const std::string bytes = json::dump_pretty(kRtkVundState.encode(state));
  auto written = fs::write_atomic(target, bytes);
  if (written) return {};
  // Tells a failure to put the finished file in place from one in an earlier step; only the
  // wording differs.
  if (written.error().step == fs::WriteStep::replace) {
    return fail("não foi possível finalizar o estado RTK: " + written.error().text());
  }
  return fail("não foi possível gravar o estado RTK: " + written.error().text());
}

// A loose test by content: "RTK Rewrite" passes, while "rtk" alone does not, since "hook" or
// "rewrite" must appear as well.
bool looks_like_rtk_extension(std::string_view bytes) {
  std::string lower = text::lossy_utf8(bytes);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return lower.find("rtk") != std::string::npos &&
         (lower.find("hook") != std::string::npos || lower.find("rewrite") != std::string::npos);
}

bool is_rtk_vund_extension(const stdfs::path& path) {
  const auto bytes = read_regular_bytes(path);
  return bytes && looks_like_rtk_extension(*bytes);
}

// Checks both ways: a recorded original needs a matching backup, and a recorded absence needs
// neither a hash nor a backup entry.
bool rtk_original_backup_valid(const stdfs::path& extension, const RtkVundState& state) {
  const stdfs::path backup = rtk_vund_state_paths(extension).backup;
  if (state.original_present) return hash_matches(backup, state.original_sha256);
  return !state.original_sha256 && entry_absent(backup);
}

bool rtk_partial_snapshot_matches(const stdfs::path& extension, const RtkVundState& state) {
  // Unset differs from false: unset means no partial snapshot was taken and matches nothing, while
  // false records that the extension was absent.
  if (!state.partial_present) return false;
  if (*state.partial_present) return hash_matches(extension, state.partial_sha256);
  return !state.partial_sha256 && entry_absent(extension);
}

// True only while the set-up has changed nothing: extension and backup both carry the original's
// hash, or neither exists and no hash is recorded.
bool rtk_original_snapshot_matches(const stdfs::path& extension, const RtkVundState& state) {
  const stdfs::path backup = rtk_vund_state_paths(extension).backup;
  if (state.original_present) {
    return hash_matches(backup, state.original_sha256) && hash_matches(extension, state.original_sha256);
  }
  return !state.original_sha256 && entry_absent(backup) && entry_absent(extension);
}

bool rtk_current_snapshot_matches(const stdfs::path& extension, const RtkVundState& state) {
  if (state.status == "managed") return hash_matches(extension, state.managed_sha256);
  if (state.status == "partial") return rtk_partial_snapshot_matches(extension, state);
  if (state.status == "preparing") return rtk_original_snapshot_matches(extension, state);
  // Any other status matches nothing, which makes restore_checks refuse it.
  return false;
}

// The record must describe the files as they are now; after a failed set-up that means marking it
// "partial" first.
Status restore_rtk_vund_state(const stdfs::path& extension, const RtkVundState& state) {
  const RtkStatePaths paths = rtk_vund_state_paths(extension);
  TRYV(restore_checks(extension, state, paths));
  if (state.original_present) {
    // Read again after the checks; if the backup has gone since, this fails before the extension
    // is touched.
    const auto original = read_regular_bytes(paths.backup);
    if (!original) return fail(kBackupMissing);
    fs::WriteOptions options;
    // Taken before the write replaces the file; with no extension there now, no mode is passed.
    options.mode = current_mode(extension);
    TRYV_CONTEXT(fs::as_status(fs::write_atomic(extension, *original, options)),
                 "não foi possível restaurar a extensão Vund original: ");
  } else if (fs::exists(extension, fs::Links::refuse) && ::unlink(extension.c_str()) != 0) {
    return fail("não foi possível remover a extensão RTK criada pelo Tarvo: " + os_error(errno));
  }
  ::unlink(paths.backup.c_str());
  // From here on the extension is already back, so both failures below say that only the clearing
  // up fell short.
  constexpr std::string_view kNotCleared = "a configuração foi restaurada, mas não consegui limpar o estado RTK: ";
  // The record goes last, and its removal must succeed, while the backup's result is ignored, as
  // there is none when nothing was replaced.
  if (::unlink(paths.state.c_str()) != 0) return fail(std::string(kNotCleared) + os_error(errno));
  // The removals, the extension's among them, are answered as done only
  // once a power cut can no longer bring the record of a connection back.
  TRYV_CONTEXT(fs::fsync_dir(extension.parent_path()), kNotCleared);
  return {};
}

}  // namespace tarvo::optional_integrations
