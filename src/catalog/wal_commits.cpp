#include "catalog/wal_commits.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/process.h"

namespace tarvo::catalog {

namespace {

constexpr uint32_t kMagicLittle = 0x377f0682;  // checksums over little-endian words
constexpr uint32_t kMagicBig = 0x377f0683;     // over big-endian words
constexpr size_t kHeaderSize = 32;
constexpr size_t kFrameHeaderSize = 24;
constexpr uint32_t kMaxPageSize = 65536;

uint32_t big_u32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

uint32_t little_u32(const unsigned char* p) {
  return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | uint32_t{p[0]};
}

// The log's running checksum over `size` bytes (a multiple of 8).
void add_checksum(const unsigned char* data, size_t size, bool big_endian, uint32_t& s0, uint32_t& s1) {
  for (size_t i = 0; i + 8 <= size; i += 8) {
    const uint32_t a = big_endian ? big_u32(data + i) : little_u32(data + i);
    const uint32_t b = big_endian ? big_u32(data + i + 4) : little_u32(data + i + 4);
    s0 += a + s1;
    s1 += b + s0;
  }
}

// Reads exactly `size` bytes at `offset`; false at the end of the file.
Result<bool> read_at(int fd, uint64_t offset, unsigned char* into, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, into + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("não foi possível ler o registro de escrita do catálogo: " + os_error(errno));
    }
    if (n == 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

struct Header {
  bool big_endian = false;
  uint32_t page_size = 0;
  uint32_t salt1 = 0;
  uint32_t salt2 = 0;
  uint32_t sum0 = 0;
  uint32_t sum1 = 0;
};

// The log's header, when it has a whole and valid one.
Result<std::optional<Header>> read_header(int fd) {
  unsigned char raw[kHeaderSize];
  if (!TRY(read_at(fd, 0, raw, sizeof raw))) return std::nullopt;
  const uint32_t magic = big_u32(raw);
  if (magic != kMagicLittle && magic != kMagicBig) return fail(std::string("o registro de escrita do catálogo é inválido"));
  Header h;
  h.big_endian = magic == kMagicBig;
  h.page_size = big_u32(raw + 8);
  h.salt1 = big_u32(raw + 16);
  h.salt2 = big_u32(raw + 20);
  uint32_t s0 = 0, s1 = 0;
  add_checksum(raw, 24, h.big_endian, s0, s1);
  // A header being written (or torn) holds no frames yet.
  if (s0 != big_u32(raw + 24) || s1 != big_u32(raw + 28)) return std::nullopt;
  if (h.page_size < 512 || h.page_size > kMaxPageSize || (h.page_size & (h.page_size - 1)) != 0) {
    return fail(std::string("o registro de escrita do catálogo é inválido"));
  }
  h.sum0 = s0;
  h.sum1 = s1;
  return h;
}

}  // namespace

Result<WalCommits> read_wal_commits(const std::filesystem::path& wal, const std::optional<WalPosition>& from) {
  WalCommits out;
  const Fd fd(::open(wal.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd && errno != ENOENT) {
    return fail("não foi possível abrir o registro de escrita do catálogo: " + os_error(errno));
  }
  const std::optional<Header> header = fd ? TRY(read_header(fd.get())) : std::nullopt;
  if (!header) {
    // No frames: nothing written since a point that had none either.
    out.continued = from && !from->has_header;
    return out;
  }
  WalPosition at{true, header->salt1, header->salt2, 0, header->sum0, header->sum1};
  if (from && from->has_header && from->salt1 == at.salt1 && from->salt2 == at.salt2) {
    at = *from;
    out.continued = true;
  }
  // Otherwise the log started over, or began, since `from`: a log that
  // began may have been copied out and started over unseen in between.
  out.end = at;

  const size_t frame_size = kFrameHeaderSize + header->page_size;
  std::vector<unsigned char> frame(frame_size);
  std::vector<uint32_t> pending;  // pages of the commit being read
  uint32_t s0 = at.sum0, s1 = at.sum1;
  for (uint64_t index = at.frames;; ++index) {
    if (!TRY(read_at(fd.get(), kHeaderSize + index * frame_size, frame.data(), frame_size))) break;
    // Frames left from before the log started over, or from a transaction
    // that never committed, end the chain.
    if (big_u32(frame.data() + 8) != at.salt1 || big_u32(frame.data() + 12) != at.salt2) break;
    add_checksum(frame.data(), 8, header->big_endian, s0, s1);
    add_checksum(frame.data() + kFrameHeaderSize, header->page_size, header->big_endian, s0, s1);
    if (s0 != big_u32(frame.data() + 16) || s1 != big_u32(frame.data() + 20)) break;
    pending.push_back(big_u32(frame.data()));
    if (big_u32(frame.data() + 4) != 0) {  // a commit's last frame
      out.pages.insert(out.pages.end(), pending.begin(), pending.end());
      pending.clear();
      out.end.frames = index + 1;
      out.end.sum0 = s0;
      out.end.sum1 = s1;
    }
  }
  return out;
}

}  // namespace tarvo::catalog
