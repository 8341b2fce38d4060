// One file fixed at the moment it was opened, paged out in 16384-byte
// pieces. Opening hashes the whole file and keeps its first and last 1024
// bytes; every page first checks that the path still names the same file
// (device and inode, not shorter, same head and tail), and the last page
// proves the content by SHA-256 twice: over the bytes paged out and over a
// fresh read. A file that only grew stays valid up to its old length.
//
//   auto snap = TRY(ByteSnapshot::open(path));
//   auto page = TRY(snap.page());   // {base64 data, "id:offset" or none}
//
// Every failure is the history pages' changed-file text.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/hash.h"
#include "support/process.h"
#include "support/result.h"

namespace tarvo::vund::history {

namespace stdfs = std::filesystem;

inline constexpr uint64_t kPageSize = 16384;
inline constexpr uint64_t kEdgeSize = 1024;

struct SnapshotPage {
  std::string data;                        // standard base64 with padding
  std::optional<std::string> next_cursor;  // "id:offset", none on the last page
};

class ByteSnapshot {
 public:
  static Result<ByteSnapshot> open(const stdfs::path& path);

  Status validate() const;
  Result<SnapshotPage> page();

  const stdfs::path& path() const { return path_; }
  const std::string& id() const { return id_; }
  uint64_t offset() const { return offset_; }
  uint64_t len() const { return len_; }
  bool complete() const { return complete_; }
  const std::string& digest_hex() const { return digest_; }
  // The paging handle, positioned at the next byte to page.
  int fd() const { return file_.get(); }
  void close() { file_.reset(); }

 private:
  ByteSnapshot() = default;

  stdfs::path path_;
  Fd file_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  uint64_t len_ = 0;
  std::string digest_;  // lowercase hex
  std::string head_;
  std::string tail_;
  std::string id_;
  uint64_t offset_ = 0;
  std::unique_ptr<hash::Sha256> running_;
  bool complete_ = false;
};

// Reads exactly `size` bytes from `fd`'s position; false on an error or an
// early end.
bool read_exact(int fd, char* out, size_t size);

}  // namespace tarvo::vund::history
