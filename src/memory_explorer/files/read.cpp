/*
 * Reads one memory file chosen by project identifier and relative path. The path is checked as
 * text, then against the disk, and the file is finally opened from its canonical path with the
 * checks on type and size made again, because the disk may change between a check and the open.
 * The early checks give the caller a precise reason; the last ones decide what is really read.
 */
#include <sys/stat.h>

#include "memory_explorer/database.h"
#include "memory_explorer/fail_text.h"
#include "memory_explorer/files/files.h"
#include "memory_explorer/paths/paths.h"
#include "support/fs.h"
#include "support/text.h"

namespace tarvo::memory_explorer {

namespace {

std::string with_slashes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

}  // namespace

// Walks to the parent folder and opens the last name inside it, so the bytes come from the file
// reached through that handle.
Result<std::string> read_memory_file_text(const stdfs::path& canonical_target) {
  // The checks before this looked at names; a link or FIFO put in place of
  // the file, or a link in place of a folder on its way, since then is
  // refused here: the canonical path holds no link, and none is followed.
  auto folder = fs::open_canonical_folder(canonical_target.parent_path());
  if (!folder) return err(texts::kFileNotAccessible);
  auto read =
      fs::read_bounded_at(folder->get(), canonical_target.filename().c_str(), kMaxMemoryFileBytes, fs::Links::refuse);
  if (!read) {
    // Failing to open and failing to inspect share one text; a wrong file type and a broken read
    // each have their own.
    switch (read.error().step) {
      case fs::ReadStep::open:
      case fs::ReadStep::inspect: return err(texts::kFileNotAccessible);
      case fs::ReadStep::not_regular: return err(texts::kFileNotRegular);
      case fs::ReadStep::read: return err(texts::kFileReadFailed);
    }
  }
  // Either sign of excess refuses the file, so a cut-off text is never returned as if it were
  // whole.
  if (read->size > kMaxMemoryFileBytes || read->truncated) return err(texts::kFileTooLarge);
  if (!text::is_valid_utf8(read->bytes)) return err(texts::kFileNotUtf8);
  return std::move(read->bytes);
}

// `relative` builds the path on disk, while `relative_path` is only echoed in the result, with
// forward slashes.
Result<MemoryFileContent> read_memory_file_in(const VundMemorySource& source, std::string_view cwd,
                                              std::string_view relative_path, const stdfs::path& relative) {
  const auto project_folder = TRY(project_memory_root(source.memories_dir, cwd));
  const auto folder = TRY(safe_memory_root(source.memories_root, source.memories_dir, project_folder));
  const stdfs::path target = folder / relative;
  // Comes before the inspection below, which would not notice a link among the folders leading to
  // the file.
  TRYV(validate_no_symlink_path(folder, target));

  struct stat info {};
  if (lstat_exact(target, info) != 0) return err(texts::kMemoryFileMissing);
  if (!S_ISREG(info.st_mode)) return err(texts::kFileNotRegular);
  // Refuses a large file before it is opened; the reader repeats the limit in case the file grows
  // meanwhile.
  if (static_cast<uint64_t>(info.st_size) > kMaxMemoryFileBytes) return err(texts::kFileTooLarge);
  const auto canonical = fs::canonicalize(target);
  if (!canonical) return err(texts::kFileNotAccessible);
  // `folder` comes from safe_memory_root and is compared with the resolved target, so a path that
  // resolves elsewhere is refused.
  if (!path_begins_with(*canonical, folder)) return err(texts::kFileOutsideProject);

  MemoryFileContent content;
  content.content = TRY(read_memory_file_text(*canonical));
  content.relative_path = with_slashes(relative_path);
  content.size_bytes = static_cast<uint64_t>(info.st_size);
  return content;
}

Result<MemoryFileContent> read_memory_file_blocking(const std::optional<std::string>& binary,
                                                    std::string_view project_id, std::string_view relative_path) {
  // Checked first, so a malformed path fails without the source being resolved or the database
  // opened.
  const auto relative = TRY(validate_relative_memory_path(relative_path));
  const auto source = TRY(active_source(binary));
  auto db = TRY(open_memory_db(source));
  const auto cwd = TRY(project_for_id(db, project_id));
  db.close();
  return read_memory_file_in(source, cwd, relative_path, relative);
}

}  // namespace tarvo::memory_explorer
