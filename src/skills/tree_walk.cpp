#include "skills/tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

#include "skills/guarded_copy.h"
#include "skills/provenance.h"
#include "skills/skill_files.h"
#include "skills/text_rules.h"
#include "support/fd.h"
#include "support/fs.h"
#include "support/hash.h"
#include "support/os_error.h"
#include "support/process.h"
#include "support/text.h"

namespace tarvo::skills {

namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view kZero("\0", 1);

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// A listed name and the type the listing gave (DT_UNKNOWN where the file
// system gives none).
struct Listed {
  std::string name;
  unsigned char type = DT_UNKNOWN;
  bool operator<(const Listed& other) const { return name < other.name; }
};

// The text a tree record carries for a raw relative path.
std::string relative_text(const std::string& raw) {
  std::string relative = text::lossy_utf8(raw);
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return relative;
}

// Reads at most limit + 1 bytes into `into`, answering whether there were
// more than `limit`. `size` is the size the open file reported: a first
// read that ends exactly there, one byte short of what was asked, is taken
// for the end (the file system said so twice); any other short read goes
// on until the file says it ended.
Result<bool> read_at_most(int fd, uint64_t limit, uint64_t size, std::string& into) {
  const uint64_t want = limit + 1;
  into.resize(static_cast<size_t>(std::min<uint64_t>({want, size + 1, uint64_t{1} << 26})));
  size_t got = 0;
  bool first = true;
  while (got < want) {
    if (got == into.size()) into.resize(static_cast<size_t>(std::min<uint64_t>(want, uint64_t{got} * 2 + 65536)));
    const size_t asked = into.size() - got;
    const ssize_t n = ::read(fd, into.data() + got, asked);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::string(kTreeFileUnreadable) + fs::ReadError{fs::ReadStep::read, errno}.text());
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
    if (first && size > 0 && got == size && asked == size + 1) break;
    first = false;
  }
  into.resize(got);
  if (got <= limit) return false;
  into.resize(static_cast<size_t>(limit));
  return true;
}

// Creates `name` in the destination with only the permission bits of the
// source (never a setuid, setgid or sticky bit) and writes `bytes` to it;
// its sync waits in `barrier`.
Status write_copy(int out_fd, const std::string& name, mode_t mode, std::string_view bytes, CopyBarrier& barrier) {
  const mode_t bits = mode & 0777;
  Fd out(::openat(out_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits));
  if (!out) return fail_with(kCopyFileUncopied, errno);
  if (auto written = fs::write_all(out.get(), bytes); !written) {
    return fail(std::string(kCopyFileUncopied) + written.error());
  }
  if (::fchmod(out.get(), bits) != 0) return fail_with(kCopyFileUncopied, errno);
  return barrier.keep(std::move(out), false, kCopyFileUncopied);
}

class Walk {
 public:
  explicit Walk(WalkOptions options) : options_(std::move(options)) {
    out_.total_size = options_.bytes_before;
    files_ = options_.files_before;
  }

