/*
 * Keeps an update on disk between its download and its installation. The record leads the way:
 * read_record parses it, artifact_path checks it and derives the installer's path, and verify_file
 * compares that file with the record's notice. write_record replaces the record atomically, and
 * cleanup_cache clears what interrupted work left behind. The lock belongs to an open descriptor,
 * so it lasts as long as the Lease object that cache_lease returns.
 */
#include "app_updater/cache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/fs.h"
#include "support/hash.h"
#include "support/os_error.h"
#include "support/text.h"

namespace tarvo::app_updater {

namespace {

constexpr std::string_view kFolderName = "verified-updates";
constexpr std::string_view kLockName = ".updater.lock";
constexpr std::string_view kRecordName = "record.json";
constexpr size_t kHashChunk = 65536;

// A UUID-named installer or partial download other than `spare`, or a
// record-UUID.tmp left by a record write.
bool is_stale(const std::string& name, const std::optional<std::string>& spare) {
  // The last dot splits the name. Since a UUID is required in the stem, "record.json",
  // ".updater.lock" and a file like "notes.dmg" are not stale.
  const size_t dot = name.rfind('.');
  if (!text::is_valid_utf8(name) || dot == std::string::npos) return false;
  const std::string_view stem = std::string_view(name).substr(0, dot);
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  if (extension == "dmg" || extension == "exe" || extension == "partial") {
    // The spare id protects its files under all three extensions, so a partial download of that id
    // stays as well.
    return hash::parse_uuid(stem).has_value() && !(spare && stem == *spare);
  }
  if (extension == "tmp") {
    // The prefix is 7 characters long; for a stem of just "record-", substr(7) is still in range
    // and gives an empty text.
    return stem.size() > 6 && stem.starts_with("record-") && hash::parse_uuid(stem.substr(7)).has_value();
  }
  return false;
}

}  // namespace

Result<stdfs::path> directory(const AppHandle& app) { return TRY(app.paths().cache()) / kFolderName; }

Result<Lease> cache_lease(const stdfs::path& folder) {
  // O_CREAT makes the lock file but not its folder, so the folder has to come first.
  TRYV(fs::make_dirs(folder));
  // A link at the name is refused: opening through it would make or lock a
  // file wherever it leads.
  Lease lease(::open((folder / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!lease) return fail(os_error(errno));
  // Bound to this open file: a second open in this process is refused too.
  if (::flock(lease.get(), LOCK_EX | LOCK_NB) != 0) return fail(kLeaseHeld);
  return lease;
}

Result<std::optional<Record>> read_record(const stdfs::path& folder) {
  // The cache writes a regular file there: a link is not followed, and it,
  // a FIFO or a folder is no record.
  auto read = fs::read_bounded(folder / kRecordName, kRecordLimit, fs::Links::refuse);
  if (!read) {
    const fs::ReadError& error = read.error();
    if (error.absent()) return std::optional<Record>();
    // Opening a symbolic link with links refused fails with ELOOP, so that error means a bad
    // record here and not a system fault.
    if (error.step == fs::ReadStep::not_regular || (error.step == fs::ReadStep::open && error.err == ELOOP)) {
      return fail(kRecordInvalid);
    }
    return fail(error.text());
  }
  // Tested before parsing, since a cut text would otherwise be reported as invalid instead of too
  // large.
  if (read->truncated) return fail(kRecordTooLarge);
  const std::string& bytes = read->bytes;
  auto invalid = [] { return fail(kRecordInvalid); };
  auto value = json::parse_json_strict(bytes);
  if (!value || !value->is_object()) return invalid();
  const auto id = value->find("id");
  const auto notice = value->find("notice");
  const auto scheduled = value->find("scheduled");
  // All three keys must be present, even "scheduled", which has a default in the struct. For
  // "notice" presence is enough here, because from_json judges its content.
  if (id == value->end() || !id->is_string() || notice == value->end() || scheduled == value->end() ||
      !scheduled->is_boolean()) {
    return invalid();
  }
  auto parsed = UpdateNotice::from_json(*notice);
  if (!parsed) return invalid();
  return std::optional<Record>(Record{id->get<std::string>(), std::move(*parsed), scheduled->get<bool>()});
}

Status set_aside_record(const stdfs::path& folder) {
  return fs::as_status(fs::set_aside_damaged(folder / kRecordName));
}

Status write_record(const stdfs::path& folder, const Record& record) {
  TRYV(fs::make_dirs(folder));
  std::string text;
  try {
    // Encoding may throw; the exception becomes an error text before the existing record is
    // touched.
    text = json::dump_compact(kRecord.encode(record));
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  // The temporary file sits in the same folder because a rename is atomic only within one file
  // system. Its name has the form is_stale recognises, so cleanup_cache removes one left by an
  // interrupted write.
  const fs::WriteOptions options{
      .fsync = true, .create_mode = 0666, .temporary = folder / ("record-" + hash::uuid_v4() + ".tmp")};
  return fs::as_status(fs::write_atomic(folder / kRecordName, text, options));
}

Result<stdfs::path> artifact_path(const stdfs::path& folder, const Record& record, const UpdaterConfig& config) {
  const Platform* target = config.platform_key ? platform(*config.platform_key) : nullptr;
  // The id becomes part of a file name, so it must be a UUID: that rules out separators and "..",
  // and matches the names cleanup_cache looks for.
  if (!hash::parse_uuid(record.id) || !config.platform_key || record.notice.platform != *config.platform_key ||
      !target || !version(record.notice.version) || !is_sha256_hex(record.notice.sha256)) {
    return fail(kRecordInvalid);
  }
  TRYV(official_url(config.official_host, record.notice.installer_url));
  return folder / (record.id + "." + std::string(target->extension));
}

Status verify_file(const stdfs::path& path, const UpdateNotice& notice) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fail(os_error(errno));
  const auto size = static_cast<uint64_t>(st.st_size);
  // Checked before hashing, so a file of the wrong length is not read at all. A link or folder
  // also answers kSizeMismatch, and a notice without a byte count is held only to the general
  // limits.
  if (!S_ISREG(st.st_mode) || size < 1 || size > kMaxInstallerBytes || (notice.bytes && *notice.bytes != size)) {
    return fail(kSizeMismatch);
  }
  // Non-blocking: whatever replaced the checked file meanwhile is not waited on.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  if (!fd) return fail(os_error(errno));
  hash::Sha256 digest;
  std::string buf(kHashChunk, '\0');
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf.data(), buf.size());
    if (n < 0) {
      // A read interrupted by a signal has consumed nothing and is simply repeated.
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    if (n == 0) break;
    digest.update(std::string_view(buf.data(), static_cast<size_t>(n)));
  }
  if (digest.hex() != notice.sha256) return fail(kDigestMismatch);
  return {};
}

Status cleanup_cache(const stdfs::path& folder, const std::optional<std::string>& spare) {
  std::error_code ec;
  stdfs::directory_iterator it(folder, ec);
  // A folder that does not exist is a failure too, not an empty cache.
  if (ec) return fail(os_error(ec));
  while (it != stdfs::directory_iterator()) {
    const auto type = it->symlink_status(ec).type();  // the entry's own type: links are not followed
    if (ec) return fail(os_error(ec));
    // remove() returns false without an error when the file is already gone; only a set error code
    // stops the cleanup.
    if (type == stdfs::file_type::regular && is_stale(it->path().filename().string(), spare) &&
        !stdfs::remove(it->path(), ec) && ec) {
      return fail(os_error(ec));
    }
    it.increment(ec);
    if (ec) return fail(os_error(ec));
  }
  return {};
}

}  // namespace tarvo::app_updater
