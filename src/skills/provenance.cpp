/*
 * Reads and writes the record that an import leaves in a skill's folder. Both readers, by path and
 * by descriptor, pass their bounded read through one helper to the parser, so the same rules
 * decide whichever way the file was reached. The path writer only opens the folder and hands its
 * descriptor to the other writer. A reader gives none for every failure alike, while a writer says
 * what failed.
 */
#include "skills/provenance.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "registry/record.h"
#include "skills/source_documents.h"
#include "skills/text_rules.h"
#include "support/beneath.h"
#include "support/fd.h"
#include "support/fs.h"
#include "support/os_error.h"
#include "support/text.h"

namespace tarvo::skills {

namespace stdfs = std::filesystem;

namespace {

// Schema 1 is accepted without a tree hash, so a caller that needs one must test for it, as the
// rollback does. Any other number, such as 0 or 3, is refused.
bool acceptable(const SkillImportProvenance& r) {
  switch (r.schema) {
    case 1: return is_sha256_hex(r.sha256);
    case 2: return is_sha256_hex(r.sha256) && r.installed_tree_sha256 && is_sha256_hex(*r.installed_tree_sha256);
    default: return false;
  }
}

}  // namespace

std::optional<SkillImportProvenance> parse_skill_import_provenance(std::string_view bytes) {
  auto value = json::parse_json_strict(bytes);
  if (!value || !value->is_object()) return std::nullopt;
  auto record = kSkillImportProvenance.decode(*value);
  if (!record || !acceptable(*record)) return std::nullopt;
  return std::move(*record);
}

namespace {

std::optional<SkillImportProvenance> parsed_read(std::expected<fs::BoundedRead, fs::ReadError> read) {
  // A read that was cut off is dropped before parsing, so a file over the limit is never judged by
  // its first part.
  if (!read || read->truncated) return std::nullopt;
  return parse_skill_import_provenance(read->bytes);
}

}  // namespace

std::optional<SkillImportProvenance> read_skill_import_provenance(const stdfs::path& skill_folder) {
  return parsed_read(fs::read_bounded(skill_folder / kProvenanceFile, kMaxProvenanceBytes, fs::Links::refuse));
}

std::optional<SkillImportProvenance> read_skill_import_provenance_at(int folder_fd) {
  const std::string name(kProvenanceFile);
  return parsed_read(fs::read_bounded_at(folder_fd, name.c_str(), kMaxProvenanceBytes, fs::Links::refuse));
}

Status write_skill_import_provenance(const stdfs::path& skill_folder, const SkillImportProvenance& record) {
  const Fd folder(::open(skill_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return fail_with(kProvenanceUnwritten, errno);
  return write_skill_import_provenance_at(folder.get(), record);
}

Status write_skill_import_provenance_at(int folder_fd, const SkillImportProvenance& record, bool sync) {
  const std::string name(kProvenanceFile);
  const std::string temporary(kProvenanceTempFile);
  struct stat st;
  if (::fstatat(folder_fd, name.c_str(), &st, 0) == 0) return fail(kProvenanceExists);
  std::string bytes;
  try {
    bytes = json::dump_pretty(kSkillImportProvenance.encode(record));
  } catch (const std::exception& e) {
    return fail(std::string(kProvenanceUnprepared) + e.what());
  }
  // A record that no reading takes back would leave the skill looking as if
  // nothing had imported it.
  if (bytes.size() > kMaxProvenanceBytes) {
    return fail(std::string(kProvenanceUnprepared) + std::string(kProvenanceTooLarge));
  }
  // Whatever an earlier run or someone else left under the temporary name
  // (a link, a FIFO) is removed rather than written through or waited on.
  if (::unlinkat(folder_fd, temporary.c_str(), 0) != 0 && errno != ENOENT) {
    // A missing leftover is no error, but a folder under that name cannot be unlinked this way and
    // ends here.
    return fail_with(kProvenanceUnwritten, errno);
  }
  auto written = fs::write_atomic_at(folder_fd, name, bytes, {.temporary = temporary, .fsync = sync});
  if (!written) {
    // A failure at the replace step gets its own text, apart from one while the temporary file was
    // being made.
    const bool renaming = written.error().step == fs::WriteStep::replace;
    return fail(std::string(renaming ? kProvenanceUnfinished : kProvenanceUnwritten) + written.error().text());
  }
  return {};
}

std::string skill_import_source_name(const stdfs::path& source_folder) {
  // The folder is both where the search starts and what must lie in the repository: with `.git` in
  // /a/repo, /a/repo/skills/x gives "repo" but /a/repo/tools/x gives "x".
  const stdfs::path named = skill_source_repository_root(source_folder, source_folder).value_or(source_folder);
  const std::string name = named.filename().native();
  if (name.empty() || !text::is_valid_utf8(name)) return std::string(kLocalFolderSourceName);
  return name;
}

}  // namespace tarvo::skills
