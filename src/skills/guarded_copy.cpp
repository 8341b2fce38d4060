#include "skills/guarded_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

#include "skills/provenance.h"
#include "skills/skill_files.h"
#include "skills/source_documents.h"
#include "skills/text_rules.h"
#include "skills/tree.h"
#include "support/clock.h"
#include "support/fd.h"
#include "support/folder.h"
#include "support/fs.h"
#include "support/os_error.h"
#include "support/process.h"

namespace tarvo::skills {

namespace stdfs = std::filesystem;

namespace {

bool over_limits(const CopyCounters& c) { return c.bytes > kMaxTreeBytes || c.files > kMaxTreeFiles; }

// Copies at most `size` bytes (the size the limits were tested with), so a
// file that grows meanwhile cannot carry the copy past them; the re-hash of
// the destination then tells that the source changed.
Status copy_file_bytes(int from, int to, uint64_t size) {
  std::array<char, 128 * 1024> buffer;
  uint64_t left = size;
  while (left > 0) {
    const size_t want = left < buffer.size() ? static_cast<size_t>(left) : buffer.size();
    const ssize_t got = ::read(from, buffer.data(), want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    if (got == 0) break;
    TRYV(fs::write_all(to, std::string_view(buffer.data(), static_cast<size_t>(got))));
    left -= static_cast<uint64_t>(got);
  }
  return {};
}

Status copy_one_file(const stdfs::path& from, const stdfs::path& to, const struct stat& st) {
  Fd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!in) {
    if (errno == ELOOP) return fail(std::string(kTreeHasLink));
    return fail_with(kCopyFileUncopied, errno);
  }
  struct stat now;
  if (::fstat(in.get(), &now) != 0) return fail_with(kCopyFileUncopied, errno);
  if (!S_ISREG(now.st_mode)) return fail(std::string(kTreeUnsupportedEntry));
  // Only the permission bits travel: a setuid, setgid or sticky bit of a
  // source never reaches the skills folder.
  const mode_t mode = st.st_mode & 0777;
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!out) return fail_with(kCopyFileUncopied, errno);
  if (auto copied = copy_file_bytes(in.get(), out.get(), static_cast<uint64_t>(st.st_size)); !copied) {
    return fail(std::string(kCopyFileUncopied) + copied.error());
  }
  if (::fchmod(out.get(), mode) != 0) return fail_with(kCopyFileUncopied, errno);
  if (::close(out.release()) != 0) return fail_with(kCopyFileUncopied, errno);
  return {};
}

// Creates the document only where nothing is, writes it and reads it back.
Status write_document(const stdfs::path& path, const SkillSourceDocument& document) {
  {
    Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out) return fail_with(kCopyDocumentUncreated, errno);
    if (auto written = fs::write_all(out.get(), document.content); !written) {
      return fail(std::string(kCopyDocumentUnwritten) + written.error());
    }
    if (::close(out.release()) != 0) return fail_with(kCopyDocumentUnwritten, errno);
  }
  auto back = fs::read_bounded(path, document.content.size(), fs::Links::refuse);
  if (!back) return fail(std::string(kCopyDocumentUnverified) + back.error().text());
  if (back->truncated || back->bytes != document.content) return fail(std::string(kCopyDocumentChanged));
  return {};
}

uint64_t unix_seconds() {
  const int64_t ms = system_clock().now_ms();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms / 1000);
}

