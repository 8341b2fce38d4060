#include "skills/guarded_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "skills/provenance.h"
#include "skills/text_rules.h"
#include "skills/tree_walk.h"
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

// Creates the document only where nothing is, writes it and reads it back;
// its sync waits in `barrier`.
Status write_document(int folder_fd, const SkillSourceDocument& document, CopyBarrier& barrier) {
  const char* name = document.file_name.c_str();
  {
    Fd out(::openat(folder_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out) return fail_with(kCopyDocumentUncreated, errno);
    if (auto written = fs::write_all(out.get(), document.content); !written) {
      return fail(std::string(kCopyDocumentUnwritten) + written.error());
    }
    TRYV(barrier.keep(std::move(out), false, kCopyDocumentUnwritten));
  }
  auto back = fs::read_bounded_at(folder_fd, name, document.content.size(), fs::Links::refuse);
  if (!back) return fail(std::string(kCopyDocumentUnverified) + back.error().text());
  if (back->truncated || back->bytes != document.content) return fail(kCopyDocumentChanged);
  return {};
}

uint64_t unix_seconds() {
  const int64_t ms = system_clock().now_ms();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms / 1000);
}

// The source must have held still while it was copied: every entry keeps
// the stamp it had when it was read, or else (stamps too recent to vouch,
// or any of them moved) a second reading hashes as the copy did.
Status confirm_source_held_still(const stdfs::path& source_skill, const WalkResult& copied, const TreeStamps& stamps) {
  if (stamps.unchanged(source_skill)) return {};
  auto again = inspect_skill_tree(source_skill);
  if (!again || again->tree_sha256 != copied.inspection.tree_sha256) return fail(kCopyChangedDuringCopy);
  return {};
}

Status add_documents(int folder_fd, const WalkResult& copied, CopyBarrier& barrier) {
  CopyCounters counters{copied.inspection.total_size, copied.files};
  for (const SkillSourceDocument& document : copied.documents) {
    counters.files += 1;
    counters.bytes = saturating_add(counters.bytes, document.content.size());
    if (over_limits(counters)) return fail(kCopyDocumentsOverLimits);
    TRYV(write_document(folder_fd, document, barrier));
  }
  return {};
}

Status copy_and_record(const stdfs::path& source_skill, const stdfs::path& source_root, const CopyDestination& destination,
                       std::string_view source_name, const std::optional<std::string>& expected_sha256,
                       const std::optional<SkillPackDetails>& pack, const CopyContext& context) {
  std::optional<InheritedDocuments> own_documents;
  InheritedDocuments& documents = context.documents ? *context.documents : own_documents.emplace(source_root);
  const Fd out(::openat(destination.folder_fd, destination.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!out) return fail_with(kCopyFolderUncreated, errno);

  TreeStamps stamps;
  CopyBarrier barrier(context.syncs);
  WalkOptions options{.stamps = &stamps, .destination = out.get(), .barrier = &barrier};
  options.documents = [&](const std::vector<std::string>& top_level) {
    return documents.for_skill(source_skill, top_level);
  };
  const WalkResult copied = TRY(walk_skill_tree(source_skill, std::move(options)));
  TRYV(confirm_source_held_still(source_skill, copied, stamps));
  const std::string payload = hash_skill_import_payload(copied.inspection.tree_sha256, copied.documents);
  if (expected_sha256 && ascii_lower(*expected_sha256) != payload) return fail(kCopyChangedSincePreview);
  // What the copy read is what the check at the end of the request finds,
  // unless the stamps moved since.
  remember_skill_tree(source_skill, copied.inspection, std::move(stamps));
  TRYV(add_documents(out.get(), copied, barrier));
  // Every file and folder of the copy on the disk, in one barrier, before
  // the record that completes it is written (and before any caller puts
  // the copy in place). The record's own write syncs the top folder again,
  // with the documents' entries in it. A caller that syncs the file system
  // does so after the record too, before the copy is put in place.
  TRYV(barrier.sync());

  SkillImportProvenance record;
  record.schema = kProvenanceSchema;
  record.sha256 = payload;
  record.source_name = std::string(source_name);
  record.imported_at_unix = unix_seconds();
  record.license_files = skill_license_files_with_source_documents(copied.inspection.license_files, copied.documents);
  record.pack = pack;
  // The copy holds the bytes that were hashed, and the documents were read
  // back as written: the installed tree's hash needs no further reading.
  record.installed_tree_sha256 = copied.with_documents_sha256;
  return write_skill_import_provenance_at(out.get(), record, context.syncs == CopySync::own);
}

}  // namespace

Status copy_skill_tree(const stdfs::path& source, const stdfs::path& destination, int depth, CopyCounters& counters) {
  if (depth > kMaxTreeDepth) return fail(kTreeTooDeep);
  TRYV_CONTEXT(fs::make_dirs(destination), kCopyFolderUncreated);
  const Fd out(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!out) return fail_with(kCopyFolderUncreated, errno);
  const WalkResult copied = TRY(walk_skill_tree(source, {.destination = out.get(),
                                                         .first_depth = depth,
                                                         .files_before = counters.files,
                                                         .bytes_before = counters.bytes}));
  counters = {copied.inspection.total_size, copied.files};
  return {};
}

Status copy_and_record_skill(const stdfs::path& source_skill, const stdfs::path& source_root,
                             const CopyDestination& destination, std::string_view source_name,
                             const std::optional<std::string>& expected_sha256,
                             const std::optional<SkillPackDetails>& pack, const CopyContext& context) {
  // The destination is made here, alone, so that what the failure path
  // removes is only ever a folder this call created: something that took
  // the name meanwhile (a folder, a dangling link) is left alone.
  if (::mkdirat(destination.folder_fd, destination.name.c_str(), 0777) != 0) {
    return fail_with(kCopyFolderUncreated, errno);
  }
  auto done = copy_and_record(source_skill, source_root, destination, source_name, expected_sha256, pack, context);
  if (!done) fs::remove_tree_at(destination.folder_fd, destination.name.c_str());
  return done;
}

Status copy_and_record_skill(const stdfs::path& source_skill, const stdfs::path& source_root,
                             const stdfs::path& destination, std::string_view source_name,
                             const std::optional<std::string>& expected_sha256,
                             const std::optional<SkillPackDetails>& pack, const CopyContext& context) {
  TRYV_CONTEXT(fs::make_dirs(destination.parent_path()), kCopyFolderUncreated);
  const Fd parent(::open(destination.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!parent) return fail_with(kCopyFolderUncreated, errno);
  return copy_and_record_skill(source_skill, source_root, {parent.get(), destination.filename().native()}, source_name,
                               expected_sha256, pack, context);
}

}  // namespace tarvo::skills
