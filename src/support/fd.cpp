#include "support/fd.h"

#include <unistd.h>

#include <cerrno>

namespace tarvo {

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Fd::~Fd() { reset(); }

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int Fd::close() { return ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno; }

}  // namespace tarvo
