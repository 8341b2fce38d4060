/*
 * Keeps a small text record of the rollback names an update borrows, so that an update stopped
 * halfway can be undone later. The record is written before the renames, which lets a later run
 * read it back, compare the folders now at those names with the recorded device and inode, and
 * return the older copy to the rollback name. Reading is strict: one record that does not parse
 * fails the whole read before anything moves. Records go only after every entry is settled, so a
 * settlement that fails can be run again from the same records.
 */
#include "skills/update_record.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>

#include "skills/backups.h"
#include "support/beneath.h"
#include "support/folder.h"
#include "support/fs.h"
#include "support/hash.h"
#include "support/os_error.h"

namespace tarvo::skills {

namespace {

constexpr std::string_view kHeader = "tarvo skill update 1\n";
constexpr std::string_view kEnd = "end\n";
// A request updates at most as many skills as a pack holds; far above that.
constexpr uint64_t kMaxRecordBytes = 4 * 1024 * 1024;

// Inverse of the hex that write_update_record puts out. from_chars stops at the first character
// that is no hex digit, so for "4g" it reads 4 without an error; comparing `end` with the full
// pair is what refuses it.
std::optional<std::string> record_bytes(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    if (ec != std::errc() || end != hex.data() + i + 2) return std::nullopt;
    bytes.push_back(static_cast<char>(value));
  }
  return bytes;
}

// Accepts only a field that is a number from end to end: trailing characters, an empty field and a
// value too large for T all give nullopt.
template <class T>
std::optional<T> record_number(std::string_view text) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A name one step below the backup root, beginning with `prefix` (a held
// name may be longer than a name can be: its rename then fails).
bool record_name_ok(std::string_view name, std::string_view prefix) {
  // A name that is the bare prefix is refused. The NUL check matters because the names reach the
  // system calls through c_str(), where a NUL would cut them to a different name.
  return name.size() > prefix.size() && name.size() <= PATH_MAX && name.starts_with(prefix) &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// One line: the three names in hex, the device and the inode.
std::optional<UpdateRecordEntry> record_line_of(std::string_view line, std::string_view folder_digest) {
  std::vector<std::string_view> fields;
  // `<=` lets a trailing space yield one last empty field: "a " gives "a" and "", so a line with a
  // stray space at its end has six fields and is refused.
  for (size_t start = 0; start <= line.size();) {
    const size_t space = std::min(line.find(' ', start), line.size());
    fields.push_back(line.substr(start, space - start));
    start = space + 1;
  }
  if (fields.size() != 5) return std::nullopt;
  auto rollback = record_bytes(fields[0]);
  auto stage = record_bytes(fields[1]);
  auto set_aside = record_bytes(fields[2]);
  const auto dev = record_number<dev_t>(fields[3]);
  const auto ino = record_number<ino_t>(fields[4]);
  if (!rollback || !stage || !set_aside || !dev || !ino) return std::nullopt;
  // Ties the rollback name to this skills folder, so a record cannot make the settling move
  // another folder's rollback copy.
  const std::string own = std::string(folder_digest) + "-";
  if (!record_name_ok(*rollback, own) || !rollback->ends_with(".previous") ||
      !record_name_ok(*stage, kUpdateStagingPrefix) || !record_name_ok(*set_aside, kSetAsidePrefix)) {
    return std::nullopt;
  }
  return UpdateRecordEntry{std::move(*rollback), std::move(*stage), std::move(*set_aside), *dev, *ino};
}

std::optional<std::vector<UpdateRecordEntry>> parse_update_record(std::string_view text,
                                                                  std::string_view folder_digest) {
  // The end line shows that the text was not cut short. Header and end line cannot overlap, so
  // both removals below stay within the text. With nothing between them the record is valid and
  // has no entries.
  if (!text.starts_with(kHeader) || !text.ends_with(kEnd)) return std::nullopt;
  text.remove_prefix(kHeader.size());
  text.remove_suffix(kEnd.size());
  std::vector<UpdateRecordEntry> entries;
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    if (newline == std::string_view::npos) return std::nullopt;
    auto entry = record_line_of(text.substr(0, newline), folder_digest);
    if (!entry) return std::nullopt;
    entries.push_back(std::move(*entry));
    text.remove_prefix(newline + 1);
  }
  return entries;
}

struct RecordedAt {
  bool present = false;
  bool same = false;  // a folder, the incoming version's
};

RecordedAt recorded_at(int backups, const std::string& name, const UpdateRecordEntry& entry) {
  struct stat st;
  // Only ENOENT counts as absent. After another error the name is reported as present but not the
  // incoming version, so settle_recorded does not rename an older copy onto a name it could not
  // inspect.
  if (::fstatat(backups, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {errno != ENOENT, false};
  return {true, S_ISDIR(st.st_mode) && st.st_dev == entry.dev && st.st_ino == entry.ino};
}

// The rollback copy as it was before the update: the incoming version
// taken out of its name (through a staging name, removed), the older copy
// back from where the update held it. 0 or the errno; whether it moved.
int settle_recorded(int backups, const UpdateRecordEntry& entry, bool& moved) {
  // A rename keeps device and inode, so they still identify the incoming version. Once the
  // update's swap is done, this name holds the formerly installed version instead, and it is left
  // alone.
  if (recorded_at(backups, entry.rollback, entry).same) {
    const std::string discarded = std::string(kUpdateStagingPrefix) + backup_run_token();
    // Renamed before it is removed, so a stop during the removal leaves a partial tree under a
    // staging name and not under the rollback name.
    if (const int err = move_entry(backups, entry.rollback, backups, discarded)) return err;
    fs::remove_tree_at(backups, discarded.c_str());
    moved = true;
  }
  if (recorded_at(backups, entry.rollback, entry).present) return 0;
  for (const std::string* held : {&entry.stage, &entry.set_aside}) {
    const RecordedAt found = recorded_at(backups, *held, entry);
    // Say the update set the older copy aside and stopped there: the stage still holds the
    // incoming version and is skipped, and the copy at `set_aside` is taken.
    if (!found.present || found.same) continue;
    if (const int err = move_entry(backups, *held, backups, entry.rollback)) return err;
    moved = true;
    return 0;
  }
  return 0;
}

}  // namespace

// Makes the checks of settle_recorded in the same order, moving nothing: true while the incoming
// version holds the rollback name, or that name is free and an older copy waits elsewhere.
bool update_record_pending(int backups, const UpdateRecordEntry& entry) {
  if (recorded_at(backups, entry.rollback, entry).same) return true;
  if (recorded_at(backups, entry.rollback, entry).present) return false;
  const RecordedAt stage = recorded_at(backups, entry.stage, entry);
  return (stage.present && !stage.same) || recorded_at(backups, entry.set_aside, entry).present;
}

Result<std::string> write_update_record(int backups, std::string_view folder_digest,
                                        const std::vector<UpdateRecordEntry>& entries, bool sync) {
  std::string text(kHeader);
  for (const UpdateRecordEntry& entry : entries) {
    // Hex keeps spaces and newlines in a name from splitting the line: "a b" becomes 612062, a
    // single field.
    text += hash::to_hex(entry.rollback) + " " + hash::to_hex(entry.stage) + " " + hash::to_hex(entry.set_aside) +
            " " + std::to_string(entry.dev) + " " + std::to_string(entry.ino) + "\n";
  }
  text += kEnd;
  const std::string name = std::string(kUpdateRecordPrefix) + std::string(folder_digest) + "-" + backup_run_token();
  // Its staging name is one the leftover clean-up removes.
  fs::AtomicAtOptions options{.mode = 0600, .temporary = std::string(kImportStagingPrefix) + backup_run_token(),
                              .fsync = sync};
  if (auto written = fs::write_atomic_at(backups, name, text, options); !written) {
    // The record can have its name although the write failed; left there, it would be settled for
    // an update whose caller was told it had no record.
    if (written.error().in_place) remove_update_record(backups, name);
    return fail(std::string(kUpdateRecordUnwritten) + written.error().text());
  }
  return name;
}

void remove_update_record(int backups, const std::string& name) { (void)::unlinkat(backups, name.c_str(), 0); }

// The '-' ends the digest, so digest "ab" does not match a name that goes on with "abc-". The size
// check comes first to keep the index in range.
bool is_update_record(std::string_view name, std::string_view folder_digest) {
  return name.starts_with(kUpdateRecordPrefix) && name.substr(kUpdateRecordPrefix.size()).starts_with(folder_digest) &&
         name.size() > kUpdateRecordPrefix.size() + folder_digest.size() &&
         name[kUpdateRecordPrefix.size() + folder_digest.size()] == '-';
}

Result<std::vector<UpdateRecord>> read_update_records(int backups, std::string_view folder_digest,
                                                     const std::string& root_text) {
  auto listing = fs::Folder::open_at(backups, ".", fs::Links::refuse);
  if (!listing) return fail_with(kUpdateRecordUnsettled, listing.error());
  const auto names = listing->entries();
  if (!names) return fail_with(kUpdateRecordUnsettled, names.error());
  std::vector<UpdateRecord> records;
  for (const fs::FolderEntry& found : *names) {
    if (!is_update_record(found.name, folder_digest)) continue;
    const auto text = fs::read_bounded_at(backups, found.name.c_str(), kMaxRecordBytes, fs::Links::refuse);
    // A file longer than the limit is treated as damaged, not parsed in part.
    auto entries = text && !text->truncated ? parse_update_record(text->bytes, folder_digest) : std::nullopt;
    if (!entries) return fail(std::string(kUpdateRecordDamaged) + root_text + " (" + found.name + ")");
    records.push_back({found.name, std::move(*entries)});
  }
  return records;
}

Result<bool> settle_update_records(int backups, const std::vector<UpdateRecord>& records) {
  bool moved = false;
  for (const UpdateRecord& record : records) {
    for (const UpdateRecordEntry& entry : record.entries) {
      if (const int err = settle_recorded(backups, entry, moved)) return fail_with(kUpdateRecordUnsettled, err);
    }
  }
  // The moves must be on the disk before the records go: otherwise a power cut could undo a rename
  // with no record left to repeat it.
  if (moved) {
    if (const int err = fs::sync_folder_at(backups)) return fail_with(kUpdateRecordUnsettled, err);
  }
  for (const UpdateRecord& record : records) remove_update_record(backups, record.name);
  return moved;
}

}  // namespace tarvo::skills
