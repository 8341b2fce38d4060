// The one owning file descriptor: closed when it goes out of scope, moved
// never copied. Every module that opens, pipes or spawns holds its
// descriptors in one of these, so no return path forgets a close.
//
//   Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
//   if (!fd) return fail(os_error(errno));
//   if (fd.close() != 0) return fail(os_error(errno));  // where the close result matters
#pragma once

#include <utility>

namespace tarvo {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  int get() const { return fd_; }
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now (the result is ignored; close() answers it).
  void reset();
  // Closes now: 0, or the close's errno (left in errno too), where the
  // result matters: a write's last error may show only there.
  int close();

 private:
  int fd_ = -1;
};

}  // namespace tarvo
