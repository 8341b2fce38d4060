/*
 * Pages a regular file through one kept handle while checking that its path still leads to the
 * same bytes. Opening hashes the file, records its identity and edges and rewinds the handle;
 * paging then carries on from there, with the handle's position, offset_ and the running hash
 * moving in step. The identity and edge checks open the path afresh, so they leave the paging
 * handle alone. A change between the two edges shows up only in the hashes taken on the final
 * page.
 */
#include "vund/history/snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/fs.h"
#include "vund/history/history_read.h"

namespace tarvo::vund::history {

namespace {

// Reads at a given offset without moving the descriptor's position. Short reads are continued, and
// an end of file before `size` bytes is a failure.
bool pread_exact(int fd, char* out, size_t size, uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// SHA-256 (hex) of the first `len` bytes read from `fd`'s position.
std::optional<std::string> hash_exactly(int fd, uint64_t len) {
  hash::Sha256 sha;
  std::string buffer(kPageSize, '\0');
  for (uint64_t left = len; left > 0;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, kPageSize));
    if (!read_exact(fd, buffer.data(), n)) return std::nullopt;
    sha.update(std::string_view(buffer.data(), n));
    left -= n;
  }
  return sha.hex();
}

std::optional<std::string> read_at(int fd, uint64_t offset, size_t size) {
  std::string out(size, '\0');
  if (!pread_exact(fd, out.data(), size, offset)) return std::nullopt;
  return out;
}

}  // namespace

bool read_exact(int fd, char* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

Result<ByteSnapshot> ByteSnapshot::open(const stdfs::path& path) {
  auto canonical = fs::canonicalize(path);
  if (!canonical) return changed_file();
  struct stat own {};
  if (::lstat(canonical->c_str(), &own) != 0 || !S_ISREG(own.st_mode)) return changed_file();

  ByteSnapshot snap;
  snap.path_ = *canonical;
  // Non-blocking: a FIFO swapped in after the check is not waited on.
  snap.file_ = Fd(::open(canonical->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat opened {};
  if (!snap.file_ || ::fstat(snap.file_.get(), &opened) != 0) return changed_file();
  snap.device_ = opened.st_dev;
  snap.inode_ = opened.st_ino;
  snap.len_ = static_cast<uint64_t>(opened.st_size);

  auto digest = hash_exactly(snap.file_.get(), snap.len_);
  // A file under 1024 bytes is kept whole as both head and tail. At 1500 bytes the head covers 0
  // to 1023 and the tail 476 to 1499, so the two overlap.
  const size_t edge = static_cast<size_t>(std::min(snap.len_, kEdgeSize));
  auto head = read_at(snap.file_.get(), 0, edge);
  auto tail = read_at(snap.file_.get(), snap.len_ - edge, edge);
  // Hashing left the position at len_; paging has to start from 0.
  if (!digest || !head || !tail || ::lseek(snap.file_.get(), 0, SEEK_SET) != 0) return changed_file();
  snap.digest_ = std::move(*digest);
  snap.head_ = std::move(*head);
  snap.tail_ = std::move(*tail);
  snap.id_ = hash::uuid_v4();
  snap.running_ = std::make_unique<hash::Sha256>();
  // The path must still name the very file the handle opened, and a regular one, which also turns
  // away a FIFO that slipped in after the lstat.
  TRYV(snap.validate());
  return snap;
}

Status ByteSnapshot::validate() const {
  struct stat now {};
  if (::stat(path_.c_str(), &now) != 0 || !S_ISREG(now.st_mode) || static_cast<uint64_t>(now.st_size) < len_ ||
      now.st_dev != device_ || now.st_ino != inode_) {
    return changed_file();
  }
  Fd fresh(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fresh) return changed_file();
  // The tail is compared at its old place, counted from len_ and not from the present end, so
  // appended bytes do not matter.
  const size_t edge = head_.size();
  auto head = read_at(fresh.get(), 0, edge);
  auto tail = read_at(fresh.get(), len_ - edge, edge);
  if (!head || !tail || *head != head_ || *tail != tail_) return changed_file();
  return {};
}

Result<SnapshotPage> ByteSnapshot::page() {
  TRYV(validate());
  // With len_ 40000 the pages hold 16384, 16384 and 7232 bytes, with cursors at 16384 and 32768
  // and none on the last. An empty file gives one empty page.
  const size_t n = static_cast<size_t>(std::min(len_ - offset_, kPageSize));
  std::string bytes(n, '\0');
  if (!file_ || !read_exact(file_.get(), bytes.data(), n)) return changed_file();
  running_->update(bytes);
  offset_ += n;
  if (offset_ == len_) {
    if (running_->hex() != digest_) return changed_file();
    Fd again(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    // A failed read yields nullopt, which compares unequal to the digest and so counts as a
    // change.
    if (!again || hash_exactly(again.get(), len_) != digest_) return changed_file();
  }
  // Checked again after the read, so a file replaced meanwhile fails before its page is handed out
  // or complete_ is set.
  TRYV(validate());
  complete_ = offset_ == len_;
  SnapshotPage page{hash::base64_encode(bytes), std::nullopt};
  if (offset_ < len_) page.next_cursor = id_ + ":" + std::to_string(offset_);
  return page;
}

}  // namespace tarvo::vund::history
