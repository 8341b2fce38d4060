#include "skills/tree.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "skills/provenance.h"
#include "skills/skill_files.h"
#include "skills/text_rules.h"
#include "support/folder.h"
#include "support/fs.h"
#include "support/hash.h"
#include "support/os_error.h"
#include "support/process.h"
#include "support/text.h"

namespace tarvo::skills {

namespace {

namespace stdfs = std::filesystem;

// The walk's shared state: one stream digest and the four results.
class Walk {
 public:
  explicit Walk(bool keep_digests) : keep_digests_(keep_digests) {}

  Status visit_root(const stdfs::path& folder) {
    auto dir = fs::Folder::open(folder);
    if (!dir) return fail_with(kTreeFolderUnreadable, dir.error());
    return visit(*dir, "", 0);
  }

  SkillTreeInspection finish() {
    std::sort(out_.license_files.begin(), out_.license_files.end());
    out_.tree_sha256 = stream_.hex();
    return std::move(out_);
  }

 private:
  // Lists the whole folder before any entry is looked at, so a failure
  // ends the walk before the entries are hashed.
  static Result<std::vector<std::string>> entry_names(fs::Folder& dir) {
    auto entries = dir.entries();
    if (!entries) return fail_with(kTreeFileUnreadable, entries.error());
    std::vector<std::string> names;
    names.reserve(entries->size());
    for (auto& entry : *entries) names.push_back(std::move(entry.name));
    // std::string orders its bytes as unsigned, a prefix first.
    std::sort(names.begin(), names.end());
    return names;
  }

  Status visit(fs::Folder& dir, const std::string& prefix, int depth) {
    const int dir_fd = dir.fd();
    const auto names = TRY(entry_names(dir));
    for (const std::string& name : names) {
      if (depth == 0 && name == kProvenanceFile) continue;  // the record is not part of the skill
      struct stat st;
      if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return fail_with(kTreeEntryUninspectable, errno);
      }
      if (S_ISLNK(st.st_mode)) return fail(std::string(kTreeHasLink));
      const std::string raw = prefix + name;
      std::string relative = text::lossy_utf8(raw);
      std::replace(relative.begin(), relative.end(), '\\', '/');
      if (S_ISREG(st.st_mode)) {
        TRYV(add_file(dir_fd, name, relative, static_cast<uint64_t>(st.st_size)));
      } else if (S_ISDIR(st.st_mode)) {
        stream_.update("directory");
        stream_.update(std::string_view("\0", 1));
        stream_.update(relative);
        stream_.update(std::string_view("\0", 1));
        TRYV(visit_child(dir_fd, name, raw + "/", depth + 1));
      } else {
        return fail(std::string(kTreeUnsupportedEntry));
      }
    }
    return {};
  }

  Status visit_child(int parent_fd, const std::string& name, const std::string& prefix, int depth) {
    if (depth > kMaxTreeDepth) return fail(std::string(kTreeTooDeep));
    // Not followed: a folder swapped for a link since it was listed is a link.
    auto dir = fs::Folder::open_at(parent_fd, name.c_str(), fs::Links::refuse);
    if (!dir) {
      if (dir.error() == ELOOP) return fail(std::string(kTreeHasLink));
      return fail_with(kTreeFolderUnreadable, dir.error());
    }
    return visit(*dir, prefix, depth);
  }

  Status add_file(int dir_fd, const std::string& name, const std::string& relative, uint64_t size) {
    const uint64_t before = out_.total_size;
    out_.total_size = saturating_add(out_.total_size, size);
    ++files_;
    if (out_.total_size > kMaxTreeBytes || files_ > kMaxTreeFiles) return fail(std::string(kTreeOverLimits));
    const bool instruction_file = name == kSkillFile;
    if (instruction_file && size > kMaxSkillFileBytes) return fail(std::string(kSkillFileTooLarge));
    // Read at most what the limits still allow: a file that grew since it
    // was listed meets the same limits instead of being read past them.
    const uint64_t budget = kMaxTreeBytes - before;
    const uint64_t limit = instruction_file ? std::min(budget, kMaxSkillFileBytes) : budget;
    auto read = fs::read_bounded_at(dir_fd, name.c_str(), limit, fs::Links::refuse);
    if (!read) {
      const fs::ReadError& e = read.error();
      if (e.step == fs::ReadStep::open && e.err == ELOOP) return fail(std::string(kTreeHasLink));
      if (e.step == fs::ReadStep::not_regular && e.err != EISDIR) return fail(std::string(kTreeUnsupportedEntry));
      return fail(std::string(kTreeFileUnreadable) + e.text());
    }
    if (read->truncated) {
      return fail(std::string(instruction_file && limit == kMaxSkillFileBytes ? kSkillFileTooLarge : kTreeOverLimits));
    }
    const std::string& bytes = read->bytes;
    if (keep_digests_) out_.file_digests[relative] = hash::sha256_hex(bytes);
    stream_.update("file");
    stream_.update(std::string_view("\0", 1));
    stream_.update(relative);
    stream_.update(std::string_view("\0", 1));
    stream_.update(big_endian_u64(bytes.size()));
    stream_.update(bytes);
    if (is_license_file_name(text::lossy_utf8(name))) out_.license_files.push_back(relative);
    return {};
  }

  bool keep_digests_;
  hash::Sha256 stream_;
  SkillTreeInspection out_;
  uint64_t files_ = 0;
};

}  // namespace

bool is_license_file_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  if (lower == "notice") return true;
  return lower.size() >= 7 &&
         (lower.starts_with("license") || lower.starts_with("copying") || lower.starts_with("notice."));
}

Result<SkillTreeInspection> inspect_skill_tree_with_size(const stdfs::path& folder, FileDigests file_digests) {
  Walk walk(file_digests == FileDigests::keep);
  TRYV(walk.visit_root(folder));
  return walk.finish();
}

Result<SkillTreeSummary> inspect_skill_tree(const stdfs::path& folder) {
  Walk walk(false);
  TRYV(walk.visit_root(folder));
  SkillTreeInspection done = walk.finish();
  return SkillTreeSummary{std::move(done.tree_sha256), std::move(done.license_files)};
}

}  // namespace tarvo::skills