  Status run(const stdfs::path& folder) {
    begin();
    // A skill's root may be reached through a link; a folder below one may not.
    const bool below_root = options_.first_depth > 0;
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | (below_root ? O_NOFOLLOW : 0)));
    if (!fd) {
      if (below_root && (errno == ELOOP || errno == ENOTDIR)) return fail(kTreeHasLink);
      return fail_with(kTreeFolderUnreadable, errno);
    }
    return end(visit(std::move(fd), options_.destination, "", options_.first_depth));
  }

  Status run(Fd folder) {
    begin();
    return end(visit(std::move(folder), options_.destination, "", options_.first_depth));
  }

  WalkResult finish() {
    std::sort(out_.license_files.begin(), out_.license_files.end());
    out_.tree_sha256 = tree_.hex();
    WalkResult result;
    result.with_documents_sha256 = with_documents_ ? with_documents_->hex() : out_.tree_sha256;
    result.inspection = std::move(out_);
    result.files = files_;
    result.documents = std::move(documents_);
    result.read_skill_file = read_skill_file_;
    return result;
  }

 private:
  void begin() {
    if (options_.stamps) options_.stamps->begin();
    if (!options_.barrier) options_.barrier = &own_barrier_;
  }

  // A copy with no barrier of its caller's is synced whole here.
  Status end(Status walked) {
    TRYV(walked);
    if (options_.barrier == &own_barrier_) return own_barrier_.sync();
    return {};
  }

  // Lists the whole folder before any entry is looked at, so a failure
  // ends the walk before the entries are hashed.
  static Result<std::vector<Listed>> list(DIR* dir) {
    std::vector<Listed> names;
    while (true) {
      errno = 0;
      const dirent* item = ::readdir(dir);
      if (!item) {
        if (errno != 0) return fail_with(kTreeFileUnreadable, errno);
        break;
      }
      const std::string_view name = item->d_name;
      if (name != "." && name != "..") names.push_back({std::string(name), item->d_type});
    }
    // std::string orders its bytes as unsigned, a prefix first.
    std::sort(names.begin(), names.end());
    return names;
  }

  bool at_root(int depth) const { return depth == 0; }

  void feed(std::string_view bytes) {
    tree_.update(bytes);
    if (with_documents_) with_documents_->update(bytes);
  }

  void feed_file_record(const std::string& relative, std::string_view bytes) {
    feed("file");
    feed(kZero);
    feed(relative);
    feed(kZero);
    feed(big_endian_u64(bytes.size()));
    feed(bytes);
  }

  // Adds to the second stream, in name order, the documents that sort
  // before `name` (all that are left without one).
  void add_documents_before(const std::string* name) {
    if (!with_documents_) return;
    while (next_document_ < documents_.size() && (!name || documents_[next_document_].file_name < *name)) {
      const SkillSourceDocument& document = documents_[next_document_++];
      for (std::string_view part : {std::string_view("file"), kZero, std::string_view(document.file_name), kZero}) {
        with_documents_->update(part);
      }
      with_documents_->update(big_endian_u64(document.content.size()));
      with_documents_->update(document.content);
    }
  }

  // The top-level licence files as the inspection will list them; only the
  // copy's documents depend on them, and they must be known before the
  // first entry is hashed.
  std::vector<std::string> top_level_license_files(int dir_fd, const std::vector<Listed>& names) const {
    std::vector<std::string> found;
    for (const Listed& entry : names) {
      if (entry.name == kProvenanceFile || !is_license_file_name(text::lossy_utf8(entry.name))) continue;
      bool regular = entry.type == DT_REG;
      if (entry.type == DT_UNKNOWN) {
        struct stat st;
        regular = ::fstatat(dir_fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
      }
      if (regular) found.push_back(relative_text(entry.name));
    }
    return found;
  }

  void ask_documents(int dir_fd, const std::vector<Listed>& names) {
    if (!options_.documents) return;
    documents_ = options_.documents(top_level_license_files(dir_fd, names));
    if (!documents_.empty()) with_documents_.emplace();
  }

  Status visit(Fd fd, int out_fd, const std::string& prefix, int depth) {
    if (options_.stamps) {
      struct stat st;
      if (::fstat(fd.get(), &st) != 0) return fail_with(kTreeFolderUnreadable, errno);
      options_.stamps->add(prefix.empty() ? std::string() : prefix.substr(0, prefix.size() - 1), st);
    }
    DirHandle dir(::fdopendir(fd.get()));
    if (!dir) return fail_with(kTreeFolderUnreadable, errno);
    fd.release();  // the listing owns it now
    const int dir_fd = ::dirfd(dir.get());
    const auto names = TRY(list(dir.get()));
    if (at_root(depth)) ask_documents(dir_fd, names);
    for (const Listed& entry : names) {
      if (at_root(depth) && entry.name == kProvenanceFile) continue;  // the record is not part of the skill
      if (at_root(depth)) add_documents_before(&entry.name);
      TRYV(visit_entry(dir_fd, out_fd, entry, prefix, depth));
    }
    if (at_root(depth)) add_documents_before(nullptr);
    // The copied folder's entries go to the disk with its files.
    if (out_fd < 0) return {};
    Fd kept(::fcntl(out_fd, F_DUPFD_CLOEXEC, 0));
    if (!kept) return fail_with(kCopyFolderUncreated, errno);
    return options_.barrier->keep(std::move(kept), true, kCopyFolderUncreated);
  }

  // Regular files and folders the listing named are opened at once (no
  // link is followed); anything else, or an entry that no longer opens as
  // listed, is looked at first, the way the walk always has.
  Status visit_entry(int dir_fd, int out_fd, const Listed& entry, const std::string& prefix, int depth) {
    if (entry.type == DT_REG) {
      Fd fd(::openat(dir_fd, entry.name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
      struct stat st;
      if (fd && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
        return add_open_file(fd.get(), st, out_fd, entry.name, prefix, depth);
      }
    } else if (entry.type == DT_DIR) {
      Fd fd(
          ::openat(dir_fd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
      if (fd) return enter_folder(std::move(fd), out_fd, entry.name, prefix, depth);
    }
    return visit_looked_at(dir_fd, out_fd, entry.name, prefix, depth);
  }

  Status visit_looked_at(int dir_fd, int out_fd, const std::string& name, const std::string& prefix, int depth) {
    struct stat st;
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return fail_with(kTreeEntryUninspectable, errno);
    }
    if (S_ISLNK(st.st_mode)) return fail(kTreeHasLink);
    if (S_ISREG(st.st_mode)) return add_listed_file(dir_fd, st, out_fd, name, prefix, depth);
    if (!S_ISDIR(st.st_mode)) return fail(kTreeUnsupportedEntry);
    if (depth + 1 > kMaxTreeDepth) return fail(kTreeTooDeep);
    // Not followed: a folder swapped for a link since it was listed is a link.
    Fd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
      if (errno == ELOOP) return fail(kTreeHasLink);
      return fail_with(kTreeFolderUnreadable, errno);
    }
    return enter_folder(std::move(fd), out_fd, name, prefix, depth);
  }

  Status enter_folder(Fd fd, int out_fd, const std::string& name, const std::string& prefix, int depth) {
    if (depth + 1 > kMaxTreeDepth) return fail(kTreeTooDeep);
    const std::string raw = prefix + name;
    feed("directory");
    feed(kZero);
    feed(relative_text(raw));
    feed(kZero);
    Fd child_out;
    if (out_fd >= 0) {
      if (::mkdirat(out_fd, name.c_str(), 0777) != 0) return fail_with(kCopyFolderUncreated, errno);
      child_out = Fd(::openat(out_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!child_out) return fail_with(kCopyFolderUncreated, errno);
    }
    return visit(std::move(fd), child_out ? child_out.get() : -1, raw + "/", depth + 1);
  }

  // Counts the file against the limits by its listed size; answers how
  // many bytes may be read of it.
  Result<uint64_t> admit(const std::string& name, uint64_t size) {
    const uint64_t before = out_.total_size;
    out_.total_size = saturating_add(out_.total_size, size);
    ++files_;
    if (out_.total_size > kMaxTreeBytes || files_ > kMaxTreeFiles) return fail(kTreeOverLimits);
    const bool instruction_file = name == kSkillFile;
    if (instruction_file && size > kMaxSkillFileBytes) return fail(kSkillFileTooLarge);
    // Read at most what the limits still allow: a file that grew since it
    // was listed meets the same limits instead of being read past them.
    const uint64_t budget = kMaxTreeBytes - before;
    return instruction_file ? std::min(budget, kMaxSkillFileBytes) : budget;
  }

  Status add_open_file(int fd, const struct stat& st, int out_fd, const std::string& name, const std::string& prefix,
                       int depth) {
    const uint64_t limit = TRY(admit(name, static_cast<uint64_t>(st.st_size)));
    const bool truncated = TRY(read_at_most(fd, limit, static_cast<uint64_t>(st.st_size), buffer_));
    return take(truncated, limit, st, out_fd, name, prefix, depth);
  }

  Status add_listed_file(int dir_fd, const struct stat& st, int out_fd, const std::string& name,
                         const std::string& prefix, int depth) {
    const uint64_t limit = TRY(admit(name, static_cast<uint64_t>(st.st_size)));
    auto read = fs::read_bounded_at(dir_fd, name.c_str(), limit, fs::Links::refuse);
    if (!read) {
      const fs::ReadError& e = read.error();
      if (e.step == fs::ReadStep::open && e.err == ELOOP) return fail(kTreeHasLink);
      if (e.step == fs::ReadStep::not_regular && e.err != EISDIR) return fail(kTreeUnsupportedEntry);
      return fail(std::string(kTreeFileUnreadable) + e.text());
    }
    buffer_ = std::move(read->bytes);
    return take(read->truncated, limit, st, out_fd, name, prefix, depth);
  }

  // The file's bytes, read within the limits, go into the tree (and are
  // copied, stamped and kept as asked).
  Status take(bool truncated, uint64_t limit, const struct stat& st, int out_fd, const std::string& name,
              const std::string& prefix, int depth) {
    const bool instruction_file = name == kSkillFile;
    if (truncated) {
      return fail(std::string(instruction_file && limit == kMaxSkillFileBytes ? kSkillFileTooLarge : kTreeOverLimits));
    }
    const std::string raw = prefix + name;
    std::string relative = relative_text(raw);
    if (options_.keep_digests) out_.file_digests[relative] = hash::sha256_hex(buffer_);
    feed_file_record(relative, buffer_);
    if (out_fd >= 0) TRYV(write_copy(out_fd, name, st.st_mode, buffer_, *options_.barrier));
    if (options_.stamps) options_.stamps->add(raw, st);
    if (at_root(depth) && instruction_file && options_.skill_file) {
      *options_.skill_file = buffer_;
      read_skill_file_ = true;
    }
    if (is_license_file_name(text::lossy_utf8(name))) out_.license_files.push_back(std::move(relative));
    return {};
  }

  WalkOptions options_;
  CopyBarrier own_barrier_;
  hash::Sha256 tree_;
  std::optional<hash::Sha256> with_documents_;
  std::vector<SkillSourceDocument> documents_;
  size_t next_document_ = 0;
  SkillTreeInspection out_;
  uint64_t files_ = 0;
  std::string buffer_;  // the file being read, reused
  bool read_skill_file_ = false;
};

}  // namespace

Status CopyBarrier::keep(Fd fd, bool folder, std::string_view failure) {
  // The caller's file-system barrier answers for it, whatever descriptor
  // wrote it, and its flush writes it back off this thread.
  if (syncs_ == CopySync::caller) return {};
  // Starts the file's write-back now, so that its sync at the barrier finds
  // the bytes on their way and the journal commits them with the others.
  if (!folder) (void)::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  (folder ? folders_ : files_).push_back({std::move(fd), failure});
  // A skill holds at most 256 files, but the descriptors it keeps open are
  // bounded here too.
  constexpr size_t kMostKept = 128;
  if (files_.size() + folders_.size() >= kMostKept) return sync();
  return {};
}

Status CopyBarrier::sync() {
  Status result;
  for (std::vector<Kept>* kept : {&files_, &folders_}) {
    for (Kept& item : *kept) {
      if (result && ::fsync(item.fd.get()) != 0) result = fail_with(item.failure, errno);
    }
    kept->clear();
  }
  return result;
}

Result<WalkResult> walk_skill_tree(const stdfs::path& folder, WalkOptions options) {
  Walk walk(std::move(options));
  TRYV(walk.run(folder));
  return walk.finish();
}

Result<WalkResult> walk_skill_tree(Fd folder, WalkOptions options) {
  Walk walk(std::move(options));
  TRYV(walk.run(std::move(folder)));
  return walk.finish();
}

}  // namespace tarvo::skills