Status copy_and_record(const stdfs::path& source_skill, const stdfs::path& source_root, const stdfs::path& destination,
                       std::string_view source_name, const std::optional<std::string>& expected_sha256,
                       const std::optional<SkillPackDetails>& pack) {
  const SkillTreeInspection source_tree = TRY(inspect_skill_tree_with_size(source_skill, FileDigests::skip));
  const auto documents = read_inherited_skill_source_documents(source_skill, source_root, source_tree.license_files);
  const std::string payload = hash_skill_import_payload(source_tree.tree_sha256, documents);
  if (expected_sha256 && ascii_lower(*expected_sha256) != payload) return fail(std::string(kCopyChangedSincePreview));

  CopyCounters counters;
  TRYV(copy_skill_tree(source_skill, destination, 0, counters));
  const SkillTreeSummary landed = TRY(inspect_skill_tree(destination));
  if (landed.tree_sha256 != source_tree.tree_sha256) return fail(std::string(kCopyChangedDuringCopy));

  for (const SkillSourceDocument& document : documents) {
    counters.files += 1;
    counters.bytes = saturating_add(counters.bytes, document.content.size());
    if (over_limits(counters)) return fail(std::string(kCopyDocumentsOverLimits));
    TRYV(write_document(destination / document.file_name, document));
  }

  SkillImportProvenance record;
  record.schema = kProvenanceSchema;
  record.sha256 = payload;
  record.source_name = std::string(source_name);
  record.imported_at_unix = unix_seconds();
  record.license_files = skill_license_files_with_source_documents(source_tree.license_files, documents);
  record.pack = pack;
  // Nothing was added since the landed tree was hashed when the skill
  // inherits no document.
  record.installed_tree_sha256 =
      documents.empty() ? landed.tree_sha256 : TRY(inspect_skill_tree(destination)).tree_sha256;
  return write_skill_import_provenance(destination, record);
}

}  // namespace

Status copy_skill_tree(const stdfs::path& source, const stdfs::path& destination, int depth, CopyCounters& counters) {
  if (depth > kMaxTreeDepth) return fail(std::string(kTreeTooDeep));
  std::error_code ec;
  stdfs::create_directories(destination, ec);
  if (ec) return fail(std::string(kCopyFolderUncreated) + os_error(ec.value()));
  // The skill root may be reached through a link (the walk allows it);
  // nothing below it may.
  auto dir = fs::Folder::open(source, depth > 0 ? fs::Links::refuse : fs::Links::follow);
  if (!dir) {
    if (dir.error() == ELOOP || dir.error() == ENOTDIR) return fail(std::string(kTreeHasLink));
    return fail_with(kTreeFolderUnreadable, dir.error());
  }
  while (true) {
    auto item = dir->next();
    if (!item) return fail_with(kTreeFileUnreadable, item.error());
    if (!*item) break;
    const std::string& name = (*item)->name;
    if (depth == 0 && name == kProvenanceFile) continue;  // a source's own record is never copied
    const auto status = dir->status(**item);
    if (!status) return fail_with(kTreeEntryUninspectable, status.error());
    const struct stat& st = *status;
    if (S_ISLNK(st.st_mode)) return fail(std::string(kTreeHasLink));
    if (S_ISREG(st.st_mode)) {
      counters.bytes = saturating_add(counters.bytes, static_cast<uint64_t>(st.st_size));
      counters.files += 1;
      if (over_limits(counters)) return fail(std::string(kTreeOverLimits));
      if (name == kSkillFile && static_cast<uint64_t>(st.st_size) > kMaxSkillFileBytes) {
        return fail(std::string(kSkillFileTooLarge));
      }
      TRYV(copy_one_file(source / name, destination / name, st));
    } else if (S_ISDIR(st.st_mode)) {
      TRYV(copy_skill_tree(source / name, destination / name, depth + 1, counters));
    } else {
      return fail(std::string(kTreeUnsupportedEntry));
    }
  }
  return {};
}

Status copy_and_record_skill(const stdfs::path& source_skill, const stdfs::path& source_root,
                             const stdfs::path& destination, std::string_view source_name,
                             const std::optional<std::string>& expected_sha256,
                             const std::optional<SkillPackDetails>& pack) {
  // The destination is made here, alone, so that what the failure path
  // removes is only ever a folder this call created: something that took
  // the name meanwhile (a folder, a dangling link) is left alone.
  std::error_code ec;
  stdfs::create_directories(destination.parent_path(), ec);
  if (ec) return fail(std::string(kCopyFolderUncreated) + os_error(ec.value()));
  if (::mkdir(destination.c_str(), 0777) != 0) return fail_with(kCopyFolderUncreated, errno);
  auto done = copy_and_record(source_skill, source_root, destination, source_name, expected_sha256, pack);
  if (!done) {
    stdfs::remove_all(destination, ec);
  }
  return done;
}

}  // namespace tarvo::skills
